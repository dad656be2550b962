// The pure rules of the editor pages: visual guides, font weights, custom schemes and their names,
// colour overrides, file-type patterns and each language's code style.
import type { LanguageCodeStyle } from "../generated/settingsSchema";

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

// An emptied map is no value at all: the key leaves the layer.
export const mapOrNone = <T extends object>(map: T): T | null => (Object.keys(map).length > 0 ? map : null);

// ---- Visual guides ---------------------------------------------------------------------------

// Column numbers typed with commas or spaces between them; null unless every one is 1 to 999.
export function parseGuides(typed: string): number[] | null {
  const parts = typed.split(/[\s,]+/).filter((p) => p !== "");
  const out: number[] = [];
  for (const p of parts) {
    if (!/^\d+$/.test(p)) return null;
    const n = Number(p);
    if (n < 1 || n > 999) return null;
    out.push(n);
  }
  return out;
}

export const guidesText = (v: unknown): string =>
  Array.isArray(v) ? v.filter((n) => typeof n === "number").join(", ") : "";

// ---- Font weights ----------------------------------------------------------------------------

export const WEIGHTS = [100, 200, 300, 400, 500, 600, 700, 800, 900] as const;

// Any value rounded to a multiple of 50 within 100 to 900; a non-number is the default.
export function snapWeight(v: unknown, fallback: number): number {
  const n = typeof v === "number" ? v : typeof v === "string" && v.trim() !== "" ? Number(v) : NaN;
  if (!Number.isFinite(n)) return fallback;
  return Math.min(900, Math.max(100, Math.round(n / 50) * 50));
}

export const isListedWeight = (w: number) => (WEIGHTS as readonly number[]).includes(w);

// ---- Colour schemes --------------------------------------------------------------------------

export const THEME_DEFAULT = "theme-default";
export const BUILT_IN_SCHEMES = [
  ["dark-hc", "High Contrast"],
  ["solarized-light", "Solarized Light"],
  ["solarized-dark", "Solarized Dark"],
  ["one-light", "One Light"],
  ["one-dark", "One Dark"],
] as const;

export const ROLES = [
  "keyword",
  "self",
  "string",
  "docstring",
  "escape",
  "regexp",
  "number",
  "type",
  "builtin",
  "function-call",
  "function",
  "comment",
  "doc-comment",
  "decorator",
  "constant",
  "variable",
  "property",
  "attribute",
  "tag",
  "punct",
  "invalid",
  "markup-heading",
  "markup-code",
  "link",
] as const;

export interface CustomScheme {
  name: string;
  parent: "light" | "dark";
  attributes: Record<string, { foreground: string }>;
}

// The custom schemes of `editor.customSchemes`; malformed entries are left out.
export function customSchemes(v: unknown): Record<string, CustomScheme> {
  const out: Record<string, CustomScheme> = {};
  if (!isObject(v)) return out;
  for (const [id, entry] of Object.entries(v)) {
    if (!isObject(entry) || typeof entry.name !== "string" || entry.name === "") continue;
    if (entry.parent !== "light" && entry.parent !== "dark") continue;
    const attributes: Record<string, { foreground: string }> = {};
    if (isObject(entry.attributes))
      for (const [role, a] of Object.entries(entry.attributes)) {
        const fg = isObject(a) ? hexColour(a.foreground) : null;
        if (fg) attributes[role] = { foreground: fg };
      }
    out[id] = { name: entry.name, parent: entry.parent, attributes };
  }
  return out;
}

// "#" with 3 or 6 hex digits, in lower case; null for anything else.
export function hexColour(v: unknown): string | null {
  if (typeof v !== "string") return null;
  const t = v.trim();
  return /^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.test(t) ? t.toLowerCase() : null;
}

function schemeSlug(name: string): string {
  const slug = name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return `custom-${slug || "scheme"}`;
}

