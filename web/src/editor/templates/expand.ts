// Tab in the editor: a live template before the caret, else a postfix template, else an Emmet
// abbreviation in markup and stylesheets; each goes in as a snippet whose fields Tab walks.
import {
  hasNextSnippetField,
  nextSnippetField,
  snippet,
  type Completion,
  type CompletionContext,
  type CompletionResult,
} from "@codemirror/autocomplete";
import { ensureSyntaxTree, language as languageFacet } from "@codemirror/language";
import type { EditorState, Transaction } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { parseInSlices } from "../parseInSlices";
import { BUILTIN_POSTFIX, SURROUND, type LiveTemplate, type PostfixTemplate } from "./builtins";
import { loadedEmmet, MARKUP, STYLES } from "./emmetLoad";
import { holdKeysDuring } from "../edit/heldKeys";
import { contextOfView, positionAt } from "../lsp/context";
import { modelById } from "../manager";
import { suggestName } from "../refactor/declarations";
import { freeName, unspelledName, type NamePlace } from "../refactor/names";
import { expandTemplate, type ExpandInput, type Expansion, type TemplateContext } from "./language";
import { effectiveLiveTemplates, liveDescription, postfixDescription, templateSettings } from "./settings";

const escapeBraces = (s: string) => s.replace(/[{}]/g, (b) => `\\${b}`);

// The expansion in CodeMirror's snippet form: `${n:value}` per field (linked by number), `${0}` at the end.
/** @testOnly */
export function toSnippet(e: Expansion): string {
  // At one offset: closes of filled fields, then empty fields (open, close), then opens of filled ones.
  const marks: { at: number; put: string; rank: number }[] = [];
  const add = (from: number, to: number, n: number) => {
    if (from === to) marks.push({ at: from, put: `\${${n}:}`, rank: 1 });
    else marks.push({ at: from, put: `\${${n}:`, rank: 2 }, { at: to, put: "}", rank: 0 });
  };
  e.fields.forEach((f, i) => f.ranges.forEach((r) => add(r.from, r.to, i + 1)));
  add(e.end, e.end, 0);
  marks.sort((a, b) => a.at - b.at || a.rank - b.rank);
  let out = "";
  let pos = 0;
  for (const m of marks) {
    out += escapeBraces(e.text.slice(pos, m.at));
    pos = m.at;
    out += m.put;
  }
  return out + escapeBraces(e.text.slice(pos));
}

// What a key spends parsing up to the caret: the short way a state's tree (its parse stops after 20
// ms) falls behind just after an edit. Further than that (a large file's first parse) the answer
// waits for the parse in slices after the key: a tree that stops short would say "code" in a comment.
const KEY_PARSE_MS = 5;
// Tab's expansion, asked for once, may wait for more.
const PARSE_TO_CARET_MS = 50;
// A completion that waits longer than this reads the caret as in code.
const PARSE_WAIT_MS = 1_500;

// Whether `pos` lies in a comment or a string; null when the parse has not reached it within `parseMs`.
function inCommentOrString(state: EditorState, pos: number, parseMs: number): boolean | null {
  if (!state.facet(languageFacet)) return false;
  const tree = ensureSyntaxTree(state, pos, parseMs);
  if (!tree) return null;
  const node = tree.resolveInner(pos, -1);
  for (let n: typeof node | null = node; n; n = n.parent) {
    const name = n.type.name.toLowerCase();
    if (name.includes("comment") || name.includes("string") || name.includes("template")) return true;
  }
  return false;
}

export function matchesLanguage(contexts: readonly string[], language: string): boolean {
  return contexts.includes("any") || contexts.includes(language);
}

// The single template the word before the caret names, or every candidate when there are several.
function liveTemplatesFor(word: string, language: string, inCode: boolean): LiveTemplate[] {
  const s = templateSettings();
  if (!s.liveTemplates || !word) return [];
  return effectiveLiveTemplates(s).filter(
    (t) =>
      t.abbrev === word &&
      !t.body.includes("$SELECTION$") &&
      matchesLanguage(t.contexts, language) &&
      (inCode || t.scope === "any"),
  );
}

const OPERATOR = /[\s+\-*/%<>=!&|^~?:,]/;

