// The server's completion items as options of the editor's list: how each is shown, filtered and
// ordered, and what accepting one writes (its edit range, its additional edits such as an import, a
// snippet with fields, parentheses after a function).
import { snippet, type Completion, type CompletionResult } from "@codemirror/autocomplete";
import type { ChangeSpec, EditorState, Text } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { isSubsequence } from "../../floor/subsequence";
import type { CompletionItem, Range } from "./api";
import type { LspFeatures } from "./features";

const KIND: Record<number, string> = {
  2: "method",
  3: "function",
  4: "class",
  5: "property",
  6: "variable",
  7: "class",
  8: "interface",
  9: "namespace",
  10: "property",
  11: "keyword",
  12: "constant",
  13: "enum",
  14: "keyword",
  16: "constant",
  18: "variable",
};

const WORD_CHARS = /^[\w$\u00a1-\uffff]*$/;

// Snippet placeholders become their default text; the caret goes to the end.
/** @testOnly */
export const snippetText = (s: string) => s.replace(/\$\{\d+:([^}]*)\}/g, "$1").replace(/\$\{\d+\}|\$\d+/g, "");

interface SnippetVariables {
  fileName: string;
  filePath: string;
  directory: string;
  lineText: string;
  lineNumber: number;
  selected: string;
}

// The variables of a snippet written at the caret of `state` in the file at `path`.
export function snippetVariables(path: string, state: EditorState): SnippetVariables {
  const head = state.selection.main;
  const line = state.doc.lineAt(head.head);
  return {
    fileName: path.slice(path.lastIndexOf("/") + 1),
    filePath: path,
    directory: path.slice(0, Math.max(0, path.lastIndexOf("/"))),
    lineText: line.text,
    lineNumber: line.number,
    selected: state.sliceDoc(head.from, head.to),
  };
}

const VARIABLES: Record<string, (v: SnippetVariables) => string> = {
  TM_FILENAME: (v) => v.fileName,
  TM_FILENAME_BASE: (v) => v.fileName.replace(/\.[^.]*$/, ""),
  TM_FILEPATH: (v) => v.filePath,
  TM_DIRECTORY: (v) => v.directory,
  TM_CURRENT_LINE: (v) => v.lineText,
  TM_LINE_NUMBER: (v) => String(v.lineNumber),
  TM_LINE_INDEX: (v) => String(v.lineNumber - 1),
  TM_SELECTED_TEXT: (v) => v.selected,
  SELECTION: (v) => v.selected,
  CURRENT_YEAR: () => String(new Date().getFullYear()),
  CURRENT_MONTH: () => String(new Date().getMonth() + 1).padStart(2, "0"),
  CURRENT_DATE: () => String(new Date().getDate()).padStart(2, "0"),
};

const braces = (s: string) => s.replace(/[{}]/g, (b) => `\\${b}`);

