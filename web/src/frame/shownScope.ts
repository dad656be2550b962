// The window's views are about the shown thread and its worktrees: the frame says which, for every
// view and the status bar to read (floor/viewScope.ts).
import { showScope } from "../floor/viewScope";
import { threadsState } from "../threads/store";

export function followShownThread(): () => void {
  const take = () => {
    const { active, list } = threadsState.get();
    const roots = list.find((t) => t.id === active)?.roots ?? [];
    showScope(
      active,
      roots.map((r) => r.worktree).filter((w): w is string => !!w),
    );
  };
  take();
  return threadsState.subscribe(take);
}
