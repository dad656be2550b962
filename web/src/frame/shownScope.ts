// The window's views are about the shown thread and its worktrees, or, while the window shows its
// project's own folder, about that folder alone (a thread that lends its editor to the folder's files
// does not make them its own): the frame says which, for every view and the status bar to read
// (floor/viewScope.ts).
import { showScope } from "../floor/viewScope";
import { projectScope, shownProjectFolder, threadsState } from "../threads/store";

export function followShownThread(): () => void {
  const take = () => {
    if (projectScope.get()) {
      const folder = shownProjectFolder.get();
      showScope(null, folder ? [folder] : []);
      return;
    }
    const { active, list } = threadsState.get();
    const roots = list.find((t) => t.id === active)?.roots ?? [];
    showScope(
      active,
      roots.map((r) => r.worktree).filter((w): w is string => !!w),
    );
  };
  take();
  const offs = [threadsState, projectScope, shownProjectFolder].map((store) => store.subscribe(take));
  return () => offs.forEach((off) => off());
}
