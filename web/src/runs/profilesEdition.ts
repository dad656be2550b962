// The pending changes over the engine's profiles file as the editor holds them: field edits, added
// and removed tables, the edit operations they save as, and how keys and values are shown.
import { text } from "../i18n";

type TomlValue =
  | { kind: "string" | "integer" | "float" | "datetime"; value: string }
  | { kind: "boolean"; value: boolean }
  | { kind: "array"; items: TomlValue[] }
  | { kind: "inlineTable"; entries: { key: string; value: TomlValue }[] }
  | { kind: "literal"; text: string };

export type ValueKind = "string" | "integer" | "float" | "boolean" | "datetime" | "array" | "inlineTable";
export const KINDS: readonly ValueKind[] = [
  "string",
  "integer",
  "float",
  "boolean",
  "datetime",
  "array",
  "inlineTable",
];

interface TomlField {
  key: string;
  value: TomlValue;
  readOnly?: boolean;
}

interface TomlTable {
  key: string;
  fields: TomlField[];
  tables: TomlTable[];
}

export interface ProfilesFile {
  path: string;
  text: string;
  sha256: string;
  root: TomlTable;
}

interface FieldEdit {
  table: string[];
  key: string;
  // null removes the field.
  value: TomlValue | null;
}

export interface Edition {
  base: ProfilesFile;
  fields: FieldEdit[];
  added: string[][];
  removed: string[][];
}

export type Operation =
  | { op: "addTable"; table: string[]; key: string }
  | { op: "set"; table: string[]; key: string; value: TomlValue }
  | { op: "removeField"; table: string[]; key: string }
  | { op: "removeTable"; table: string[] };

export type Mark = "added" | "changed" | "removed" | null;

export const edition = (base: ProfilesFile): Edition => ({ base, fields: [], added: [], removed: [] });

const samePath = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((k, i) => k === b[i]);
const under = (path: readonly string[], root: readonly string[]) =>
  path.length >= root.length && root.every((k, i) => path[i] === k);

function tableAt(root: TomlTable, path: readonly string[]): TomlTable | undefined {
  let table: TomlTable | undefined = root;
  for (const key of path) table = table?.tables.find((t) => t.key === key);
  return table;
}

const baseField = (e: Edition, table: readonly string[], key: string) =>
  tableAt(e.base.root, table)?.fields.find((f) => f.key === key);

const isRemoved = (e: Edition, path: readonly string[]) => e.removed.some((r) => under(path, r));

export function operations(e: Edition): Operation[] {
  return [
    ...e.added.map((p) => ({ op: "addTable" as const, table: p.slice(0, -1), key: p[p.length - 1] })),
    ...e.fields.map((f) =>
      f.value === null
        ? { op: "removeField" as const, table: f.table, key: f.key }
        : { op: "set" as const, table: f.table, key: f.key, value: f.value },
    ),
    ...e.removed.map((p) => ({ op: "removeTable" as const, table: p })),
  ];
}

const withoutEdit = (e: Edition, table: readonly string[], key: string) =>
  e.fields.filter((f) => !(f.key === key && samePath(f.table, table)));

function sameValue(edited: TomlValue, base: TomlValue): boolean {
  if (edited.kind === "literal") return edited.text.trim() === tomlText(base);
  return JSON.stringify(edited) === JSON.stringify(base);
}

export function setField(e: Edition, table: string[], key: string, value: TomlValue): Edition {
  if (isRemoved(e, table)) return e;
  const base = baseField(e, table, key);
  if (base?.readOnly) return e;
  const fields = withoutEdit(e, table, key);
  if (base && sameValue(value, base.value)) return { ...e, fields };
  return { ...e, fields: [...fields, { table, key, value }] };
}

export function removeField(e: Edition, table: string[], key: string): Edition {
  const base = baseField(e, table, key);
  if (base?.readOnly) return e;
  const fields = withoutEdit(e, table, key);
  return { ...e, fields: base ? [...fields, { table, key, value: null }] : fields };
}

export function addTable(e: Edition, parent: string[], key: string): Edition {
  if (isRemoved(e, parent)) return e;
  return { ...e, added: [...e.added, [...parent, key]] };
}

export function removeTable(e: Edition, path: string[]): Edition {
  const fields = e.fields.filter((f) => !under(f.table, path));
  const wasAdded = e.added.some((a) => samePath(a, path));
  const added = e.added.filter((a) => !under(a, path));
  if (wasAdded) return { ...e, fields, added };
  return { ...e, fields, added, removed: [...e.removed.filter((r) => !under(r, path)), path] };
}

// A table as the tree shows it: base and added fields with their marks, base and added subtables.
export interface ShownField {
  key: string;
  value: TomlValue;
  readOnly: boolean;
  mark: Mark;
}

export interface ShownTable {
  path: string[];
  mark: Mark;
  fields: ShownField[];
  tables: ShownTable[];
}

