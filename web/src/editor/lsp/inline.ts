// Inline completion: a server's suggestion for the rest of the line shown as ghost text after the
// caret, asked a moment after typing; Tab takes it whole, Mod+ArrowRight its next word, Alt+] and
// Alt+[ go through the others, and any other edit or caret move drops it.
import { snippet } from "@codemirror/autocomplete";
import { Prec, StateEffect, StateField, type EditorState, type Extension } from "@codemirror/state";
import { Decoration, EditorView, keymap, ViewPlugin, WidgetType, type DecorationSet } from "@codemirror/view";
import { threadPrefs } from "../manager";
import { errorKind } from "../../ipc";
import { lspInlineCompletion, onLspRefresh, type InlineItem } from "./api";
import { lspSnippet, offsetAt, snippetVariables } from "./completion";
import { positionAt, type LanguageContext } from "./context";
import { inlineCompletionOn } from "./features";
import { deadline } from "../deadline";

interface Suggestion {
  // The text after the caret, and the span it replaces when taken whole.
  rest: string;
  from: number;
  to: number;
  snippet: boolean;
  text: string;
}

// Items whose text, less what is already typed within their range, still adds something; the same
// rest only once.
/** @testOnly */
export function suggestions(state: EditorState, pos: number, items: readonly InlineItem[]): Suggestion[] {
  const out: Suggestion[] = [];
  const seen = new Set<string>();
  for (const item of items) {
    const isSnippet = typeof item.insertText !== "string" && item.insertText?.kind === "snippet";
    const raw = typeof item.insertText === "string" ? item.insertText : (item.insertText?.value ?? "");
    const from = item.range ? offsetAt(state.doc, item.range.start) : pos;
    const to = item.range ? Math.max(pos, offsetAt(state.doc, item.range.end)) : pos;
    const typed = state.sliceDoc(from, pos);
    const shown = isSnippet ? raw.replace(/\$\{\d+:([^}]*)\}/g, "$1").replace(/\$\{?\d+\}?/g, "") : raw;
    if (!shown.startsWith(typed)) continue;
    const rest = shown.slice(typed.length);
    if (!rest || seen.has(rest)) continue;
    seen.add(rest);
    out.push({ rest, from, to, snippet: isSnippet, text: raw });
  }
  return out;
}

// The next word of a rest: leading spaces, then a run of word characters or of other non-space ones.
/** @testOnly */
export function nextWord(rest: string): string {
  return /^\s*(?:\w+|[^\w\s]+)?/.exec(rest)?.[0] ?? "";
}

interface Ghost {
  pos: number;
  list: Suggestion[];
  at: number;
}

const setGhost = StateEffect.define<Ghost | null>();

class GhostWidget extends WidgetType {
  constructor(readonly rest: string) {
    super();
  }
  eq(o: GhostWidget) {
    return o.rest === this.rest;
  }
  toDOM() {
    const span = document.createElement("span");
    span.className = "cm-lsp-inline";
    span.textContent = this.rest;
    return span;
  }
}

const ghostField = StateField.define<Ghost | null>({
  create: () => null,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setGhost)) return e.value;
    return tr.docChanged || tr.selection ? null : value;
  },
  provide: (f) =>
    EditorView.decorations.from(f, (g): DecorationSet => {
      const s = g?.list[g.at];
      return s
        ? Decoration.set([Decoration.widget({ widget: new GhostWidget(s.rest), side: 1 }).range(g.pos)])
        : Decoration.none;
    }),
});

function takeWhole(view: EditorView, lc: LanguageContext): boolean {
  const g = view.state.field(ghostField, false);
  const s = g?.list[g.at];
  if (!g || !s) return false;
  if (s.snippet) {
    snippet(lspSnippet(s.text, snippetVariables(lc.absolutePath, view.state)))(view, null, s.from, s.to);
  } else
    view.dispatch({
      changes: { from: s.from, to: s.to, insert: s.text },
      selection: { anchor: s.from + s.text.length },
      userEvent: "input.complete",
    });
  return true;
}

function takeWord(view: EditorView): boolean {
  const g = view.state.field(ghostField, false);
  const s = g?.list[g.at];
  if (!g || !s) return false;
  const word = nextWord(s.rest);
  if (!word) return false;
  view.dispatch({
    changes: { from: g.pos, insert: word },
    selection: { anchor: g.pos + word.length },
    userEvent: "input.complete",
  });
  return true;
}

function cycle(view: EditorView, by: 1 | -1): boolean {
  const g = view.state.field(ghostField, false);
  if (!g || g.list.length < 2) return false;
  view.dispatch({ effects: setGhost.of({ ...g, at: (g.at + by + g.list.length) % g.list.length }) });
  return true;
}

export function inlineCompletion(lc: LanguageContext): Extension {
  const plugin = ViewPlugin.define((view) => {
    let alive = true;
    // No server of the file offers it: not asked again until the next refresh.
    let unavailable = false;
    const ask = async () => {
      const f = lc.features();
      const sel = view.state.selection.main;
      if (!alive || unavailable || !sel.empty || !inlineCompletionOn(f, lc.ctx.language)) return;
      const state = view.state;
      const items = await lc.ask(
        view,
        "inlineCompletion",
        (request) =>
          lspInlineCompletion(lc.docRef, positionAt(state.doc, sel.head), request).catch((e: unknown) => {
            if (errorKind(e) === "editorUnavailable") unavailable = true;
            throw e;
          }),
        { provider: "inlineCompletionProvider" },
      );
      if (!alive || !items || view.state !== state) return;
      const list = suggestions(state, sel.head, items);
      if (list.length) view.dispatch({ effects: setGhost.of({ pos: sel.head, list, at: 0 }) });
    };
    const timer = deadline(() => void ask());
    const schedule = () => {
      const f = lc.features().inlineCompletion;
      timer.ask(f.onlyOnPause ? f.pauseMs : 150);
    };
    const refresh = () => {
      unavailable = false;
      schedule();
    };
    const stops = [
      lc.onReady(refresh),
      threadPrefs(lc.ctx.threadId).subscribe(refresh),
      onLspRefresh((e) => {
        if (lc.documentServers().some((s) => s.id === e.server)) refresh();
      }),
    ];
    return {
      update(u) {
        if (u.transactions.some((tr) => tr.isUserEvent("input.type"))) schedule();
        else if (u.docChanged || u.selectionSet) timer.cancel();
      },
      destroy() {
        alive = false;
        timer.cancel();
        stops.forEach((s) => s());
      },
    };
  });
  const dismiss = (view: EditorView) => {
    if (!view.state.field(ghostField, false)) return false;
    view.dispatch({ effects: setGhost.of(null) });
    return true;
  };
  return [
    ghostField,
    plugin,
    Prec.highest(
      keymap.of([
        { key: "Tab", run: (view) => takeWhole(view, lc) },
        { key: "Mod-ArrowRight", run: takeWord },
        { key: "Alt-]", run: (view) => cycle(view, 1) },
        { key: "Alt-[", run: (view) => cycle(view, -1) },
        { key: "Escape", run: dismiss },
      ]),
    ),
  ];
}
