// The editor's modes that live only as long as the page: the font zoom and overwrite mode of each
// editor view, and the page-wide distraction-free mode.
import { StateEffect, StateField, type Extension } from "@codemirror/state";
import { EditorView, ViewPlugin } from "@codemirror/view";
import { Store } from "../../state";
import "./modes.css";

const ZOOM_MIN = -6;
const ZOOM_MAX = 36;

const setZoom = StateEffect.define<number>();
const zoomField = StateField.define<number>({
  create: () => 0,
  update: (v, tr) => tr.effects.reduce((acc, e) => (e.is(setZoom) ? e.value : acc), v),
  // Added to the configured size the editor's style gives.
  provide: (f) =>
    EditorView.editorAttributes.from(f, (z): Record<string, string> =>
      z === 0 ? {} : { style: `font-size: calc(var(--cm-font-size, 13px) + ${z}px)`, "data-zoom": String(z) },
    ),
});

// The views open now: Reset Font Size reaches every one, distraction-free mode every one.
const liveViews = new Set<EditorView>();

export function zoomBy(view: EditorView, step: number): boolean {
  const now = view.state.field(zoomField, false) ?? 0;
  const next = Math.max(ZOOM_MIN, Math.min(ZOOM_MAX, now + step));
  if (next !== now) view.dispatch({ effects: setZoom.of(next) });
  return true;
}

export function resetZoomEverywhere(): boolean {
  for (const v of liveViews) if ((v.state.field(zoomField, false) ?? 0) !== 0) v.dispatch({ effects: setZoom.of(0) });
  return true;
}

export function openViews(): readonly EditorView[] {
  return [...liveViews];
}

const setOverwrite = StateEffect.define<boolean>();
const overwriteField = StateField.define<boolean>({
  create: () => false,
  update: (v, tr) => tr.effects.reduce((acc, e) => (e.is(setOverwrite) ? e.value : acc), v),
  provide: (f) =>
    EditorView.editorAttributes.from(f, (on): Record<string, string> => (on ? { class: "cm-tk-blockCaret" } : {})),
});

export function toggleOverwrite(view: EditorView): boolean {
  view.dispatch({ effects: setOverwrite.of(!view.state.field(overwriteField, false)) });
  return true;
}

// Typed text replaces as many following characters as it has, never past the line's end; line breaks
// insert as usual.
const overwriteInput = EditorView.inputHandler.of((view, from, to, typed) => {
  if (!view.state.field(overwriteField, false) || from !== to || typed.includes("\n") || view.state.readOnly)
    return false;
  const line = view.state.doc.lineAt(from);
  const end = Math.min(line.to, from + typed.length);
  if (end === from) return false;
  view.dispatch({
    changes: { from, to: end, insert: typed },
    selection: { anchor: from + typed.length },
    userEvent: "input.type",
    scrollIntoView: true,
  });
  return true;
});

const distractionFree = new Store(false);

const setDistractionFree = StateEffect.define<boolean>();
const distractionField = StateField.define<boolean>({
  create: () => distractionFree.get(),
  update: (v, tr) => tr.effects.reduce((acc, e) => (e.is(setDistractionFree) ? e.value : acc), v),
  provide: (f) =>
    EditorView.editorAttributes.from(f, (on): Record<string, string> => (on ? { class: "cm-tk-distractionFree" } : {})),
});

export function toggleDistractionFree(): boolean {
  const on = !distractionFree.get();
  distractionFree.set(on);
  return on;
}

distractionFree.subscribe(() => {
  const on = distractionFree.get();
  if (typeof document !== "undefined") {
    if (on) document.documentElement.setAttribute("data-distraction-free", "");
    else document.documentElement.removeAttribute("data-distraction-free");
  }
  for (const v of liveViews) v.dispatch({ effects: setDistractionFree.of(on) });
});

const tracked = ViewPlugin.define((view) => {
  liveViews.add(view);
  return { destroy: () => liveViews.delete(view) };
});

export function modeExtensions(): Extension {
  return [zoomField, overwriteField, overwriteInput, distractionField, tracked];
}
