// Introduce Variable and Introduce Constant, worked out in the page from the document's syntax tree:
// the expression at the caret, its occurrences in the innermost block that holds it, and the
// declaration inserted above the first one replaced.
import type { EditorSelection } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { framePopup } from "../../floor/dialogs";
import { orAbsent } from "../../floor/drops";
import { menuItem } from "../../floor/menus";
import { showMessage } from "../../floor/notifications";
import { text } from "../../i18n";
import { offsetAt } from "../lsp/diagnostics";
import { modelById } from "../manager";
import { activeEditor, type EditorContext } from "../service";
import { syntaxExpressionAt, syntaxNodeAt, type SyntaxRange } from "./api";
import { applyWorkspaceEdit } from "./apply";
import { popupAtCaret } from "./intentions";
import {
  declarationFor,
  javaLevelOf,
  replacesStatement,
  shownExpression,
  suggestName,
  type Introduced,
} from "./declarations";
import { nameSuggestions } from "./inlineRename";
import { freeName, type NamePlace } from "./names";
import { readFileText } from "../viewers";
import { refuseOnSelection } from "./refusal";
import { renameWritten } from "./rename";
import { contextOfView, positionAt } from "../lsp/context";

interface Expression {
  from: number;
  to: number;
  kind: string;
}

// Kinds that end the search for surrounding expressions, and those that are a block of statements.
const STATEMENT_LIKE =
  /(statement|declaration|definition|block|body|program|translation_unit|module|source_file|chunk)$/;
const SURROUNDING_LIMIT = 16;
const BLOCK = /(block|compound_statement|body|program|translation_unit|source_file|module|chunk)$/;
const OCCURRENCE_LIMIT = 200;

const offsets = (view: EditorView, r: SyntaxRange) => ({
  from: offsetAt(view.state.doc, { line: r.start.line, character: r.start.col }),
  to: offsetAt(view.state.doc, { line: r.end.line, character: r.end.col }),
});

async function inStep(ctx: EditorContext): Promise<void> {
  await (modelById(ctx.doc)?.ensureInStep() ?? Promise.resolve());
}

// The selection as an expression, or with an empty selection every expression around the caret,
// shortest first.
export async function expressionsAt(view: EditorView, ctx: EditorContext): Promise<Expression[]> {
  await inStep(ctx);
  const { from, to } = view.state.selection.main;
  if (from !== to) {
    const e = await syntaxExpressionAt(ctx.doc, from, to).catch(orAbsent(null));
    return e && e.literal !== "comment" ? [{ from, to, kind: e.kind }] : [];
  }
  const node = await syntaxNodeAt(ctx.doc, from, to).catch(orAbsent(null));
  if (!node) return [];
  const out: Expression[] = [];
  for (const n of [node, ...node.ancestors].slice(0, SURROUNDING_LIMIT)) {
    if (STATEMENT_LIKE.test(n.kind)) break;
    const r = offsets(view, n.range);
    if (out.some((e) => e.from === r.from && e.to === r.to)) continue;
    const e = await syntaxExpressionAt(ctx.doc, r.from, r.to).catch(orAbsent(null));
    if (!e || e.literal === "comment") continue;
    const er = offsets(view, e.range);
    if (er.from === r.from && er.to === r.to) out.push({ ...r, kind: e.kind });
  }
  return out;
}

// The same text of the same kind in the innermost block that holds `e`, in document order.
export async function occurrencesOf(view: EditorView, ctx: EditorContext, e: Expression): Promise<Expression[]> {
  const doc = view.state.doc;
  const source = doc.sliceString(e.from, e.to);
  const node = await syntaxNodeAt(ctx.doc, e.from, e.to).catch(orAbsent(null));
  const block = node?.ancestors.find((a) => BLOCK.test(a.kind));
  const scope = block ? offsets(view, block.range) : { from: 0, to: doc.length };
  const blockText = doc.sliceString(scope.from, scope.to);
  const found: Expression[] = [];
  for (let at = blockText.indexOf(source); at >= 0 && found.length < OCCURRENCE_LIMIT;) {
    const from = scope.from + at;
    const to = from + source.length;
    if (from === e.from) found.push(e);
    else {
      const there = await syntaxExpressionAt(ctx.doc, from, to).catch(orAbsent(null));
      const r = there && offsets(view, there.range);
      if (there && there.kind === e.kind && r && r.from === from && r.to === to) found.push({ from, to, kind: e.kind });
    }
    at = blockText.indexOf(source, at + Math.max(1, source.length));
  }
  return found.some((o) => o.from === e.from) ? found : [e, ...found].sort((a, b) => a.from - b.from);
}

function choose<T>(view: EditorView, heading: string, items: { label: string; value: T }[]): Promise<T | null> {
  return new Promise((resolve) => {
    let answered = false;
    const answer = (v: T | null) => {
      if (answered) return;
      answered = true;
      stop();
      resolve(v);
    };
    const menu = popupAtCaret(view, [
      menuItem("refactor.heading", heading, undefined),
      ...items.map((it, i) => menuItem(`refactor.choice.${i}`, it.label, () => answer(it.value))),
    ]);
    // Closed without a choice (Escape, a click elsewhere): nothing is done. A choice closes the menu
    // just before it runs, so the closing is looked at once that has happened.
    const stop = framePopup.subscribe(() => {
      if (framePopup.get() !== menu) setTimeout(() => answer(null), 0);
    });
  });
}

