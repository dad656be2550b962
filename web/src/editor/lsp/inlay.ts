// Inlay hints for the visible range: asked on a refresh, 400 ms after a change and 150 ms after a
// scroll; parameter hints stand before their position, the others after it.
import { StateEffect, StateField, type Extension, type Text } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet } from "@codemirror/view";
import { threadPrefs } from "../manager";
import { openPopup } from "../../floor/dialogs";
import { menuItem } from "../../floor/menus";
import { logFailure } from "../../floor/notifications";
import { text } from "../../i18n";
import { platform } from "../../keymap/api";
import { editorSettingsSet } from "../api";
import { lspInlayHints, type InlayHint, type Range } from "./api";
import { openTarget, targetOf } from "./navigation";
import { positionAt, type LanguageContext } from "./context";
import { offsetAt } from "./diagnostics";
import { inlayHintsOn, type LspFeatures } from "./features";
import { deadline } from "../deadline";

type LabelPart = { value: string; location?: { uri: string; range: Range } };

// Right-clicking a hint: the kinds of hints to switch off, in the global settings.
function hintMenu(threadId: string, x: number, y: number): void {
  const off = (key: string) => () =>
    void editorSettingsSet(threadId, key, false).catch((e: unknown) =>
      logFailure("the inlay hints were not switched off", e),
    );
  openPopup({
    x,
    y,
    items: [
      menuItem("inlay.title", text("lsp.inlay.menu"), undefined, { disabled: true }),
      menuItem("inlay.types", text("lsp.inlay.disableTypes"), off("editor.inlay.types")),
      menuItem("inlay.parameters", text("lsp.inlay.disableParameters"), off("editor.inlay.parameters")),
      menuItem("inlay.other", text("lsp.inlay.disableOther"), off("editor.inlay.other")),
      menuItem("inlay.all", text("lsp.inlay.disableAll"), off("editor.inlayHints")),
    ],
  });
}

class HintWidget extends WidgetType {
  constructor(
    readonly parts: readonly LabelPart[],
    readonly kind: number,
    readonly left: boolean,
    readonly right: boolean,
    readonly threadId: string,
  ) {
    super();
  }
  get label() {
    return this.parts.map((p) => p.value).join("");
  }
  eq(o: HintWidget) {
    return (
      o.label === this.label &&
      o.kind === this.kind &&
      o.left === this.left &&
      o.right === this.right &&
      o.parts.every((p, i) => p.location?.uri === this.parts[i]?.location?.uri)
    );
  }
  toDOM() {
    const span = document.createElement("span");
    span.className = `cm-lsp-inlay cm-lsp-inlay-${this.kind === 1 ? "type" : this.kind === 2 ? "parameter" : "other"}`;
    if (this.left) span.append(" ");
    for (const p of this.parts) {
      if (!p.location) {
        span.append(p.value);
        continue;
      }
      const link = document.createElement("span");
      link.className = "cm-lsp-inlay-link";
      link.textContent = p.value;
      const location = p.location;
      link.addEventListener("mousedown", (e) => {
        if (e.button !== 0 || !(platform === "macos" ? e.metaKey : e.ctrlKey)) return;
        e.preventDefault();
        e.stopPropagation();
        const t = targetOf(this.threadId, location);
        if (t) openTarget(this.threadId, t);
      });
      span.append(link);
    }
    if (this.right) span.append(" ");
    span.addEventListener("contextmenu", (e) => {
      e.preventDefault();
      e.stopPropagation();
      hintMenu(this.threadId, e.clientX, e.clientY);
    });
    return span;
  }
  ignoreEvent() {
    return true;
  }
}

const labelOf = (h: InlayHint) => (typeof h.label === "string" ? h.label : h.label.map((p) => p.value).join(""));

// The hints a view shows: empty labels and kinds switched off are dropped.
function shownHints(hints: readonly InlayHint[], f: LspFeatures): InlayHint[] {
  return hints.filter((h) => {
    if (!labelOf(h).trim()) return false;
    if (h.kind === 1) return f.inlay.types;
    if (h.kind === 2) return f.inlay.parameters;
    return f.inlay.other;
  });
}

function decorate(doc: Text, hints: readonly InlayHint[], threadId: string): DecorationSet {
  return Decoration.set(
    hints.map((h) =>
      Decoration.widget({
        widget: new HintWidget(
          typeof h.label === "string" ? [{ value: h.label }] : h.label,
          h.kind ?? 0,
          !!h.paddingLeft,
          !!h.paddingRight,
          threadId,
        ),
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
    let alive = true;
    const clear = () => alive && view.dispatch({ effects: setHints.of(Decoration.none) });
    const refresh = async () => {
      const f = lc.features();
      if (!lc.ready || !inlayHintsOn(f, lc.ctx.language)) return clear();
      const { from, to } = view.viewport;
      const range = { start: positionAt(view.state.doc, from), end: positionAt(view.state.doc, to) };
      const hints = await lc.ask(view, "inlayHints", (request) => lspInlayHints(lc.docRef, range, request), {
        lane: true,
        provider: "inlayHintProvider",
      });
      if (!alive || hints === null) return;
      view.dispatch({
        effects: setHints.of(decorate(view.state.doc, shownHints(hints, lc.features()), lc.ctx.threadId)),
      });
    };
    const timer = deadline(() => void refresh());
    const schedule = (ms: number) => timer.ask(ms);
    const stops = [lc.onReady(() => schedule(0)), threadPrefs(lc.ctx.threadId).subscribe(() => schedule(0))];
    schedule(0);
    return {
      update(u) {
        if (u.docChanged) schedule(400);
        else if (u.viewportChanged) schedule(150);
      },
      destroy() {
        alive = false;
        timer.cancel();
        stops.forEach((s) => s());
      },
    };
  });
  return [hintField, plugin];
}
