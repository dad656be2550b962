// The threads area's menu entries: File › Orphan Worktrees, File › Thread, and Run › Reset Working
// Tree for the focused thread.
import { actionShortcut } from "../floor/actions";
import { menuItem, submenu, type MenuItem } from "../floor/menus";
import { text } from "../i18n";

export function orphanItems(listedProjects: number, h: { orphanWorktrees?: () => void }): MenuItem[] {
  return [
    listedProjects > 0
      ? menuItem("file.orphanWorktrees", text("menu.file.orphanWorktrees"), h.orphanWorktrees)
      : menuItem(
          "file.orphanWorktrees",
          `${text("menu.file.orphanWorktreesBlocked")} (${text("orphans.whyNoProject")})`,
          undefined,
          {
            disabled: true,
          },
        ),
  ];
}

export function threadItems(threads: number, h: { newThread?: () => void; manageThreads?: () => void }): MenuItem[] {
  return [
    submenu("thread", text("menu.thread"), [
      menuItem("thread.new", text("menu.thread.new"), h.newThread, { shortcut: actionShortcut("new-thread") }),
      menuItem("thread.manage", text("menu.thread.manage"), h.manageThreads, { disabled: threads === 0 }),
    ]),
  ];
}

// `resetBlocked`: why the focused thread's working tree cannot be reset (a catalog key), or null.
export function resetItems(
  activeThread: string | null,
  resetBlocked: string | null | undefined,
  h: { resetWorktree?: () => void },
): MenuItem[] {
  const noThread = activeThread === null;
  return [
    noThread || resetBlocked
      ? menuItem(
          "run.reset",
          text("menu.run.resetBlocked", { reason: noThread ? text("reset.whyNoThread") : text(resetBlocked!) }),
          undefined,
          {
            disabled: true,
          },
        )
      : menuItem("run.reset", text("menu.run.reset"), h.resetWorktree),
  ];
}

// An entry for the focused thread, disabled without one.
export function focusedThreadItem(
  activeThread: string | null,
  id: string,
  label: string,
  run: (threadId: string) => void,
): MenuItem {
  return menuItem(id, label, () => activeThread && run(activeThread), { disabled: activeThread === null });
}
