// Titles of the actions over the log's branches pane.
export default (): Record<string, string> => ({
  "vcs.action.log.branches.toggleFavorite": "Mark/Unmark As Favorite",
  "vcs.action.log.branches.new": "New Branch…",
  "vcs.action.log.branches.update": "Update Selected",
  "vcs.action.log.branches.delete": "Delete Branch",
});