export function shownTable(e: Edition, path: string[], base: TomlTable | undefined, parentRemoved = false): ShownTable {
  const removed = parentRemoved || e.removed.some((r) => samePath(r, path));
  const added = e.added.some((a) => samePath(a, path));
  const edits = e.fields.filter((f) => samePath(f.table, path));
  const fields: ShownField[] = (base?.fields ?? []).map((f) => {
    const edit = edits.find((x) => x.key === f.key);
    const readOnly = f.readOnly === true;
    if (removed) return { key: f.key, value: f.value, readOnly, mark: "removed" };
    if (!edit) return { key: f.key, value: f.value, readOnly, mark: null };
    if (edit.value === null) return { key: f.key, value: f.value, readOnly, mark: "removed" };
    return { key: f.key, value: edit.value, readOnly, mark: "changed" };
  });
  for (const edit of edits)
    if (edit.value !== null && !base?.fields.some((f) => f.key === edit.key))
      fields.push({ key: edit.key, value: edit.value, readOnly: false, mark: "added" });
  const tables = (base?.tables ?? []).map((t) => shownTable(e, [...path, t.key], t, removed));
  for (const a of e.added)
    if (a.length === path.length + 1 && under(a, path) && !base?.tables.some((t) => t.key === a[a.length - 1]))
      tables.push(shownTable(e, a, undefined, removed));
  return { path, mark: removed ? "removed" : added ? "added" : null, fields, tables };
}

// How many fields and tables a table's subtree holds, for the removal's question.
export function subtreeCount(t: ShownTable): { fields: number; tables: number } {
  let fields = t.fields.length;
  let tables = 0;
  for (const sub of t.tables) {
    const c = subtreeCount(sub);
    fields += c.fields;
    tables += 1 + c.tables;
  }
  return { fields, tables };
}

export const keyText = (key: string) => (/^[A-Za-z0-9_-]+$/.test(key) ? key : JSON.stringify(key));
export const pathText = (path: readonly string[]) => path.map(keyText).join(".");

/** @testOnly */
export function tomlText(v: TomlValue): string {
  switch (v.kind) {
    case "string":
      return JSON.stringify(v.value);
    case "boolean":
      return v.value ? "true" : "false";
    case "array":
      return `[${v.items.map(tomlText).join(", ")}]`;
    case "inlineTable":
      return v.entries.length === 0
        ? "{}"
        : `{ ${v.entries.map((x) => `${keyText(x.key)} = ${tomlText(x.value)}`).join(", ")} }`;
    case "literal":
      return v.text;
    default:
      return v.value;
  }
}

// A field's value in its row: a string unquoted, anything else in its TOML form.
export const shownValue = (v: TomlValue) => (v.kind === "string" ? v.value : tomlText(v));
export const kindOf = (v: TomlValue): ValueKind => (v.kind === "literal" ? "array" : v.kind);

// The editor's starting text of a value.
export const editText = (v: TomlValue) => (v.kind === "string" ? v.value : tomlText(v));

const INTEGER =
  /^(?:[+-]?(?:0|[1-9](?:_?[0-9])*)|0x[0-9A-Fa-f](?:_?[0-9A-Fa-f])*|0o[0-7](?:_?[0-7])*|0b[01](?:_?[01])*)$/;
const DIGITS = "[0-9](?:_?[0-9])*";
const FLOAT = new RegExp(
  `^(?:[+-]?(?:0|[1-9](?:_?[0-9])*)(?:\\.${DIGITS}(?:[eE][+-]?${DIGITS})?|[eE][+-]?${DIGITS})|[+-]?(?:inf|nan))$`,
);

// What is wrong with a typed value of that kind, or null.
export function valueProblem(kind: ValueKind, typed: string): string | null {
  const t = typed.trim();
  switch (kind) {
    case "integer":
      return INTEGER.test(t) ? null : text("drovikProfiles.invalid.integer");
    case "float":
      return FLOAT.test(t) ? null : text("drovikProfiles.invalid.float");
    case "datetime":
      return t === "" ? text("drovikProfiles.invalid.datetime") : null;
    case "array":
      return t === "" ? text("drovikProfiles.invalid.array") : null;
    case "inlineTable":
      return t === "" ? text("drovikProfiles.invalid.inlineTable") : null;
    default:
      return null;
  }
}

export function typedValue(kind: ValueKind, typed: string, checked: boolean): TomlValue {
  switch (kind) {
    case "string":
      return { kind, value: typed };
    case "boolean":
      return { kind, value: checked };
    case "array":
    case "inlineTable":
      return { kind: "literal", text: typed.trim() };
    default:
      return { kind, value: typed.trim() };
  }
}

// Why a new key cannot be used in that table, or null.
export function keyProblem(table: ShownTable, key: string): string | null {
  if (key === "") return text("drovikProfiles.keyEmpty");
  if (table.fields.some((f) => f.key === key) || table.tables.some((t) => t.path[t.path.length - 1] === key))
    return text("drovikProfiles.keyExists");
  return null;
}
