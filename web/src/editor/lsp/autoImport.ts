// Automatic imports, 800 ms after the user types or deletes: with `addUnambiguous`, the one import
// offered for a problem on the caret's line is applied; with `optimizeOnTheFly`, the document's
// imports are organised by the server's first enabled action for it.
import { forEachDiagnostic } from "@codemirror/lint";
import type { Extension } from "@codemirror/state";
import { ViewPlugin, type EditorView } from "@codemirror/view";
import { classifyAction } from "../refactor/edits";
import { runServerAction, serverActions } from "../refactor/serverActions";
import { positionAt, type LanguageContext } from "./context";

const PAUSE_MS = 800;

async function addUnambiguous(lc: LanguageContext, view: EditorView): Promise<boolean> {
  const state = view.state;
  const line = state.doc.lineAt(state.selection.main.head);
  const ranges: { from: number; to: number }[] = [];
  forEachDiagnostic(state, (_d, from, to) => {
    if (from <= line.to && to >= line.from) ranges.push({ from, to });
  });
  for (const r of ranges) {
    const range = { start: positionAt(state.doc, r.from), end: positionAt(state.doc, r.to) };
    const actions = await serverActions(lc, view, undefined, range, "autoImport");
    if (view.state.doc !== state.doc) return false;
    const imports = actions.filter((a) => !a.disabled && classifyAction(a) === "autoImport");
    if (imports.length === 1) {
      await runServerAction(lc, imports[0]);
      return true;
    }
  }
  return false;
}

async function optimizeImports(lc: LanguageContext, view: EditorView): Promise<void> {
  const doc = view.state.doc;
  const range = { start: positionAt(doc, 0), end: positionAt(doc, doc.length) };
  const actions = await serverActions(lc, view, ["source.organizeImports"], range, "organizeImports");
  if (view.state.doc !== doc) return;
  const first = actions.find((a) => !a.disabled);
  if (first) await runServerAction(lc, first);
}

export function automaticImports(lc: LanguageContext): Extension {
  return ViewPlugin.define((view) => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    let alive = true;
    const run = async () => {
      timer = null;
      const f = lc.features().autoImport;
      if (!alive || !lc.ready) return;
      if (f.addUnambiguous && (await addUnambiguous(lc, view))) return;
      if (alive && f.optimizeOnTheFly) await optimizeImports(lc, view);
    };
    return {
      update(u) {
        if (!u.transactions.some((tr) => tr.isUserEvent("input") || tr.isUserEvent("delete"))) return;
        const f = lc.features().autoImport;
        if (!f.addUnambiguous && !f.optimizeOnTheFly) return;
        if (timer !== null) clearTimeout(timer);
        timer = setTimeout(() => void run(), PAUSE_MS);
      },
      destroy() {
        alive = false;
        if (timer !== null) clearTimeout(timer);
      },
    };
  });
}