// An expression with a top-level operator (not `::` or `?.`) gets parentheses.
/** @testOnly */
export function wrapCompound(expr: string): string {
  let depth = 0;
  let quote = "";
  for (let i = 0; i < expr.length; i++) {
    const c = expr[i];
    if (quote) {
      if (c === "\\") i++;
      else if (c === quote) quote = "";
      continue;
    }
    if (c === '"' || c === "'" || c === "`") quote = c;
    else if ("([{".includes(c)) depth++;
    else if (")]}".includes(c)) depth--;
    else if (depth === 0 && OPERATOR.test(c)) {
      if (c === ":" && (expr[i + 1] === ":" || expr[i - 1] === ":")) continue;
      if (c === "?" && expr[i + 1] === ".") continue;
      if (c === "-" && expr[i + 1] === ">") continue;
      if (c === ">" && expr[i - 1] === "-") continue;
      return `(${expr})`;
    }
  }
  return expr;
}

const CLOSE: Record<string, string> = { ")": "(", "]": "[", "}": "{" };
const BRACKET_SPAN = 200;

// The expression that ends at `end` in `line`: identifiers, member accesses, balanced brackets (at
// most 200 characters back) and strings; its start, or -1.
/** @testOnly */
export function postfixExpressionStart(line: string, end: number): number {
  let i = end;
  let progressed = false;
  while (i > 0) {
    const c = line[i - 1];
    if (/[\p{L}\p{N}_$]/u.test(c)) {
      i--;
      progressed = true;
      continue;
    }
    if (CLOSE[c]) {
      const stop = Math.max(0, i - 1 - BRACKET_SPAN);
      let depth = 0;
      let j = i - 1;
      for (; j >= stop; j--) {
        if (CLOSE[line[j]]) depth++;
        else if ("([{".includes(line[j])) depth--;
        if (depth === 0) break;
      }
      if (depth !== 0 || j < stop) return progressed ? i : -1;
      i = j;
      progressed = true;
      continue;
    }
    if (c === '"' || c === "'" || c === "`") {
      const open = line.lastIndexOf(c, i - 2);
      if (open < 0) return progressed ? i : -1;
      i = open;
      progressed = true;
      continue;
    }
    if (progressed && c === "." && /[\p{L}\p{N}_$)\]"'`]/u.test(line[i - 2] ?? "")) {
      i--;
      continue;
    }
    if (
      progressed &&
      (line.slice(i - 2, i) === "?." || line.slice(i - 2, i) === "::" || line.slice(i - 2, i) === "->")
    ) {
      i -= 2;
      continue;
    }
    break;
  }
  return progressed ? i : -1;
}

// A binary operator before an operand (longest first); `=` alone ends the search (an assignment).
const BINARY = /(===|!==|==|!=|<=|>=|&&|\|\||\?\?|<|>|\+|-|\*|\/|%|&|\||\^)\s*$/;

// The expressions that end at `dot`, innermost first: the operand before it, then each wider one
// across binary operators.
/** @testOnly */
export function postfixCandidates(lineText: string, dot: number): number[] {
  const starts: number[] = [];
  let start = postfixExpressionStart(lineText, dot);
  while (start >= 0 && starts.length < 8) {
    starts.push(start);
    const op = BINARY.exec(lineText.slice(0, start));
    if (!op) break;
    const left = lineText.slice(0, op.index).replace(/\s+$/, "").length;
    // Nothing before it, or an operator before it (`=>`, `->`, `== -x`): no wider expression.
    if (left === 0 || /[=!<>-]$/.test(lineText.slice(0, left))) break;
    start = postfixExpressionStart(lineText, left);
  }
  return starts;
}

const startsStatement = (before: string) => /(^|[;{}])\s*$/.test(before);

interface PostfixMatch {
  template: PostfixTemplate;
  // Each candidate expression, innermost first: where it starts and the text put in for EXPR.
  candidates: { from: number; text: string; expr: string }[];
}

