// What the local history puts in the workbench: the Local History window and the actions that open
// it for the editor's file or put a label.
import { registerAction } from "../../floor/actions";
import { lazyView } from "../../floor/lazyView";
import { registerToolWindow, storeVisibility } from "../../floor/toolWindows";
import { text } from "../../i18n";
import { setEditorHandlers } from "../../vcs/actions/handlers";
import { activeThreadId, threadRoots } from "../area";
import { activeEditor } from "../service";
import { historyShown, openLocalHistory } from "./store";

// The window (and the diff view it compares in) comes with its first showing.
const HistoryWindow = lazyView(() => import("./HistoryWindow").then((m) => m.HistoryWindow));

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

// The recent changes: the versions of every file of the thread's first root, with its labels.
function recentTarget() {
  const threadId = activeThreadId();
  const root = threadId ? threadRoots(threadId)[0] : undefined;
  return threadId && root ? { threadId, root, path: "", kind: "folder" as const, recent: true } : null;
}

registerAction({
  id: "vcs.recentChanges",
  get title() {
    return text("editor.history.recentChanges");
  },
  menu: "view",
  enabled: () => recentTarget() !== null,
  run: () => {
    const t = recentTarget();
    if (t) openLocalHistory(t);
  },
});