// A server's snippet (`$1`, `${1:default}`, `${1|a,b|}`, `$0`, `$NAME`, `${NAME:default}`, `\$`) in the
// editor's snippet form: fields `${n:text}` linked by number, `${0}` the caret's last stop.
export function lspSnippet(source: string, vars: SnippetVariables): string {
  let i = 0;
  // Text up to `stop` (a `}` closing a default, or a `|` ending a choice), nested fields flattened.
  const plain = (stop: string): string => {
    let out = "";
    while (i < source.length && !stop.includes(source[i])) {
      const c = source[i];
      if (c === "\\" && i + 1 < source.length) {
        out += source[i + 1];
        i += 2;
      } else if (c === "$") out += element(true);
      else out += source[i++];
    }
    return out;
  };
  // One `$…` element at `i`; nested (`flat`) elements give their text only.
  const element = (flat: boolean): string => {
    const start = i++;
    const simple = /^(\d+|[A-Za-z_]\w*)/.exec(source.slice(i));
    if (simple) {
      i += simple[0].length;
      return name(simple[0], "", flat);
    }
    if (source[i] !== "{") return "$";
    i++;
    const head = /^(\d+|[A-Za-z_]\w*)/.exec(source.slice(i));
    if (!head) {
      i = start + 1;
      return "$";
    }
    i += head[0].length;
    let fill = "";
    if (source[i] === ":") {
      i++;
      fill = plain("}");
    } else if (source[i] === "|") {
      i++;
      fill = plain("|").split(",")[0] ?? "";
      while (i < source.length && source[i] !== "}") i++;
    } else if (source[i] === "/") {
      // A transform: its result is not worked out; the variable's text stands.
      while (i < source.length && source[i] !== "}") i++;
    }
    if (source[i] === "}") i++;
    return name(head[0], fill, flat);
  };
  const name = (n: string, fill: string, flat: boolean): string => {
    if (/^\d+$/.test(n)) {
      if (flat) return fill;
      const clean = fill.replace(/[{}]/g, "");
      return n === "0" ? `${braces(fill)}\${0}` : `\${${n}:${clean}}`;
    }
    const value = VARIABLES[n]?.(vars);
    return braces(value !== undefined && value !== "" ? value : fill);
  };
  let out = "";
  while (i < source.length) {
    const c = source[i];
    if (c === "\\" && i + 1 < source.length) {
      out += braces(source[i + 1]);
      i += 2;
    } else if (c === "$") out += element(false);
    else out += braces(source[i++]);
  }
  return out;
}

// What an additional edit imports, for the type text: a Python from-import's module, a Java
// import's package, a Rust use's path, a JavaScript from-clause's module.
/** @testOnly */
export function importSource(edits: CompletionItem["additionalTextEdits"]): string | null {
  for (const e of edits ?? []) {
    const t = e.newText;
    const m =
      /\bfrom\s+([\w.]+)\s+import\b/.exec(t) ??
      /\bimport\s+(?:static\s+)?([\w.]+)\.[\w*]+\s*;/.exec(t) ??
      /\buse\s+([\w:]+?)(?:::\{[^}]*\}|::\w+)?\s*;/.exec(t) ??
      /\bfrom\s+["']([^"']+)["']/.exec(t) ??
      /^\s*import\s+["']([^"']+)["']/m.exec(t);
    if (m) return m[1];
  }
  return null;
}

// The grey text after the label: the detail (whitespace collapsed) with the import's source, or the
// label's description.
/** @testOnly */
export function typeText(i: CompletionItem): string {
  const source = importSource(i.additionalTextEdits);
  const detail = i.detail ? i.detail.replace(/\s+/g, " ").trim() : "";
  let type: string;
  if (source) type = /^auto[- ]?import$/i.test(detail) ? source : detail ? `${detail} (${source})` : source;
  else type = detail || i.labelDetails?.description || "";
  return [i.labelDetails?.detail, type].filter(Boolean).join(" ");
}

function itemKey(i: CompletionItem): string {
  return JSON.stringify([
    i.server,
    i.label,
    i.labelDetails?.detail,
    i.detail,
    i.kind,
    i.insertText ?? i.textEdit?.newText,
    i.additionalTextEdits?.map((e) => e.newText),
  ]);
}

const collate = new Intl.Collator().compare;

export interface ServerOption extends Completion {
  item: CompletionItem;
}

// The filterText stands in for matching when it says more than the label and its punctuation.
function matchLabel(i: CompletionItem, label: string): string {
  const f = i.filterText;
  if (!f || f === label || (f.startsWith(label) && /^[\p{P}\s]*$/u.test(f.slice(label.length)))) return label;
  return f;
}

