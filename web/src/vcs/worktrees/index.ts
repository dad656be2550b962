// The worktrees manager and the New Worktree dialog.
export { WorktreesView } from "./WorktreesView";
export { NewWorktreeHost } from "./NewWorktreeDialog";
export { closeNewWorktree, openNewWorktree, showWorktrees, WORKTREES_TAB } from "./store";
