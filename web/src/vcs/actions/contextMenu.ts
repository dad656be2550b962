// The "Git" submenu of a context menu over files and folders (the project tree's selection, or an
// editor's file). Pure: the host says what is selected and runs the chosen action on those paths.
import type { MenuItem } from "../../floor/menus";
import { text } from "../../i18n";

/** @testOnly */
export interface SelectedItem {
  path: string;
  folder: boolean;
  // The folder is a repository's root.
  repoRoot: boolean;
  // Inside one of the window's repositories.
  inRepository: boolean;
}

interface GitContextSelection {
  items: readonly SelectedItem[];
  // The menu of an editor's file rather than of the tree.
  editor?: boolean;
}

type RunOnPaths = (actionId: string, paths: readonly string[]) => void;

type Entry = readonly [actionId: string, labelKey: string];

const SHARED_TAIL: readonly Entry[] = [
  ["vcs.showHistory", "vcs.gitMenu.showHistory"],
  ["vcs.rollback", "vcs.gitMenu.rollback"],
  ["vcs.push", "vcs.gitMenu.push"],
  ["vcs.update", "vcs.gitMenu.pull"],
  ["vcs.fetch", "vcs.gitMenu.fetch"],
];

// The submenu, or null when it is not shown (version control is there but a selected item lies
// outside every repository, or nothing is selected).
export function gitContextMenu(selection: GitContextSelection, available: boolean, run: RunOnPaths): MenuItem | null {
  const title = text("vcs.gitMenu.title");
  if (!available) {
    return {
      kind: "item",
      id: "git.context",
      label: title,
      disabled: false,
      items: [
        { kind: "item", id: "git.context.noRepository", label: text("vcs.gitMenu.noRepository"), disabled: true },
      ],
    };
  }
  const { items } = selection;
  if (items.length === 0 || items.some((i) => !i.inRepository)) return null;
  const paths = items.map((i) => i.path);
  const entry = ([id, key]: Entry): MenuItem => ({
    kind: "item",
    id: `git.context.${id}`,
    label: text(key),
    disabled: false,
    run: () => run(id, paths),
  });
  const oneFile = items.length === 1 && !items[0].folder;
  const oneFolder = items.length === 1 && items[0].folder;
  const commit = entry(["vcs.commit", oneFile ? "vcs.gitMenu.commitFile" : "vcs.gitMenu.commit"]);
  if (selection.editor) {
    return {
      kind: "item",
      id: "git.context",
      label: title,
      disabled: false,
      items: [
        entry(["vcs.commit", "vcs.gitMenu.commitFile"]),
        entry(["vcs.addToVcs", "vcs.gitMenu.add"]),
        entry(["vcs.annotate", "vcs.gitMenu.annotate"]),
        entry(["vcs.showDiff", "vcs.gitMenu.showDiff"]),
        entry(["vcs.compareWithBranch", "vcs.gitMenu.compareWithBranch"]),
        ...SHARED_TAIL.map(entry),
        entry(["vcs.branches", "vcs.gitMenu.branches"]),
      ],
    };
  }
  const out: MenuItem[] = [commit, entry(["vcs.addToVcs", "vcs.gitMenu.add"])];
  if (!items.some((i) => i.repoRoot)) {
    out.push({
      kind: "item",
      id: "git.context.ignore",
      label: text("vcs.gitMenu.ignore"),
      disabled: false,
      items: [
        entry(["vcs.ignoreShared", "vcs.gitMenu.ignoreShared"]),
        entry(["vcs.ignoreLocal", "vcs.gitMenu.ignoreLocal"]),
      ],
    });
  }
  if (oneFile) out.push(entry(["vcs.annotate", "vcs.gitMenu.annotate"]));
  out.push(
    entry(["vcs.showDiff", "vcs.gitMenu.showDiff"]),
    entry(["vcs.compareWithBranch", "vcs.gitMenu.compareWithBranch"]),
  );
  if (oneFolder) out.push(entry(["vcs.compareDirectory", "vcs.gitMenu.compareDirectory"]));
  out.push(
    ...SHARED_TAIL.map(entry),
    ...(
      [
        ["vcs.merge", "vcs.gitMenu.merge"],
        ["vcs.rebase", "vcs.gitMenu.rebase"],
        ["vcs.branches", "vcs.gitMenu.branches"],
        ["vcs.newBranch", "vcs.gitMenu.newBranch"],
        ["vcs.newTag", "vcs.gitMenu.newTag"],
        ["vcs.resetHead", "vcs.gitMenu.resetHead"],
        ["vcs.stash", "vcs.gitMenu.stash"],
        ["vcs.unstash", "vcs.gitMenu.unstash"],
      ] as const
    ).map(entry),
  );
  return { kind: "item", id: "git.context", label: title, disabled: false, items: out };
}