// A new custom scheme's id: the slug, then "-2", "-3"… until no custom scheme has it.
export function newSchemeId(name: string, taken: Iterable<string>): string {
  const ids = new Set(taken);
  const base = schemeSlug(name);
  if (!ids.has(base)) return base;
  for (let n = 2; ; n++) if (!ids.has(`${base}-${n}`)) return `${base}-${n}`;
}

// The name followed by the first free number in parentheses, from 2 up.
export function keepBothName(name: string, taken: Iterable<string>): string {
  const names = new Set(taken);
  for (let n = 2; ; n++) if (!names.has(`${name} (${n})`)) return `${name} (${n})`;
}

export type Effect = "underline" | "wave" | "strikeout";

export interface RoleOverride {
  bold?: boolean;
  italic?: boolean;
  foreground?: string;
  background?: string;
  effect?: Effect;
  effectColor?: string;
}

// One scheme's overrides with the role's changed; empty role maps and an empty scheme map go.
export function withRoleOverride(
  all: unknown,
  schemeId: string,
  role: string,
  override: RoleOverride,
): Record<string, Record<string, RoleOverride>> {
  const out: Record<string, Record<string, RoleOverride>> = {};
  if (isObject(all))
    for (const [id, roles] of Object.entries(all)) if (isObject(roles)) out[id] = { ...(roles as object) };
  const clean = Object.fromEntries(Object.entries(override).filter(([, v]) => v !== undefined)) as RoleOverride;
  const scheme = { ...(out[schemeId] ?? {}) };
  if (Object.keys(clean).length === 0) delete scheme[role];
  else scheme[role] = clean;
  if (Object.keys(scheme).length === 0) delete out[schemeId];
  else out[schemeId] = scheme;
  return out;
}

export function withoutScheme<T>(all: unknown, schemeId: string): Record<string, T> {
  const out: Record<string, T> = {};
  if (isObject(all)) for (const [id, v] of Object.entries(all)) if (id !== schemeId) out[id] = v as T;
  return out;
}

export function roleOverrides(all: unknown, schemeId: string): Record<string, RoleOverride> {
  const roles = isObject(all) ? all[schemeId] : undefined;
  return isObject(roles) ? (roles as Record<string, RoleOverride>) : {};
}

// The CSS variables a custom scheme and the overrides of the shown scheme set, in that order.
export function schemeVariables(
  scheme: CustomScheme | null,
  overrides: Record<string, RoleOverride>,
): [string, string][] {
  const out: [string, string][] = [];
  const name = (key: string) => (key.startsWith("editor-") ? `--tk-${key}` : `--tk-syn-${key}`);
  if (scheme) for (const [key, a] of Object.entries(scheme.attributes)) out.push([name(key), a.foreground]);
  for (const [role, o] of Object.entries(overrides)) {
    if (!(ROLES as readonly string[]).includes(role) || !isObject(o)) continue;
    const fg = hexColour(o.foreground);
    const bg = hexColour(o.background);
    if (fg) out.push([`--tk-syn-${role}`, fg]);
    if (bg) out.push([`--tk-syn-${role}-bg`, bg]);
    if (o.bold === true) out.push([`--tk-syn-${role}-bold`, "bold"]);
    if (o.italic === true) out.push([`--tk-syn-${role}-italic`, "italic"]);
    if (o.effect) out.push([`--tk-syn-${role}-effect`, `${o.effect} ${hexColour(o.effectColor) ?? "currentColor"}`]);
  }
  // Only names of "--tk-" and lower-case letters, digits and hyphens reach the style element.
  return out.filter(([n]) => /^--tk-[a-z0-9-]+$/.test(n));
}

// ---- File types ------------------------------------------------------------------------------

interface FileTypeEntry {
  patterns: string[];
  removedPatterns: string[];
  hashbangs: string[];
}