const refuse = (view: EditorView, asked: EditorSelection, reason: string) =>
  refuseOnSelection(view, text("editor.refactor.cannotDo", { reason }), asked);

// `all`: replace every occurrence (true), only the chosen one (false), or ask (undefined).
// The Java release the root's build file names: Maven's, else Gradle's; null when none says.
async function javaLevelOfRoot(threadId: string, root: string): Promise<number | null> {
  for (const file of ["pom.xml", "build.gradle.kts", "build.gradle"]) {
    const build = await readFileText(threadId, root, file, 256 * 1024).catch(orAbsent(null));
    if (build !== null) return javaLevelOf(build);
  }
  return null;
}

export async function introduce(
  what: Introduced,
  view: EditorView | null = activeEditor.get()?.view ?? null,
  all?: boolean,
): Promise<void> {
  const lc = view ? contextOfView(view) : null;
  if (!view || !lc) return void showMessage(text("editor.refactor.noFile"));
  if (lc.ctx.virtual) return void showMessage(text("editor.refactor.unavailable"));
  const ctx = lc.ctx;
  const started = view.state.doc;
  const asked = view.state.selection;
  const candidates = await expressionsAt(view, ctx);
  if (candidates.length === 0) return refuse(view, asked, text("editor.refactor.noExpression"));
  const picked =
    candidates.length === 1
      ? candidates[0]
      : await choose(
          view,
          text("editor.refactor.chooseExpression"),
          candidates.map((c) => ({ label: shownExpression(view.state.sliceDoc(c.from, c.to)), value: c })),
        );
  if (!picked) return;
  const occurrences = await occurrencesOf(view, ctx, picked);
  let replaced = [picked];
  if (occurrences.length > 1) {
    const every =
      all ??
      (await choose(view, text("editor.refactor.chooseOccurrences"), [
        { label: text("editor.refactor.occurrences.one"), value: false },
        { label: text("editor.refactor.occurrences.all", { count: String(occurrences.length) }), value: true },
      ]));
    if (every === null) return;
    if (every) replaced = occurrences;
  }
  // Typing meanwhile moved what was found: nothing is done.
  const doc = view.state.doc;
  if (doc !== started) return;
  const source = doc.sliceString(picked.from, picked.to);
  const first = doc.lineAt(replaced[0].from);
  const indent = /^\s*/.exec(first.text)![0];
  const place = (o: number, text = doc) => {
    const p = positionAt(text, o);
    return { line: p.line, col: p.character };
  };
  const name = await freeName(suggestName(source, what, ctx.language), {
    doc: ctx.doc,
    text: doc.toString(),
    places: [place(first.from + indent.length), ...replaced.map((o) => place(o.from))],
  });
  const semicolons = /;\s*$/m.test(doc.toString());
  const javaLevel = ctx.language === "java" ? await javaLevelOfRoot(ctx.threadId, ctx.root) : null;
  if (view.state.doc !== started) return;
  const decl = declarationFor(ctx.language, what, name, source, semicolons, javaLevel);
  if ("refused" in decl) return refuse(view, asked, text(`editor.refactor.refused.${decl.refused}`));
  const body = first.text.slice(indent.length).trim();
  const wholeStatement =
    replaced.length === 1 && replacesStatement(ctx.language) && (body === source || body === `${source};`);
  const at = (o: number) => positionAt(doc, o);
  const edits = wholeStatement
    ? [{ range: { start: at(first.from + indent.length), end: at(first.to) }, newText: decl.text }]
    : [
        { range: { start: at(first.from), end: at(first.from) }, newText: `${indent}${decl.text}\n` },
        ...replaced.map((o) => ({ range: { start: at(o.from), end: at(o.to) }, newText: name })),
      ];
  const title = text(what === "variable" ? "editor.refactor.introduceVariable" : "editor.refactor.introduceConstant");
  const outcome = await applyWorkspaceEdit(ctx.threadId, title, { files: [{ path: lc.absolutePath, edits }] });
  if (outcome.kind !== "applied") return;
  // The new name and the places it replaced, renamed in place if the user likes another name.
  const nameAt = first.from + indent.length + decl.text.indexOf(name);
  const now = view.state.doc;
  if (nameAt + name.length > now.length || now.sliceString(nameAt, nameAt + name.length) !== name) return view.focus();
  const spans = [{ from: nameAt, to: nameAt + name.length }];
  if (!wholeStatement) {
    let shift = indent.length + decl.text.length + 1;
    for (const o of [...replaced].sort((a, b) => a.from - b.from)) {
      spans.push({ from: o.from + shift, to: o.from + shift + name.length });
      shift += name.length - (o.to - o.from);
    }
  }
  if (spans.some((sp) => now.sliceString(sp.from, sp.to) !== name)) return view.focus();
  // The other forms of the name offered only where they too shadow nothing.
  const written: NamePlace = { doc: ctx.doc, text: now.toString(), places: spans.map((sp) => place(sp.from, now)) };
  await inStep(ctx);
  const offered: string[] = [];
  for (const other of nameSuggestions(name)) if ((await freeName(other, written)) === other) offered.push(other);
  if (view.state.doc !== now) return view.focus();
  await renameWritten(view, spans, name, offered);
}
