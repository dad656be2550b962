// The worktrees manager and the New Worktree dialog.
export { WorktreesDialogHost, WorktreesView } from "./WorktreesView";
export { NewWorktreeHost } from "./NewWorktreeDialog";
export {
  closeNewWorktree,
  closeWorktreesDialog,
  openNewWorktree,
  openWorktreesDialog,
  showWorktrees,
  WORKTREES_TAB,
} from "./store";
