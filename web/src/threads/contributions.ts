// What the threads area puts in the workbench: File › Orphan Worktrees and File › Thread, with their
// dialogs, and the reset dialog that Run › Reset Working Tree opens (the engine runs offer it: they know
// what of the thread runs).
import { lazyDialog, registerDialog } from "../floor/dialogs";
import { registerMenuItems } from "../floor/menus";
import { projectsState } from "../projects/store";
import { openThreadDialog, orphansDialogOpen } from "./dialogs";
import { orphanItems, threadItems } from "./menus";
import { ResetWorktreeDialog } from "./ResetWorktreeDialog";
import { threadsState } from "./store";

registerMenuItems({
  menu: "file",
  slot: "projects",
  order: 10,
  watch: [projectsState],
  items: () => orphanItems(projectsState.get().listed.length, { orphanWorktrees: () => orphansDialogOpen.set(true) }),
});

registerMenuItems({
  menu: "file",
  slot: "thread",
  order: 10,
  watch: [threadsState],
  items: () =>
    // Unreadable records are shown in the Threads dialog too.
    threadItems(threadsState.get().list.length + (threadsState.get().problems?.length ?? 0), {
      newThread: () => openThreadDialog({ kind: "newThread" }),
      manageThreads: () => openThreadDialog({ kind: "manage" }),
    }),
});

registerDialog({
  id: "threads.orphans",
  order: 20,
  View: lazyDialog(
    orphansDialogOpen,
    (open) => open,
    () => import("./OrphanWorktreesDialog").then((m) => m.OrphanWorktreesDialog),
  ),
});
registerDialog({ id: "threads.reset", order: 30, View: ResetWorktreeDialog });