export function toCompletions(
  items: readonly CompletionItem[],
  accept?: (item: CompletionItem) => Completion["apply"],
): ServerOption[] {
  const seen = new Set<string>();
  const sorted = items
    .filter((i) => {
      const k = itemKey(i);
      if (seen.has(k)) return false;
      seen.add(k);
      return true;
    })
    .map((i) => ({ i, key: i.sortText ?? i.label }))
    .sort((a, b) => collate(a.key, b.key));
  return sorted.map(({ i }, position) => {
    const label = i.label.trim();
    const match = matchLabel(i, label);
    return {
      item: i,
      label: match,
      ...(match !== label ? { displayLabel: label } : {}),
      detail: typeText(i),
      type: KIND[i.kind ?? 1] ?? "text",
      boost: i.preselect ? 99 : Math.max(-99, 98 - position),
      apply: accept ? accept(i) : (i.textEdit?.newText ?? i.insertText ?? label),
      ...(i.deprecated ? { class: "cm-lsp-deprecated" } : {}),
    } satisfies ServerOption;
  });
}

// The names a list of the server's shows: each option's label, the item's own label and filter
// text, and the plain text it puts in (clangd's label holds the parameters, its text the name).
export function listedNames(options: readonly Completion[]): Set<string> {
  const names = new Set<string>();
  for (const o of options) {
    names.add(o.label);
    if (o.displayLabel) names.add(o.displayLabel);
    const item = (o as Partial<ServerOption>).item;
    if (!item) continue;
    names.add(item.label.trim());
    if (item.filterText) names.add(item.filterText);
    const put = item.textEdit?.newText ?? item.insertText;
    if (put && item.insertTextFormat !== 2) names.add(put.trim());
  }
  return names;
}

// matchCase: "first" drops an item whose first letter is the typed one in the other case; "all"
// keeps only labels that hold the typed text, in its case, as a subsequence.
/** @testOnly */
export function caseFilter(options: readonly ServerOption[], typed: string, f: LspFeatures["completion"]) {
  if (!f.matchCase || !typed) return [...options];
  if (f.caseSensitivity === "all") return options.filter((o) => isSubsequence(typed, o.label, { matchCase: true }));
  const first = typed[0];
  return options.filter((o) => {
    const c = o.label[0] ?? "";
    return c === first || c.toLowerCase() !== first.toLowerCase();
  });
}

// sortAlphabetically: the options that hold the typed text as a subsequence, by their shown label.
function alphabetical(options: readonly ServerOption[], typed: string): ServerOption[] {
  const shown = (o: ServerOption) => o.displayLabel ?? o.label;
  return options
    .filter((o) => isSubsequence(typed, o.label))
    .sort((a, b) => {
      const x = shown(a);
      const y = shown(b);
      const folded = x.toLowerCase().localeCompare(y.toLowerCase());
      return folded || (x < y ? -1 : x > y ? 1 : 0);
    });
}

// Whether a list is filtered for the word as it grows rather than asked again: the server's complete
// lists, unless the case of every typed letter must match.
export const keepsFiltering = (incomplete: boolean, f: LspFeatures["completion"]) =>
  !incomplete && !(f.matchCase && f.caseSensitivity === "all");

// The list for the typed text; kept in step by `update` while the word grows, asked anew otherwise.
export function completionResult(
  from: number,
  all: readonly ServerOption[],
  incomplete: boolean,
  f: LspFeatures["completion"],
  typed: string,
): CompletionResult {
  const options = f.sortAlphabetically ? alphabetical(caseFilter(all, typed, f), typed) : caseFilter(all, typed, f);
  const again = !keepsFiltering(incomplete, f);
  return {
    from,
    options,
    ...(f.sortAlphabetically ? { filter: false } : {}),
    update: again
      ? undefined
      : (_current, start, to, context) => {
          const now = context.state.sliceDoc(start, to);
          return start === from && WORD_CHARS.test(now) ? completionResult(from, all, false, f, now) : null;
        },
  };
}

export const offsetAt = (doc: Text, p: { line: number; character: number }): number => {
  if (p.line >= doc.lines) return doc.length;
  const line = doc.line(p.line + 1);
  return Math.min(line.to, line.from + p.character);
};

