// What the local history puts in the workbench: the Local History window and the actions that open
// it for the editor's file or put a label.
import { registerToolWindow, storeVisibility } from "../../floor/toolWindows";
import { text } from "../../i18n";
import { setEditorHandlers } from "../../vcs/actions/handlers";
import { activeEditor } from "../service";
import { HistoryWindow, historyShown, openLocalHistory } from "./HistoryWindow";

registerToolWindow({
  id: "editor.localHistory",
  anchor: "bottom",
  order: 40,
  title: () => text("editor.history.title"),
  stripe: "onUse",
  visibility: storeVisibility(
    historyShown,
    (v) => v,
    (_, on) => on,
  ),
  View: HistoryWindow,
});

// The focused editor's file, as its root names it.
function editorTarget() {
  const a = activeEditor.get();
  if (!a || a.ctx.virtual) return null;
  const root = a.ctx.root.replace(/[\\/]+$/, "");
  const path = a.ctx.path.startsWith(`${root}/`) ? a.ctx.path.slice(root.length + 1) : a.ctx.path;
  return { threadId: a.ctx.threadId, root: a.ctx.root, path, kind: "file" as const, recent: false };
}

setEditorHandlers({
  "vcs.localHistory": {
    run: () => {
      const t = editorTarget();
      if (t) openLocalHistory(t);
    },
    also: () => editorTarget() !== null,
  },
  "vcs.putLabel": {
    run: () => {
      const t = editorTarget();
      if (t) openLocalHistory(t, true);
    },
    also: () => editorTarget() !== null,
  },
});
