// Two files of the worktrees compared side by side in a diff tab of the Git window.
import { text } from "../../i18n";
import { openDiffTab } from "../state";
import { relativeTo, rootOf } from "./sources";

const baseName = (path: string) => path.slice(path.replace(/\/+$/, "").lastIndexOf("/") + 1);

// The label of a side: its path in its repository, else the whole path.
export function fileLabel(path: string): string {
  const root = rootOf(path, null);
  return root ? relativeTo(root, path) : path;
}

export function compareFiles(left: string, right: string): string {
  return openDiffTab({
    path: right,
    repo: null,
    rev: null,
    staged: false,
    title: text("vcs.diff.twoFiles", { left: baseName(left), right: baseName(right) }),
    files: { left, right },
  });
}
