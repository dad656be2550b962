// Inlay hints for the visible range: asked on a refresh, 400 ms after a change and 150 ms after a
// scroll; parameter hints stand before their position, the others after it.
import { StateEffect, StateField, type Extension, type Text } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet } from "@codemirror/view";
import { threadPrefs } from "../manager";
import { lspInlayHints, type InlayHint } from "./api";
import { positionAt, type LanguageContext } from "./context";
import { offsetAt } from "./diagnostics";
import { inlayHintsOn, type LspFeatures } from "./features";

class HintWidget extends WidgetType {
  constructor(
    readonly label: string,
    readonly kind: number,
    readonly left: boolean,
    readonly right: boolean,
  ) {
    super();
  }
  eq(o: HintWidget) {
    return o.label === this.label && o.kind === this.kind && o.left === this.left && o.right === this.right;
  }
  toDOM() {
    const span = document.createElement("span");
    span.className = `cm-lsp-inlay cm-lsp-inlay-${this.kind === 1 ? "type" : this.kind === 2 ? "parameter" : "other"}`;
    span.textContent = `${this.left ? " " : ""}${this.label}${this.right ? " " : ""}`;
    return span;
  }
}

export const labelOf = (h: InlayHint) => (typeof h.label === "string" ? h.label : h.label.map((p) => p.value).join(""));

// The hints a view shows: empty labels and kinds switched off are dropped.
export function shownHints(hints: readonly InlayHint[], f: LspFeatures): InlayHint[] {
  return hints.filter((h) => {
    if (!labelOf(h).trim()) return false;
    if (h.kind === 1) return f.inlay.types;
    if (h.kind === 2) return f.inlay.parameters;
    return f.inlay.other;
  });
}

function decorate(doc: Text, hints: readonly InlayHint[]): DecorationSet {
  return Decoration.set(
    hints.map((h) =>
      Decoration.widget({
        widget: new HintWidget(labelOf(h), h.kind ?? 0, !!h.paddingLeft, !!h.paddingRight),
        side: h.kind === 2 ? -1 : 1,
      }).range(offsetAt(doc, h.position)),
    ),
    true,
  );
}

const setHints = StateEffect.define<DecorationSet>();
const hintField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setHints)) return e.value;
    return tr.docChanged ? value.map(tr.changes) : value;
  },
  provide: (f) => EditorView.decorations.from(f),
});

export function inlayHints(lc: LanguageContext): Extension {
  const plugin = ViewPlugin.define((view) => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    let alive = true;
    const clear = () => alive && view.dispatch({ effects: setHints.of(Decoration.none) });
    const refresh = async () => {
      timer = null;
      const f = lc.features();
      if (!lc.ready || !inlayHintsOn(f, lc.ctx.language)) return clear();
      const { from, to } = view.viewport;
      const range = { start: positionAt(view.state.doc, from), end: positionAt(view.state.doc, to) };
      const hints = await lc.ask(view, "inlayHints", () => lspInlayHints(lc.docRef, range));
      if (!alive || hints === null) return;
      view.dispatch({ effects: setHints.of(decorate(view.state.doc, shownHints(hints, lc.features()))) });
    };
    const schedule = (ms: number) => {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => void refresh(), ms);
    };
    const stops = [lc.onReady(() => schedule(0)), threadPrefs(lc.ctx.threadId).subscribe(() => schedule(0))];
    schedule(0);
    return {
      update(u) {
        if (u.docChanged) schedule(400);
        else if (u.viewportChanged) schedule(150);
      },
      destroy() {
        alive = false;
        if (timer !== null) clearTimeout(timer);
        stops.forEach((s) => s());
      },
    };
  });
  return [hintField, plugin];
}
