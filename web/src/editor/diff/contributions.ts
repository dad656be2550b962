// What the change markers, inline blame and conflict resolution put in the workbench: their editor
// extensions, the merge viewer, Compare Directories, and the version-control actions over the editor.
import { RangeSetBuilder, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { runAction } from "../../floor/actions";
import { lazyDialog, registerDialog } from "../../floor/dialogs";
import { lazyView } from "../../floor/lazyView";
import { registerEditorMenuEntry } from "../../floor/editorMenus";
import { menuItem, registerMenuItems } from "../../floor/menus";
import { notifyWindow, showFailure } from "../../floor/notifications";
import { text } from "../../i18n";
import { actionTargets } from "../../vcs/actions/context";
import { setEditorHandlers, type ActionHandler } from "../../vcs/actions/handlers";
import { setConflictTools } from "../../vcs/diff/conflictTools";
import { setUnsavedTexts } from "../../vcs/diff/sources";
import { managersOf } from "../manager";
import { fileOf } from "../lsp/context";
import { vcsState } from "../../vcs/state";
import { activeEditor, registerEditorContribution } from "../service";
import { registerViewer } from "../viewers";
import { inlineBlame, toggleBlame } from "./blame";
import {
  carryNoStart,
  conflictRegions,
  hasMarkerLine,
  neighbourRegion,
  regionAt,
  resolvedText,
  type Resolution,
} from "./conflicts";
import { changeMarkers, stepChange } from "./markers";
import { compareDirectoriesShown, openCompareDirectories } from "./compareOpen";
import { acceptFiles, openMerge, wantsMerge } from "./merges";
// The blame annotations' rules, and the comparison dialogs', are in the diff view's sheet.
import "../../vcs/diff/diff.css";
import "./diff.css";

// A diff against a revision shows an edited file as its editor holds it, saved or not.
setUnsavedTexts((threadId, path) => {
  for (const manager of managersOf(threadId))
    for (const model of manager.dirtyModels())
      if (fileOf({ root: manager.root, path: model.path }).absolute === path) return model.text().toString();
  return null;
});

const tint = (cls: string) => Decoration.line({ class: cls });
const TINTS = {
  marker: tint("tk-conflict-marker"),
  ours: tint("tk-conflict-ours"),
  base: tint("tk-conflict-base"),
  theirs: tint("tk-conflict-theirs"),
};

function conflictTints(view: EditorView): DecorationSet {
  const doc = view.state.doc;
  const b = new RangeSetBuilder<Decoration>();
  for (const r of conflictRegions(doc))
    for (let n = r.startLine; n <= r.endLine; n++) {
      const kind =
        n === r.startLine || n === r.sepLine || n === r.endLine || n === r.baseLine
          ? "marker"
          : n < (r.baseLine ?? r.sepLine)
            ? "ours"
            : n < r.sepLine
              ? "base"
              : "theirs";
      b.add(doc.line(n).from, doc.line(n).from, TINTS[kind]);
    }
  return b.finish();
}

// Whether a change can alter the regions: it meets a tinted line, or the lines it touched held or
// now hold a marker. Other edits only move the tints, so typing never scans the whole text.
function touchesConflicts(u: ViewUpdate, tints: DecorationSet): boolean {
  let touches = false;
  const before = u.startState.doc;
  const after = u.state.doc;
  u.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    if (touches) return;
    const a0 = before.lineAt(fromA);
    const a1 = before.lineAt(toA);
    tints.between(a0.from, a1.to, () => {
      touches = true;
      return false;
    });
    touches ||=
      hasMarkerLine(before, a0.number, a1.number) ||
      hasMarkerLine(after, after.lineAt(fromB).number, after.lineAt(toB).number);
  });
  return touches;
}

// Conflict regions tinted, as long as the text holds a marker at all.
const conflictHighlight = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = conflictTints(view);
    }
    update(u: ViewUpdate) {
      if (!u.docChanged) return;
      if (touchesConflicts(u, this.decorations)) {
        this.decorations = conflictTints(u.view);
        return;
      }
      this.decorations = this.decorations.map(u.changes);
      carryNoStart(u.startState.doc, u.state.doc);
    }
  },
  { decorations: (v) => v.decorations },
);

