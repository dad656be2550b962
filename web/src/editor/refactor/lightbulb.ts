// The light bulb: a gutter of its own that shows, on the caret line, a button opening the Actions
// menu when the server has an action worth offering for the main selection; drawn as the error bulb
// when an error lies on that line.
import { forEachDiagnostic, setDiagnosticsEffect } from "@codemirror/lint";
import { RangeSet, StateEffect, StateField } from "@codemirror/state";
import { EditorView, gutter, GutterMarker, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { orAbsent } from "../../floor/drops";
import { text } from "../../i18n";
import { intentionBulbShown } from "../bulbShown";
import { contextOfView } from "../lsp/context";
import { actionRows } from "./edits";
import { showIntentionActions } from "./intentions";
import { selectionRange, serverActions } from "./serverActions";
import { deadline } from "../deadline";

const LIGHTBULB_DELAY_MS = 250;
const WORTH = new Set(["quickFix", "autoImport", "refactor", "intention"]);

// The line start the bulb stands on and whether it is the error bulb; null: no bulb.
const setBulb = StateEffect.define<{ line: number; error: boolean } | null>();
const bulbField = StateField.define<{ line: number; error: boolean } | null>({
  create: () => null,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setBulb)) return e.value;
    return value && tr.docChanged ? null : value;
  },
});

class Bulb extends GutterMarker {
  constructor(readonly error: boolean) {
    super();
  }
  eq(other: Bulb) {
    return other.error === this.error;
  }
  toDOM(view: EditorView) {
    const button = document.createElement("button");
    button.type = "button";
    // The gutters are hidden from assistive technology; Alt+Enter is the keyboard's way to the menu.
    button.tabIndex = -1;
    button.className = this.error ? "cm-lightbulb cm-lightbulb-error" : "cm-lightbulb";
    button.setAttribute("aria-label", text("editor.lightbulb.lightbulb"));
    button.title = text("editor.lightbulb.lightbulb");
    button.textContent = "💡";
    button.addEventListener("mousedown", (e) => e.preventDefault());
    button.addEventListener("click", (e) => {
      e.preventDefault();
      void showIntentionActions(view);
    });
    return button;
  }
}

// Holds the gutter's width without a button of its own.
const spacer = new (class extends GutterMarker {
  toDOM() {
    const s = document.createElement("span");
    s.className = "cm-lightbulb";
    s.textContent = "💡";
    return s;
  }
})();

function errorOnLine(view: EditorView, line: { from: number; to: number }): boolean {
  let found = false;
  forEachDiagnostic(view.state, (d, from, to) => {
    if (d.severity === "error" && from <= line.to && to >= line.from) found = true;
  });
  return found;
}

const worker = ViewPlugin.fromClass(
  class {
    readonly timer = deadline(() => {
      this.pausing = false;
      void this.compute();
    });
    // The timer waits for a pause in the typing or moving: problems the server reports meanwhile
    // wait for it too, since a question asked between two keys is dropped at the second.
    pausing = false;
    asked = 0;
    closed = false;
    constructor(readonly view: EditorView) {
      this.schedule(LIGHTBULB_DELAY_MS);
    }
    update(u: ViewUpdate) {
      if (u.startState.facet(intentionBulbShown) !== u.state.facet(intentionBulbShown)) this.schedule(0);
      const diagnostics = u.transactions.some((t) => t.effects.some((e) => e.is(setDiagnosticsEffect)));
      if (u.docChanged || u.selectionSet) this.schedule(LIGHTBULB_DELAY_MS, true);
      else if (diagnostics && !this.pausing) this.schedule(0);
    }
    schedule(ms: number, pausing = false) {
      this.pausing = pausing;
      this.timer.ask(ms);
    }
    async compute() {
      const view = this.view;
      const lc = contextOfView(view);
      const ticket = ++this.asked;
      const state = view.state;
      if (!lc || !lc.ready || !state.facet(intentionBulbShown)) return this.show(null);
      const actions = await serverActions(lc, view, undefined, selectionRange(view), "lightbulb").catch(orAbsent([]));
      // A newer question, a changed view or a closed editor drops the answer.
      if (this.closed || ticket !== this.asked || view.state.doc !== state.doc) return;
      if (!view.state.selection.main.eq(state.selection.main)) return;
      const worth = actionRows(actions, false).some((r) => !r.disabled && WORTH.has(r.kind));
      const line = view.state.doc.lineAt(view.state.selection.main.head);
      this.show(worth ? { line: line.from, error: errorOnLine(view, line) } : null);
    }
    show(value: { line: number; error: boolean } | null) {
      const now = this.view.state.field(bulbField, false);
      if (this.closed || now === undefined) return;
      if (now?.line === value?.line && now?.error === value?.error) return;
      this.view.dispatch({ effects: setBulb.of(value) });
    }
    destroy() {
      this.closed = true;
      this.timer.cancel();
    }
  },
);

const theme = EditorView.baseTheme({
  // The gutters hold their flex display as important.
  "&.cm-tk-noBulb .cm-lightbulb-gutter": { display: "none !important" },
  ".cm-lightbulb-gutter .cm-gutterElement": { padding: "0 1px" },
  ".cm-lightbulb": {
    border: "none",
    background: "none",
    padding: "0",
    cursor: "pointer",
    fontSize: "0.8em",
    lineHeight: "inherit",
    filter: "grayscale(0.2)",
  },
  ".cm-lightbulb-error": { filter: "hue-rotate(-50deg) saturate(3)" },
});

export const lightbulb = () => [
  bulbField,
  worker,
  theme,
  EditorView.editorAttributes.compute([intentionBulbShown], (s): Record<string, string> =>
    s.facet(intentionBulbShown) ? {} : { class: "cm-tk-noBulb" },
  ),
  gutter({
    class: "cm-lightbulb-gutter",
    markers: (view) => {
      const bulb = view.state.field(bulbField, false);
      if (!bulb || bulb.line > view.state.doc.length || !view.state.facet(intentionBulbShown)) return RangeSet.empty;
      return RangeSet.of([new Bulb(bulb.error).range(bulb.line)]);
    },
    initialSpacer: () => spacer,
  }),
];
