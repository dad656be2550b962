// The branch menus of the popup and of the log's branches pane: the current branch, another local
// branch, a remote branch, a tag, and a branch common to several repositories.
import type { MenuEntry } from "../../components";
import { text } from "../../i18n";
import type { BranchRecord } from "../api";
import { openBranchTab } from "../log/logStore";
import { openPushDialog, pullFrom } from "../remote";
import { vcsState } from "../state";
import {
  branchDialog,
  checkout,
  checkoutAndRebase,
  checkoutInAll,
  checkoutRemote,
  headOf,
  inEach,
  mergeBranch,
  openNewBranch,
  rebaseOnto,
  removeBranch,
  shortName,
  updateBranch,
} from "./ops";
import { isFavorite, readFavorites, toggleFavorites } from "./prefs";
import { vcsDeleteBranch, vcsMerge, vcsRebase } from "./api";

export type BranchTarget =
  | { kind: "branch"; repo: string; branch: BranchRecord; all: readonly BranchRecord[] }
  | { kind: "tag"; repo: string; name: string }
  | { kind: "common"; repos: string[]; name: string; remote: boolean };

function favoriteEntry(branch: BranchRecord, all: readonly BranchRecord[]): MenuEntry {
  const root = vcsState.get().root;
  const on = isFavorite(readFavorites(root), branch);
  return {
    label: text(on ? "vcs.branch.removeFavorite" : "vcs.branch.addFavorite"),
    action: () => toggleFavorites(root, all, [branch.name]),
  };
}

function compareEntries(repo: string, name: string, current: string | null, tag: boolean): MenuEntry[] {
  return [
    {
      label: tag
        ? text("vcs.branch.compareWithCurrent")
        : text("vcs.branch.compareWith", { current: current ?? "HEAD" }),
      action: () => branchDialog.set({ kind: "compare", repo, branch: name, current: current ?? "HEAD" }),
    },
    {
      label: text("vcs.branch.diffWithWorkingTree"),
      action: () => branchDialog.set({ kind: "comparison", source: { kind: "worktree", repo, rev: name } }),
    },
  ];
}

export function branchMenu(target: BranchTarget): MenuEntry[] {
  if (target.kind === "common") return commonMenu(target.repos, target.name, target.remote);
  if (target.kind === "tag") {
    const { repo, name } = target;
    return [
      { label: text("vcs.branch.checkoutEntry"), action: () => void checkout(repo, name, "tag") },
      {
        label: text("vcs.branch.newFrom", { name }),
        action: () => openNewBranch({ repos: [repo], start: name, from: name }),
      },
      ...compareEntries(repo, name, headOf(repo), true),
      { label: text("vcs.branch.showHistory"), action: () => void openBranchTab(name, repo) },
    ];
  }
  const { repo, branch, all } = target;
  const name = branch.name;
  const current = headOf(repo);
  const newFrom: MenuEntry = {
    label: text("vcs.branch.newFrom", { name }),
    action: () => openNewBranch({ repos: [repo], start: name, from: name, remote: branch.remote }),
  };
  const history: MenuEntry = { label: text("vcs.branch.showHistory"), action: () => void openBranchTab(name, repo) };
  const rename: MenuEntry = {
    label: text("vcs.branch.rename"),
    action: () => branchDialog.set({ kind: "rename", repo, name }),
  };
  const push: MenuEntry = {
    label: text("vcs.branch.push"),
    action: () => openPushDialog({ repo, branch: branch.current ? undefined : name }),
  };
  if (branch.current)
    return [
      newFrom,
      { label: text("vcs.branch.update"), action: () => void updateBranch(repo, branch) },
      push,
      rename,
      favoriteEntry(branch, all),
      history,
    ];
  const entries: MenuEntry[] = [
    {
      label: text("vcs.branch.checkoutEntry"),
      action: () => void (branch.remote ? checkoutRemote(repo, name) : checkout(repo, name)),
    },
    newFrom,
  ];
  if (current)
    entries.push({
      label: text("vcs.branch.checkoutAndRebase", { current }),
      action: () => void checkoutAndRebase(repo, name, current),
    });
  entries.push(...compareEntries(repo, name, current, false), history);
  if (current)
    entries.push(
      { label: text("vcs.branch.rebaseOnto", { current, name }), action: () => void rebaseOnto(repo, name, current) },
      { label: text("vcs.branch.mergeInto", { current, name }), action: () => void mergeBranch(repo, name, current) },
    );
  if (branch.remote) {
    if (current) {
      const remote = name.slice(0, name.indexOf("/"));
      entries.push(
        {
          label: text("vcs.branch.pullRebase", { current }),
          action: () => void pullFrom(repo, remote, shortName(name), true),
        },
        {
          label: text("vcs.branch.pullMerge", { current }),
          action: () => void pullFrom(repo, remote, shortName(name), false),
        },
      );
    }
  } else {
    entries.push(
      { label: text("vcs.branch.update"), disabled: !branch.upstream, action: () => void updateBranch(repo, branch) },
      push,
      rename,
    );
  }
  entries.push(favoriteEntry(branch, all), {
    label: text("vcs.branch.delete"),
    danger: true,
    action: () => removeBranch(repo, branch),
  });
  return entries;
}

function commonMenu(repos: string[], name: string, remote: boolean): MenuEntry[] {
  const entries: MenuEntry[] = [
    {
      label: text("vcs.branch.newFrom", { name }),
      action: () => openNewBranch({ repos, start: name, from: name, remote }),
    },
    {
      label: text("vcs.branch.checkoutEntry"),
      action: () => void checkoutInAll(repos, name, remote ? "remote" : "branch"),
    },
    {
      label: text("vcs.branch.rebaseCurrentOnto", { name }),
      action: () => void inEach(repos, text("vcs.branch.rebaseIn", { name }), (repo) => vcsRebase(repo, name)),
    },
    {
      label: text("vcs.branch.mergeIntoCurrent", { name }),
      action: () => void inEach(repos, text("vcs.branch.mergeIn", { name }), (repo) => vcsMerge(repo, name)),
    },
  ];
  if (!remote)
    entries.push({
      label: text("vcs.branch.delete"),
      danger: true,
      action: () => branchDialog.set({ kind: "deleteInAll", repos, name }),
    });
  return entries;
}

export function deleteInAll(repos: string[], name: string): Promise<boolean> {
  return inEach(repos, text("vcs.branch.deleteIn", { name }), (repo) => vcsDeleteBranch(repo, name));
}
