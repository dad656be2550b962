// What the threads area puts in the workbench: File › Orphan Worktrees, File › Thread, and Run › Reset
// Working Tree, with their dialogs.
import { registerDialog } from "../floor/dialogs";
import { registerMenuItems } from "../floor/menus";
import { projectsState } from "../projects/store";
import { openThreadDialog } from "./dialogs";
import { orphanItems, resetItems, threadItems } from "./menus";
import { OrphanWorktreesDialog, orphansDialogOpen } from "./OrphanWorktreesDialog";
import { effectiveRoots, resetAvailability } from "./reset";
import { ResetWorktreeDialog, resettingWorktree } from "./ResetWorktreeDialog";
import { threadsState } from "./store";

// The focused thread with its effective roots, and whether its working tree can be reset.
function resetStateNow() {
  const { list, active } = threadsState.get();
  const thread = list.find((t) => t.id === active) ?? null;
  const developments = projectsState.get().listed.flatMap((p) => p.developments ?? []);
  return { thread, availability: resetAvailability(thread, thread ? effectiveRoots(thread, developments) : []) };
}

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

registerMenuItems({
  menu: "run",
  slot: "reset",
  order: 10,
  watch: [threadsState, projectsState],
  items: () => {
    const { thread, availability } = resetStateNow();
    return resetItems(threadsState.get().active, availability.ok ? null : availability.reason, {
      resetWorktree: () => {
        if (thread && availability.ok) resettingWorktree.set({ thread, worktree: availability.worktree });
      },
    });
  },
});

registerDialog({ id: "threads.orphans", order: 20, View: OrphanWorktreesDialog });
registerDialog({ id: "threads.reset", order: 30, View: ResetWorktreeDialog });