const IMPORT_LINE = /^\s*(import\b|from\b|use\b|pub\s+use\b|export\s*\{|#\s*include\b|require\b)/;
// A line that begins with an import, a use or an include.
export const isImportLine = (line: string) => IMPORT_LINE.test(line);

// insertParentheses: functions and methods that are not snippets, hold no bracket, stand before no
// word character or "(", and are not on an import line get "()" — the caret after them for an empty
// parameter list, inside them otherwise.
function parentheses(i: CompletionItem, insert: string, state: EditorState, to: number): "after" | "inside" | null {
  if (![2, 3, 4].includes(i.kind ?? 0) || i.insertTextFormat === 2 || /[()[\]{}<>]/.test(insert)) return null;
  if (/^[\w($]/.test(state.sliceDoc(to, to + 1))) return null;
  if (isImportLine(state.doc.lineAt(to).text)) return null;
  const detail = `${i.labelDetails?.detail ?? ""} ${i.detail ?? ""}`;
  return /\(\s*\)/.test(detail) ? "after" : "inside";
}

interface Acceptance {
  // The item's own edit (replacing from..to), the additional edits beside it.
  from: number;
  to: number;
  insert: string;
  snippet: boolean;
  extra: { from: number; to: number; insert: string }[];
  parens: "after" | "inside" | null;
}

// What accepting `i` writes into `state`, the list's word spanning from..to: the text edit's range
// (stretched to the caret for letters typed since the answer), or the word.
export function acceptance(
  i: CompletionItem,
  state: EditorState,
  from: number,
  to: number,
  f: LspFeatures["completion"],
  replace = false,
): Acceptance {
  const doc = state.doc;
  let start = from;
  let end = to;
  let text = i.insertText ?? i.label.trim();
  const edit = i.textEdit;
  if (edit) {
    const range: Range | undefined = (replace ? edit.replace : edit.insert) ?? edit.range ?? edit.replace;
    text = edit.newText;
    if (range) {
      start = Math.min(offsetAt(doc, range.start), from);
      end = Math.max(offsetAt(doc, range.end), to);
    }
  }
  if (replace && !edit?.replace) {
    const rest = /^[\w$\u00a1-\uffff]*/.exec(state.sliceDoc(end, Math.min(doc.length, end + 200)))?.[0] ?? "";
    end += rest.length;
  }
  const extra = (i.additionalTextEdits ?? [])
    .map((e) => ({ from: offsetAt(doc, e.range.start), to: offsetAt(doc, e.range.end), insert: e.newText }))
    .filter((e) => e.to <= start || e.from >= end)
    .sort((a, b) => a.from - b.from);
  const isSnippet = i.insertTextFormat === 2;
  return {
    from: start,
    to: end,
    insert: text,
    snippet: isSnippet,
    extra,
    parens: f.insertParentheses && !isSnippet ? parentheses(i, text, state, end) : null,
  };
}

// Writes an acceptance: the additional edits and the plain text in one transaction, a snippet after
// the additional edits.
export function applyAcceptance(view: EditorView, a: Acceptance, vars: SnippetVariables): void {
  const extra: ChangeSpec[] = a.extra;
  if (a.snippet) {
    const changes = view.state.changes(extra);
    if (a.extra.length) view.dispatch({ changes, userEvent: "input.complete" });
    snippet(lspSnippet(a.insert, vars))(view, null, changes.mapPos(a.from, -1), changes.mapPos(a.to, 1));
    return;
  }
  const insert = a.insert + (a.parens ? "()" : "");
  const changes = view.state.changes([...extra, { from: a.from, to: a.to, insert }]);
  const end = changes.mapPos(a.to, 1);
  view.dispatch({
    changes,
    selection: { anchor: a.parens === "inside" ? end - 1 : end },
    userEvent: "input.complete",
    scrollIntoView: true,
  });
}
