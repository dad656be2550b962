// The commit panel: message, options, checks and the commit buttons, under the changes view.
export function CommitPanel() {
  return null;
}
