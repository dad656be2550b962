// Occurrences of the symbol at the caret, 120 ms after the caret moves or the text changes (an empty
// selection only): the server's highlights marked as text, read or write; before a server is ready,
// the syntax tree's locals, titled as such.
import { StateEffect, StateField, type EditorState, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet } from "@codemirror/view";
import { orAbsent } from "../../floor/drops";
import { text } from "../../i18n";
import { modelById } from "../manager";
import { syntaxLocals, type SyntaxPos } from "../refactor/api";
import { lspDocumentHighlights } from "./api";
import { positionAt, type LanguageContext } from "./context";
import { offsetAt } from "./diagnostics";
import { deadline } from "../deadline";

const KIND = ["text", "text", "read", "write"];
const marks = KIND.map((k) => Decoration.mark({ class: `cm-lsp-occurrence cm-lsp-occurrence-${k}` }));
const syntaxMark = (k: "text" | "read" | "write") =>
  Decoration.mark({
    class: `cm-lsp-occurrence cm-lsp-occurrence-${k}`,
    attributes: { title: text("lsp.occurrences.syntax") },
  });

const setOccurrences = StateEffect.define<DecorationSet>();
const field = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setOccurrences)) return e.value;
    const mapped = tr.docChanged ? value.map(tr.changes) : value;
    if (!tr.selection || mapped.size === 0) return mapped;
    // A caret that leaves the marked symbol takes the marks away rather than showing another symbol's.
    const head = tr.state.selection.main.head;
    let inside = false;
    mapped.between(head, head, () => {
      inside = true;
      return false;
    });
    return inside ? mapped : Decoration.none;
  },
  provide: (f) => EditorView.decorations.from(f),
});

export interface Occurrence {
  from: number;
  to: number;
  kind: "text" | "read" | "write";
}

// The syntax tree's locals at `head`: the definition as a write, its references as text; null when
// the caret is on none of them.
export async function syntaxOccurrences(
  lc: LanguageContext,
  state: EditorState,
  head: number,
): Promise<Occurrence[] | null> {
  const model = modelById(lc.ctx.doc);
  await (model?.ensureInStep() ?? Promise.resolve());
  // Both callers drop an answer for a text typed past, so the back end need not analyse one.
  const local = await syntaxLocals(lc.ctx.doc, head, model?.sync.serverVersion).catch(orAbsent(null));
  const doc = state.doc;
  const at = (p: SyntaxPos) => Math.min(doc.length, doc.line(Math.min(doc.lines, p.line + 1)).from + p.col);
  const ranges = [
    ...(local?.definition ? [{ r: local.definition, kind: "write" as const }] : []),
    ...(local?.references ?? []).map((r) => ({ r, kind: "text" as const })),
  ]
    .map(({ r, kind }) => ({ from: at(r.start), to: at(r.end), kind }))
    .filter((x, i, all) => x.from < x.to && all.findIndex((o) => o.from === x.from) === i);
  return ranges.some((r) => r.from <= head && head <= r.to) ? ranges : null;
}

// The server's highlights at `head` as occurrences; null when it did not answer.
export async function serverOccurrences(lc: LanguageContext, view: EditorView, head: number, channel: string) {
  const answer = await lc.ask(
    view,
    channel,
    (request) => lspDocumentHighlights(lc.docRef, positionAt(view.state.doc, head), request),
    {
      provider: "documentHighlightProvider",
    },
  );
  if (answer === null) return null;
  const doc = view.state.doc;
  return answer
    .map((h) => ({
      from: offsetAt(doc, h.range.start),
      to: offsetAt(doc, h.range.end),
      kind: (KIND[h.kind ?? 1] ?? "text") as Occurrence["kind"],
    }))
    .filter((r) => r.from < r.to);
}

export function occurrences(lc: LanguageContext): Extension {
  const plugin = ViewPlugin.define((view) => {
    let alive = true;
    const fromSyntax = async () => {
      const sel = view.state.selection.main;
      const state = view.state;
      const found = await syntaxOccurrences(lc, state, sel.head);
      if (!alive || lc.ready || view.state.doc !== state.doc || view.state.selection.main.head !== sel.head) return;
      const ranges = (found ?? []).map((x) => syntaxMark(x.kind).range(x.from, x.to));
      view.dispatch({ effects: setOccurrences.of(Decoration.set(ranges, true)) });
    };
    const ask = async () => {
      const sel = view.state.selection.main;
      if (!sel.empty || !lc.features().highlightUsages) return;
      if (!lc.ready) return fromSyntax();
      const answer = await lc.ask(
        view,
        "occurrences",
        (request) => lspDocumentHighlights(lc.docRef, positionAt(view.state.doc, sel.head), request),
        { provider: "documentHighlightProvider" },
      );
      // The caret may have moved on while the server answered: those marks belong to another symbol.
      const now = view.state.selection.main;
      if (!alive || answer === null || !now.empty || now.head !== sel.head) return;
      const doc = view.state.doc;
      const ranges = answer
        .map((h) => ({ from: offsetAt(doc, h.range.start), to: offsetAt(doc, h.range.end), kind: h.kind ?? 1 }))
        .filter((r) => r.from < r.to)
        .map((r) => (marks[r.kind] ?? marks[1]).range(r.from, r.to));
      view.dispatch({ effects: setOccurrences.of(Decoration.set(ranges, true)) });
    };
    const timer = deadline(() => void ask());
    const stop = lc.onReady((ready) => {
      if (!ready) queueMicrotask(() => alive && view.dispatch({ effects: setOccurrences.of(Decoration.none) }));
    });
    return {
      update(u) {
        if (!u.selectionSet && !u.docChanged) return;
        timer.ask(120);
      },
      destroy() {
        alive = false;
        stop();
        timer.cancel();
      },
    };
  });
  return [field, plugin];
}