export interface LanguageInfo {
  id: string;
  name: string;
  extensions: string[];
  filenames: string[];
  firstLine: string | null;
  lineComment: string | null;
  indent: { tabSize: number; insertSpaces: boolean } | null;
}

export type FileTypes = Record<string, FileTypeEntry>;

const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((s): s is string => typeof s === "string") : []);

export function readFileTypes(v: unknown): FileTypes {
  const out: FileTypes = {};
  if (!isObject(v)) return out;
  for (const [id, e] of Object.entries(v))
    if (isObject(e))
      out[id] = {
        patterns: strings(e.patterns),
        removedPatterns: strings(e.removedPatterns),
        hashbangs: strings(e.hashbangs),
      };
  return out;
}

const builtInPatterns = (lang: Pick<LanguageInfo, "extensions" | "filenames">): string[] => [
  ...lang.extensions.map((e) => `*.${e}`),
  ...lang.filenames,
];

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

// The built-in patterns not removed, then the added ones.
export function shownPatterns(lang: LanguageInfo, types: FileTypes): string[] {
  const e = types[lang.id];
  const removed = e?.removedPatterns ?? [];
  return [...builtInPatterns(lang).filter((p) => !removed.some((r) => same(r, p))), ...(e?.patterns ?? [])];
}

function tidy(types: FileTypes): FileTypes {
  const out: FileTypes = {};
  for (const [id, e] of Object.entries(types))
    if (e.patterns.length || e.removedPatterns.length || e.hashbangs.length) out[id] = e;
  return out;
}

const entryOf = (types: FileTypes, id: string): FileTypeEntry => ({
  patterns: [...(types[id]?.patterns ?? [])],
  removedPatterns: [...(types[id]?.removedPatterns ?? [])],
  hashbangs: [...(types[id]?.hashbangs ?? [])],
});

export function removePattern(types: FileTypes, lang: LanguageInfo, pattern: string): FileTypes {
  const e = entryOf(types, lang.id);
  if (e.patterns.includes(pattern)) e.patterns = e.patterns.filter((p) => p !== pattern);
  else if (builtInPatterns(lang).some((p) => same(p, pattern)) && !e.removedPatterns.some((r) => same(r, pattern)))
    e.removedPatterns.push(pattern);
  return tidy({ ...types, [lang.id]: e });
}

// Takes the pattern from every other language that shows it, then gives it to this one.
export function addPattern(
  types: FileTypes,
  lang: LanguageInfo,
  all: readonly LanguageInfo[],
  typed: string,
): FileTypes {
  const pattern = typed.trim();
  if (pattern === "") return types;
  let out: FileTypes = { ...types };
  for (const other of all)
    if (other.id !== lang.id && shownPatterns(other, out).some((p) => same(p, pattern)))
      out = removePattern(
        out,
        other,
        shownPatterns(other, out).find((p) => same(p, pattern))!,
      );
  const e = entryOf(out, lang.id);
  const removedAt = e.removedPatterns.findIndex((r) => same(r, pattern));
  if (removedAt >= 0) e.removedPatterns.splice(removedAt, 1);
  else if (!e.patterns.includes(pattern)) e.patterns.push(pattern);
  return tidy({ ...out, [lang.id]: e });
}

export function setHashbangs(types: FileTypes, id: string, hashbangs: string[]): FileTypes {
  return tidy({ ...types, [id]: { ...entryOf(types, id), hashbangs } });
}

// ---- Code style per language -----------------------------------------------------------------

export type LanguageStyle = LanguageCodeStyle;

interface EffectiveStyle {
  useTab: boolean;
  tabSize: number;
  indent: number;
  hardWrapAt: number;
  lineCommentAtFirstColumn: boolean;
  lineCommentAddSpace: boolean;
}

const positive = (v: unknown): number | null => (typeof v === "number" && Number.isInteger(v) && v > 0 ? v : null);