// A postfix template typed as `expression.key` right before `pos`.
function postfixAt(lineText: string, lineFrom: number, pos: number, language: string): PostfixMatch | null {
  const s = templateSettings();
  if (!s.postfix || !s.postfixExpandWithTab) return null;
  const col = pos - lineFrom;
  const m = /\.([A-Za-z]+)$/.exec(lineText.slice(0, col));
  if (!m) return null;
  const template = BUILTIN_POSTFIX.find(
    (t) => t.key === m[1] && matchesLanguage(t.langs, language) && !s.disabledPostfix.includes(t.id),
  );
  if (!template) return null;
  const candidates = postfixChoices(template, lineText, lineFrom, col - m[0].length);
  return candidates.length ? { template, candidates } : null;
}

function postfixChoices(t: PostfixTemplate, lineText: string, lineFrom: number, dot: number) {
  return postfixCandidates(lineText, dot)
    .filter((start) => !t.statement || startsStatement(lineText.slice(0, start)))
    .map((start) => {
      const text = lineText.slice(start, dot);
      return { from: lineFrom + start, text, expr: t.wrapCompound ? wrapCompound(text) : text };
    });
}

// The postfix body put in place of `expression.key` (from `from` to `to`); its name is guessed from
// the expression.
function insertPostfix(
  view: EditorView,
  t: PostfixTemplate,
  c: { text: string; expr: string },
  from: number,
  to: number,
  language: string,
): void {
  const suggestedName = suggestName(c.text, "variable", language);
  insertFresh(
    view,
    { body: t.body, variables: t.variables, predefined: { EXPR: c.expr }, ctx: { suggestedName } },
    from,
    to,
  );
}

// The expansion put in place of `from`..`to`, each name it binds first made one that nothing binds
// there (the syntax tree's scopes asked when the view shows a document). Keys typed meanwhile wait
// for it; a text changed meanwhile takes nothing.
function insertFresh(view: EditorView, input: ExpandInput, from: number, to: number): void {
  const ctx = input.ctx ?? {};
  const guesses: string[] = [];
  const first = expandTemplate({ ...input, ctx: { ...ctx, freshName: (g) => (guesses.push(g), g) } });
  if (guesses.length === 0) return insertExpansion(view, first, from, to);
  const doc = view.state.doc;
  const at = positionAt(doc, from);
  const place: NamePlace = {
    doc: contextOfView(view)?.ctx.doc ?? null,
    text: doc.toString(),
    places: [{ line: at.line, col: at.character }],
    taken: new Set(),
  };
  const chosen = new Map<string, string>();
  const put = () =>
    insertExpansion(
      view,
      expandTemplate({ ...input, ctx: { ...ctx, freshName: (g) => chosen.get(g) ?? g } }),
      from,
      to,
    );
  if (place.doc === null) {
    for (const g of guesses) if (!chosen.has(g)) chosen.set(g, unspelledName(g, place.text, place.taken));
    return put();
  }
  const run = (async () => {
    // The tree asked is that of the text shown.
    await (modelById(place.doc!)?.ensureInStep() ?? Promise.resolve());
    for (const g of guesses) {
      if (chosen.has(g)) continue;
      const name = await freeName(g, place);
      chosen.set(g, name);
      (place.taken as Set<string>).add(name);
    }
    if (view.state.doc === doc) put();
  })();
  holdKeysDuring(view, run);
}

// One candidate goes in at once; several are offered ("Expressions") when the editor can ask.
function applyPostfix(
  view: EditorView,
  match: PostfixMatch,
  to: number,
  c: Pick<TabContext, "chooseExpression"> & { language: string },
) {
  const put = (k: PostfixMatch["candidates"][number]) => insertPostfix(view, match.template, k, k.from, to, c.language);
  if (match.candidates.length > 1 && c.chooseExpression)
    c.chooseExpression(
      view,
      match.candidates.map((k) => k.text),
      (i) => put(match.candidates[i]),
    );
  else put(match.candidates[0]);
}

// Enter in a template's field leaves it with what it holds, as Tab does: a line break there would
// land in the middle of a name. False outside a template's fields.
export function leaveTemplateField(view: EditorView): boolean {
  return hasNextSnippetField(view.state) && nextSnippetField(view);
}

function insertExpansion(view: EditorView, e: Expansion, from: number, to: number): void {
  snippet(toSnippet(e))(view, null, from, to);
}

