// Navigation links: while the modifier of Go to Declaration's mouse binding is held (Ctrl, or Cmd on
// macOS), the word under the mouse is underlined when the server knows its declaration (asked once per
// word and text); a click on it, or a middle click, goes there.
import { StateEffect, StateField, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet } from "@codemirror/view";
import { lspGoto } from "../lsp/api";
import { contextOfView, positionAt } from "../lsp/context";
import { distinctTargets, gotoDeclaration, wordAt } from "../lsp/navigation";

const link = Decoration.mark({ class: "cm-lsp-navlink" });
const setLink = StateEffect.define<{ from: number; to: number } | null>();
const linkField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(v, tr) {
    for (const e of tr.effects)
      if (e.is(setLink)) return e.value ? Decoration.set([link.range(e.value.from, e.value.to)]) : Decoration.none;
    return tr.docChanged ? Decoration.none : v;
  },
  provide: (f) => EditorView.decorations.from(f),
});

const held = (e: MouseEvent | KeyboardEvent) =>
  (navigator.platform.startsWith("Mac") ? e.metaKey : e.ctrlKey) && !e.altKey && !e.shiftKey;

export function navigationLinks(): Extension {
  const plugin = ViewPlugin.define((view) => {
    const known = new Map<string, boolean>();
    let shown: { from: number; to: number } | null = null;
    let doc = view.state.doc;
    const show = (r: { from: number; to: number } | null) => {
      if (shown?.from === r?.from && shown?.to === r?.to) return;
      shown = r;
      view.dispatch({ effects: setLink.of(r) });
    };
    const check = async (pos: number) => {
      const lc = contextOfView(view);
      const word = wordAt(view, pos);
      if (!lc || !lc.ready || !word) return show(null);
      if (view.state.doc !== doc) {
        doc = view.state.doc;
        known.clear();
      }
      const key = `${word.from}:${word.name}`;
      let has = known.get(key);
      if (has === undefined) {
        const answer = await lc.ask(view, "navlink", () =>
          lspGoto(lc.docRef, positionAt(view.state.doc, word.from), "definition"),
        );
        if (answer === null) return;
        has = distinctTargets(lc.ctx.threadId, answer).length > 0;
        known.set(key, has);
      }
      show(has ? { from: word.from, to: word.to } : null);
    };
    return { handlers: { check, show, link: () => shown } };
  });
  return [
    linkField,
    plugin,
    EditorView.domEventHandlers({
      mousemove(e, view) {
        const p = view.plugin(plugin);
        if (!p) return false;
        const pos = held(e) ? view.posAtCoords({ x: e.clientX, y: e.clientY }) : null;
        if (pos === null) p.handlers.show(null);
        else void p.handlers.check(pos);
        return false;
      },
      keyup(e, view) {
        const p = view.plugin(plugin);
        if (p && !held(e)) p.handlers.show(null);
        return false;
      },
      mousedown(e, view) {
        const p = view.plugin(plugin);
        const pos = view.posAtCoords({ x: e.clientX, y: e.clientY });
        const on = p?.handlers.link();
        const middle = e.button === 1 && !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey;
        if (pos === null || !(middle || (e.button === 0 && held(e) && on && pos >= on.from && pos <= on.to)))
          return false;
        e.preventDefault();
        view.dispatch({ selection: { anchor: pos } });
        view.focus();
        void gotoDeclaration(view);
        return true;
      },
    }),
  ];
}