function showDiffOf(view: EditorView): void {
  view.focus();
  runAction("vcs.showDiff", "menu");
}

registerEditorContribution({
  id: "vcs.markers",
  order: 60,
  extensions: (ctx): Extension => {
    if (ctx.virtual) return [];
    const markers = ctx.large ? [] : changeMarkers(ctx, { showDiff: showDiffOf, readOnly: () => ctx.readOnly });
    return [markers, inlineBlame(ctx), conflictHighlight];
  },
});

// The merge view and Compare Directories come with their first showing.
registerViewer({
  id: "merge",
  matches: (path) => wantsMerge(path),
  priority: 40,
  document: true,
  View: lazyView(() => import("./MergeViewer").then((m) => m.MergeViewer)),
});
registerDialog({
  id: "editor.compareDirectories",
  order: 63,
  View: lazyDialog(
    compareDirectoriesShown,
    (folders) => folders !== null,
    () => import("./CompareDirectories").then((m) => m.CompareDirectoriesDialog),
  ),
});
// Two folders from the picker until the project tree's selection can name them.
registerMenuItems({
  menu: "view",
  slot: "windows",
  order: 45,
  items: () => [
    menuItem(
      "view.compareDirectories",
      text("editor.compare.open"),
      () => void runAction("diff.compareDirectories", "menu"),
    ),
  ],
});

const view = () => activeEditor.get()?.view ?? null;
const writable = () => {
  const a = activeEditor.get();
  return a !== null && !a.ctx.readOnly;
};

// The sides of a rebase are the other way round: "ours" is the branch being rebased onto.
function inRebase(): boolean {
  const s = vcsState.get();
  return s.repo !== null && s.operations[s.repo] === "rebase";
}

function acceptAtCaret(how: Resolution): void {
  const v = view();
  if (!v) return;
  const doc = v.state.doc;
  const r = regionAt(conflictRegions(doc), doc, v.state.selection.main.head);
  if (!r) {
    notifyWindow({ level: "info", title: text("editor.vcs.merge.notInConflict") });
    return;
  }
  const side: Resolution = inRebase() && how !== "both" ? (how === "ours" ? "theirs" : "ours") : how;
  v.dispatch({ changes: { from: r.from, to: r.to, insert: resolvedText(r, side, doc) }, userEvent: "input.merge" });
}

function stepConflict(forward: boolean): void {
  const v = view();
  if (!v) return;
  const doc = v.state.doc;
  const r = neighbourRegion(conflictRegions(doc), doc, v.state.selection.main.head, forward);
  if (r) v.dispatch({ selection: { anchor: r.from }, effects: EditorView.scrollIntoView(r.from, { y: "center" }) });
}

const onView = (run: (v: EditorView) => void, also: () => boolean = () => view() !== null): ActionHandler => ({
  run: () => {
    const v = view();
    if (v) run(v);
  },
  also,
});

setEditorHandlers({
  "vcs.annotate": onView((v) => void toggleBlame(v)),
  "vcs.nextChange": onView((v) => void stepChange(v, true)),
  "vcs.prevChange": onView((v) => void stepChange(v, false)),
  "vcs.acceptYours": { run: () => acceptAtCaret("ours"), also: writable },
  "vcs.acceptTheirs": { run: () => acceptAtCaret("theirs"), also: writable },
  "vcs.acceptBoth": { run: () => acceptAtCaret("both"), also: writable },
  "vcs.nextConflict": onView(() => stepConflict(true)),
  "vcs.prevConflict": onView(() => stepConflict(false)),
  "diff.compareDirectories": {
    run: () => openCompareDirectories((actionTargets() ?? []).filter((t) => t.folder).map((t) => t.path)),
  },
});

setConflictTools({
  accept: (paths, side) => acceptFiles(paths, side).catch((e) => showFailure(e)),
  merge: (path) => {
    if (!openMerge(path)) notifyWindow({ level: "info", title: text("editor.vcs.merge.notAvailable") });
  },
});

// The gutter's menu offers the blame annotations, as its right click in other editors does.
registerEditorMenuEntry("gutter", { id: "vcs.annotate", order: 50, actions: ["vcs.annotate"] });