// A language's defaults: its definition's indent, else the general tab settings; the wrap column of
// the code style; line comments not at the first column with a space for Python, Go and Rust.
export function languageDefaults(
  lang: Pick<LanguageInfo, "id" | "indent">,
  general: { insertSpaces: unknown; tabSize: unknown; hardWrapAt: unknown },
): EffectiveStyle {
  const spaced = ["python", "go", "rust"].includes(lang.id);
  const tabSize = lang.indent ? lang.indent.tabSize : (positive(general.tabSize) ?? 4);
  return {
    useTab: lang.indent ? !lang.indent.insertSpaces : general.insertSpaces === false,
    tabSize,
    indent: tabSize,
    hardWrapAt: positive(general.hardWrapAt) ?? 120,
    lineCommentAtFirstColumn: !spaced,
    lineCommentAddSpace: spaced,
  };
}

export function languageStyles(v: unknown): Record<string, LanguageStyle> {
  return isObject(v) ? (Object.fromEntries(Object.entries(v).filter(([, s]) => isObject(s))) as never) : {};
}

// The language's own values over its defaults.
export function effectiveStyle(defaults: EffectiveStyle, own: LanguageStyle | undefined): EffectiveStyle {
  const o = own ?? {};
  return {
    useTab: typeof o.useTab === "boolean" ? o.useTab : defaults.useTab,
    tabSize: positive(o.tabSize) ?? defaults.tabSize,
    indent: positive(o.indent) ?? positive(o.tabSize) ?? defaults.indent,
    hardWrapAt: positive(o.hardWrapAt) ?? defaults.hardWrapAt,
    lineCommentAtFirstColumn:
      typeof o.lineCommentAtFirstColumn === "boolean" ? o.lineCommentAtFirstColumn : defaults.lineCommentAtFirstColumn,
    lineCommentAddSpace:
      typeof o.lineCommentAddSpace === "boolean" ? o.lineCommentAddSpace : defaults.lineCommentAddSpace,
  };
}

// The whole map with this language's entry merged (an undefined member drops it); an empty entry goes.
export function withLanguageStyle(all: unknown, id: string, change: LanguageStyle): Record<string, LanguageStyle> {
  const out = { ...languageStyles(all) };
  const merged: Record<string, unknown> = { ...(out[id] ?? {}), ...change };
  for (const k of Object.keys(merged)) if (merged[k] === undefined) delete merged[k];
  if (Object.keys(merged).length === 0) delete out[id];
  else out[id] = merged as LanguageStyle;
  return out;
}

// The languages the code-style pages and the language switches list: by name, without these.
const UNLISTED_LANGUAGES = ["plaintext", "log", "diff", "ignore", "gitattributes"];

export function listedLanguages(all: readonly LanguageInfo[]): LanguageInfo[] {
  return all
    .filter((l) => !UNLISTED_LANGUAGES.includes(l.id))
    .sort((a, b) => a.name.localeCompare(b.name, undefined, { sensitivity: "base" }));
}

// A language's code-style page: a dot in its id ("go.mod") would make it a child of another page.
export const languagePageId = (id: string) => `editor.codeStyle.${id.replace(/\./g, "_")}`;

export function readLanguages(answer: unknown): LanguageInfo[] {
  if (!Array.isArray(answer)) return [];
  const out: LanguageInfo[] = [];
  for (const l of answer) {
    if (!isObject(l) || typeof l.id !== "string" || typeof l.name !== "string") continue;
    const indent = isObject(l.indent) ? l.indent : null;
    out.push({
      id: l.id,
      name: l.name,
      extensions: strings(l.extensions),
      filenames: strings(l.filenames),
      firstLine: typeof l.firstLine === "string" ? l.firstLine : null,
      lineComment: typeof l.lineComment === "string" ? l.lineComment : null,
      indent:
        indent && positive(indent.tabSize)
          ? { tabSize: indent.tabSize as number, insertSpaces: indent.insertSpaces !== false }
          : null,
    });
  }
  return out;
}