function contextOf(fileName: string): TemplateContext {
  return { fileName, now: new Date() };
}

// Emmet's expansion of the abbreviation before `pos` in a markup or stylesheet line, as a snippet.
/** @testOnly */
export function emmetSnippet(
  lineText: string,
  col: number,
  language: string,
): { start: number; snippet: string } | null {
  const type = STYLES.has(language) ? "stylesheet" : MARKUP.has(language) ? "markup" : null;
  if (!type) return null;
  const emmet = loadedEmmet();
  if (!emmet) return null;
  const found = emmet.extract(lineText, col, { type, lookAhead: type === "markup" });
  if (!found || !found.abbreviation) return null;
  // A plain word is a tag only where no other rule wants Tab; keep it for markup and leave text alone.
  if (type === "markup" && !/[>+*.#[\]{}()^]/.test(found.abbreviation) && !/^[a-z][a-z0-9]*$/.test(found.abbreviation))
    return null;
  let text: string;
  try {
    text = emmet.default(found.abbreviation, {
      type,
      options: { "output.field": (index: number, placeholder: string) => `\u0001${index}\u0002${placeholder}\u0003` },
    });
  } catch {
    return null;
  }
  const snip = escapeBraces(text).replace(/\u0001(\d+)\u0002([^\u0003]*)\u0003/g, (_, n, p) => `\${${n}:${p}}`);
  return { start: found.start, snippet: snip };
}

interface TabContext {
  language: () => string;
  fileName: () => string;
  // Several templates share the abbreviation: the user picks one ("Choose Template").
  choose?: (view: EditorView, list: LiveTemplate[], insert: (t: LiveTemplate) => void) => void;
  // Several expressions end at the dot: the user picks one ("Expressions").
  chooseExpression?: (view: EditorView, texts: string[], pick: (index: number) => void) => void;
}

// A live template put in place of the `from`..`to` range, its context functions reading the file.
export function insertLive(view: EditorView, t: LiveTemplate, from: number, to: number, fileName: string): void {
  // CodeMirror's snippet indents the lines after the first like the caret's line.
  insertFresh(view, { body: t.body, variables: t.variables, ctx: contextOf(fileName) }, from, to);
}

// The Tab key's template step; false when nothing expands (Tab keeps its normal meaning).
export function expandAtCaret(view: EditorView, c: TabContext): boolean {
  const state = view.state;
  if (state.readOnly || state.selection.ranges.length !== 1 || !state.selection.main.empty) return false;
  const pos = state.selection.main.head;
  const line = state.doc.lineAt(pos);
  const before = line.text.slice(0, pos - line.from);
  const language = c.language();
  const word = /[\p{L}\p{N}_$]+$/u.exec(before)?.[0] ?? "";
  const inCode = !inCommentOrString(state, pos, PARSE_TO_CARET_MS);
  const live = liveTemplatesFor(word, language, inCode);
  if (live.length >= 1) {
    const insert = (t: LiveTemplate) => insertLive(view, t, pos - word.length, pos, c.fileName());
    if (live.length > 1 && c.choose) c.choose(view, live, insert);
    else insert(live[0]);
    return true;
  }
  const post = postfixAt(line.text, line.from, pos, language);
  if (post) {
    applyPostfix(view, post, pos, { chooseExpression: c.chooseExpression, language });
    return true;
  }
  if (templateSettings().emmet && inCode) {
    const em = emmetSnippet(line.text, pos - line.from, language);
    if (em) {
      snippet(em.snippet)(view, null, line.from + em.start, pos);
      return true;
    }
  }
  return false;
}

// The surround templates for a language, with the live templates that use the selection.
export function surroundChoices(
  language: string,
): { id: string; key: string | null; body: string; live?: LiveTemplate }[] {
  const builtins = SURROUND.filter(([, , langs]) => matchesLanguage(langs, language)).map(([key, body]) => ({
    id: `surround.${key}`,
    key,
    body,
  }));
  const live = effectiveLiveTemplates(templateSettings())
    .filter((t) => t.body.includes("$SELECTION$") && matchesLanguage(t.contexts, language))
    .map((t) => ({ id: t.id, key: null, body: t.body, live: t }));
  return [...builtins, ...live];
}

// Wraps the selection (or the caret's line) in a surround template.
export function surroundSelection(view: EditorView, body: string): boolean {
  const state = view.state;
  if (state.readOnly) return false;
  let { from, to } = state.selection.main;
  if (from === to) {
    const line = state.doc.lineAt(from);
    if (!line.text.trim()) return false;
    from = line.from + /^\s*/.exec(line.text)![0].length;
    to = line.to;
  }
  insertFresh(view, { body, selection: state.sliceDoc(from, to) }, from, to);
  return true;
}

// Completion: the live templates whose contexts match the word before the caret, and the postfix
// templates after `expression.`, each as its switch allows.
// Whether the templates offered for the word at `from`-`to` of the text before `tr` stay the same over
// its changes away from the word: they read the caret's line and whether the caret is in code.
export function templatesCarried(tr: Transaction, _from: number, to: number): boolean {
  const line = tr.startState.doc.lineAt(to);
  let onLine = false;
  tr.changes.iterChangedRanges((fromA, toA) => {
    if (toA >= line.from && fromA <= line.to) onLine = true;
  });
  if (onLine) return false;
  // Read from the trees as far as they go: where either is short of the word, it is asked again.
  const before = inCommentOrString(tr.startState, to, 0);
  return before !== null && before === inCommentOrString(tr.state, tr.changes.mapPos(to), 0);
}

export function templateCompletions(
  language: () => string,
  fileName: () => string,
  chooseExpression?: TabContext["chooseExpression"],
): (cx: CompletionContext) => CompletionResult | null | Promise<CompletionResult | null> {
  return (cx) => {
    const s = templateSettings();
    const line = cx.state.doc.lineAt(cx.pos);
    const before = line.text.slice(0, cx.pos - line.from);
    const lang = language();
    const dot = /\.([A-Za-z]*)$/.exec(before);
    if (dot) {
      if (!s.postfix || !s.postfixShowInCompletion) return null;
      const dotCol = before.length - dot[0].length;
      const options: Completion[] = BUILTIN_POSTFIX.filter(
        (t) => matchesLanguage(t.langs, lang) && !s.disabledPostfix.includes(t.id),
      ).flatMap((t) => {
        const candidates = postfixChoices(t, line.text, line.from, dotCol);
        if (!candidates.length) return [];
        return [
          {
            label: t.key,
            type: "keyword",
            detail: postfixDescription(t) || "postfix",
            apply: (view: EditorView, _c: Completion, _from: number, to: number) =>
              applyPostfix(view, { template: t, candidates }, to, { chooseExpression, language: lang }),
          },
        ];
      });
      return options.length ? { from: cx.pos - dot[1].length, options, validFor: /^[A-Za-z]*$/ } : null;
    }
    if (!s.liveShowInCompletion) return null;
    const word = cx.matchBefore(/[\p{L}\p{N}_$]+/u);
    if (!word || (word.from === word.to && !cx.explicit)) return null;
    const offered = (inCode: boolean): CompletionResult | null => {
      const options: Completion[] = effectiveLiveTemplates(s)
        .filter(
          (t) => !t.body.includes("$SELECTION$") && matchesLanguage(t.contexts, lang) && (inCode || t.scope === "any"),
        )
        .map((t) => ({
          label: t.abbrev,
          type: "keyword",
          detail: liveDescription(t) || undefined,
          apply: (view: EditorView, _c: Completion, from: number, to: number) =>
            insertLive(view, t, from, to, fileName()),
        }));
      return options.length ? { from: word.from, options, validFor: /^[\p{L}\p{N}_$]*$/u } : null;
    };
    const known = inCommentOrString(cx.state, cx.pos, KEY_PARSE_MS);
    const view = cx.view;
    if (known !== null || !view) return offered(!known);
    return parseInSlices(view, () => Math.min(cx.pos, view.state.doc.length), PARSE_WAIT_MS).then(() =>
      cx.aborted || view.state.doc !== cx.state.doc
        ? null
        : offered(!inCommentOrString(view.state, cx.pos, KEY_PARSE_MS)),
    );
  };
}
