// The worktrees manager and the New Worktree dialog.
export { WorktreesView } from "./WorktreesView";
export { WORKTREES_TAB } from "./store";
