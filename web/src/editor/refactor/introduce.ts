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
import { indentUnit } from "@codemirror/language";
import { syntaxExpressionAt, syntaxIdentifiers, syntaxNodeAt, type SyntaxRange } from "./api";
import {
  extractPlace,
  innermostScope,
  placedEdits,
  readScopes,
  type Bindings,
  type Span,
  type SyntaxSpan,
} from "./extractPlace";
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

// The names an expression reads, each with the scope of the binding it reads (null: bound outside the
// file, or the tree cannot say), as the scope analysis behind the free names tells.
const NAME = /[\p{L}_$][\p{L}\p{N}_$]*/gu;
const NAMES_LIMIT = 64;
const MEMBER_KINDS = new Set(["property_identifier", "field_identifier"]);

async function bindingsOf(view: EditorView, ctx: EditorContext, source: string): Promise<Bindings | null> {
  const names = [...new Set(source.match(NAME) ?? [])];
  if (names.length > NAMES_LIMIT) return null;
  const out: Bindings = new Map();
  for (const name of names) {
    const found = await syntaxIdentifiers(ctx.doc, name).catch(orAbsent(null));
    if (!found) continue;
    out.set(
      name,
      found
        .filter((o) => (o.role === "reference" || o.role === "definition") && !MEMBER_KINDS.has(o.kind))
        .map((o) => ({ at: offsets(view, o.range), scope: o.scope ? offsets(view, o.scope) : null })),
    );
  }
  return out;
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
  const bindings = await bindingsOf(view, ctx, view.state.sliceDoc(picked.from, picked.to));
  if (!bindings) return refuse(view, asked, text("editor.refactor.refused.tooManyNames"));
  const scope = innermostScope(
    [...bindings.values()]
      .flat()
      .flatMap((b) => (b.scope && picked.from <= b.at.from && b.at.to <= picked.to ? [b.scope] : [])),
    picked,
  );
  // Only the copies that read the same bindings are the same value.
  const reads = readScopes(bindings, picked).join(" ");
  const occurrences = (await occurrencesOf(view, ctx, picked)).filter(
    (o) => o.from === picked.from || readScopes(bindings, o).join(" ") === reads,
  );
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
  const node = scope ? await syntaxNodeAt(ctx.doc, replaced[0].from, replaced[0].to).catch(orAbsent(null)) : null;
  const chain: SyntaxSpan[] = node
    ? [node, ...node.ancestors].map((n) => ({ kind: n.kind, ...offsets(view, n.range) }))
    : [];
  const where = extractPlace(ctx.language, chain, scope, first.from + indent.length, (at) =>
    doc.sliceString(doc.lineAt(at).from, at),
  );
  if (where.kind === "refused") return refuse(view, asked, text(`editor.refactor.refused.${where.reason}`));
  const declAt =
    where.kind === "statement"
      ? where.statement.from
      : where.kind === "body"
        ? where.body.from
        : first.from + indent.length;
  const name = await freeName(suggestName(source, what, ctx.language), {
    doc: ctx.doc,
    text: doc.toString(),
    places: [place(declAt), ...replaced.map((o) => place(o.from))],
  });
  const semicolons = /;\s*$/m.test(doc.toString());
  const javaLevel = ctx.language === "java" ? await javaLevelOfRoot(ctx.threadId, ctx.root) : null;
  if (view.state.doc !== started) return;
  const decl = declarationFor(ctx.language, what, name, source, semicolons, javaLevel);
  if ("refused" in decl) return refuse(view, asked, text(`editor.refactor.refused.${decl.refused}`));
  const title = text(what === "variable" ? "editor.refactor.introduceVariable" : "editor.refactor.introduceConstant");
  const at = (o: number) => positionAt(doc, o);
  if (where.kind !== "line") {
    const statementText = where.kind === "statement" ? doc.sliceString(where.statement.from, where.statement.to) : "";
    const placed = placedEdits(doc.toString(), where, replaced, decl.text, name, {
      indent: (o) => /^\s*/.exec(doc.lineAt(o).text)![0],
      unit: view.state.facet(indentUnit),
      semicolons,
      wholeStatement: replacesStatement(ctx.language) && (statementText === source || statementText === `${source};`),
    });
    const edits = placed.edits.map((e) => ({ range: { start: at(e.from), end: at(e.to) }, newText: e.insert }));
    const outcome = await applyWorkspaceEdit(ctx.threadId, title, { files: [{ path: lc.absolutePath, edits }] });
    if (outcome.kind !== "applied") return;
    return renameNew(
      view,
      ctx,
      name,
      placed.names.map((n) => ({ from: n, to: n + name.length })),
    );
  }
  const body = first.text.slice(indent.length).trim();
  const wholeStatement =
    replaced.length === 1 && replacesStatement(ctx.language) && (body === source || body === `${source};`);
  const edits = wholeStatement
    ? [{ range: { start: at(first.from + indent.length), end: at(first.to) }, newText: decl.text }]
    : [
        { range: { start: at(first.from), end: at(first.from) }, newText: `${indent}${decl.text}\n` },
        ...replaced.map((o) => ({ range: { start: at(o.from), end: at(o.to) }, newText: name })),
      ];
  const outcome = await applyWorkspaceEdit(ctx.threadId, title, { files: [{ path: lc.absolutePath, edits }] });
  if (outcome.kind !== "applied") return;
  // The new name and the places it replaced, renamed in place if the user likes another name.
  const nameAt = first.from + indent.length + decl.text.indexOf(name);
  const spans = [{ from: nameAt, to: nameAt + name.length }];
  if (!wholeStatement) {
    let shift = indent.length + decl.text.length + 1;
    for (const o of [...replaced].sort((a, b) => a.from - b.from)) {
      spans.push({ from: o.from + shift, to: o.from + shift + name.length });
      shift += name.length - (o.to - o.from);
    }
  }
  await renameNew(view, ctx, name, spans);
}

// The new name and the places it replaced, renamed in place if the user likes another name; the other
// forms of the name offered only where they too shadow nothing.
async function renameNew(view: EditorView, ctx: EditorContext, name: string, spans: Span[]): Promise<void> {
  const now = view.state.doc;
  if (spans.some((sp) => sp.to > now.length || now.sliceString(sp.from, sp.to) !== name)) return view.focus();
  const place = (o: number) => {
    const p = positionAt(now, o);
    return { line: p.line, col: p.character };
  };
  const written: NamePlace = { doc: ctx.doc, text: now.toString(), places: spans.map((sp) => place(sp.from)) };
  await inStep(ctx);
  const offered: string[] = [];
  for (const other of nameSuggestions(name)) if ((await freeName(other, written)) === other) offered.push(other);
  if (view.state.doc !== now) return view.focus();
  await renameWritten(view, spans, name, offered);
}
