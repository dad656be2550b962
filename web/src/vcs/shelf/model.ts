// The rules of the stash and shelf views that do not touch the page: how a stash is shown, which
// files are shelved, what a patch file is called, and what a result notice says.
import { text } from "../../i18n";
import { plural, recordsUnder } from "../changes/actions";
import { fileKey, listOf, type ChangelistState } from "../changes/changelists";
import { statusGroup, type StatusRecord } from "../state";
import type { ApplyResult, PreviewFile } from "./api";

export const stashRef = (index: number) => `stash@{${index}}`;

interface StashDisplay {
  text: string;
  // The branch the stash was made on, when its message names one.
  branch: string | null;
}

const STASH_PREFIX = /^(?:WIP on|On) ([^\s:]+):(.*)$/s;

// "WIP on main: 1a2b3c fix" shows "1a2b3c fix" with the detail "main".
export function stashDisplay(message: string): StashDisplay {
  const m = STASH_PREFIX.exec(message);
  if (!m) return { text: message, branch: null };
  const rest = m[2].trim();
  return { text: rest || message, branch: m[1] };
}

function repoName(repo: string): string {
  const parts = repo.replace(/\\/g, "/").replace(/\/+$/, "").split("/");
  return parts[parts.length - 1] || repo;
}

// The reference and the message; with several repositories the repository's name first.
export function stashTooltip(index: number, message: string, repo: string | null): string {
  const own = `${stashRef(index)}: ${message}`;
  return repo ? `${repoName(repo)} · ${own}` : own;
}

// What an unstash sends: a new branch always pops and reinstates the index.
export function unstashRequest(
  pop: boolean,
  reinstateIndex: boolean,
  branch: string,
): { pop: boolean; reinstateIndex: boolean; branch?: string } {
  const name = branch.trim();
  if (name) return { pop: true, reinstateIndex: true, branch: name };
  return { pop, reinstateIndex };
}

const PATCH_NAME_LIMIT = 60;

// Every run of characters other than letters, digits, ".", "_" and "-" becomes one "_"; none at
// either end; at most 60 characters; "changes" when nothing is left.
export function suggestedPatchName(base: string): string {
  const cut = base
    .replace(/[^\p{L}\p{N}._-]+/gu, "_")
    .replace(/^_+|_+$/g, "")
    .slice(0, PATCH_NAME_LIMIT);
  return `${cut || "changes"}.patch`;
}

type PatchNameSource =
  | { from: "commits"; summaries: readonly string[] }
  | { from: "shelf"; name: string }
  | { from: "changes"; changelist: string };

export function patchNameBase(source: PatchNameSource): string {
  if (source.from === "commits") {
    return source.summaries.length === 1
      ? source.summaries[0]
      : text("vcs.patch.commitsCount", { n: source.summaries.length });
  }
  if (source.from === "shelf") return source.name;
  return source.changelist;
}

// Shelve candidates: the given paths' changed (and unversioned) files, folders taking the files
// under them; without paths the changes of the active changelist.
export function shelveCandidates(
  status: readonly StatusRecord[],
  paths: readonly string[] | undefined,
  lists: ChangelistState,
  root: string | null,
): StatusRecord[] {
  if (paths && paths.length > 0) {
    const wanted = status.filter((r) => {
      const g = statusGroup(r);
      return g === "changes" || g === "unversioned";
    });
    return recordsUnder(wanted, paths);
  }
  return status.filter((r) => statusGroup(r) === "changes" && listOf(lists, fileKey(r, root)) === lists.active);
}

// The records of the changes group for a patch: the selection's, else the active changelist's.
export function patchCandidates(
  status: readonly StatusRecord[],
  paths: readonly string[] | undefined,
  lists: ChangelistState,
  root: string | null,
): StatusRecord[] {
  const changes = status.filter((r) => statusGroup(r) === "changes");
  if (paths && paths.length > 0) return recordsUnder(changes, paths);
  return changes.filter((r) => listOf(lists, fileKey(r, root)) === lists.active);
}

export function shelfDefaultName(lists: ChangelistState): string {
  if (lists.lists.length > 1) {
    const active = lists.lists.find((l) => l.id === lists.active);
    if (active) return active.name;
  }
  return text("vcs.shelf.defaultName");
}

// The files that will be merged rather than applied; zero shows no hint.
export function mergeCount(files: readonly PreviewFile[]): number {
  return files.filter((f) => !f.applies).length;
}

interface ResultNotice {
  level: "info" | "warning";
  title: string;
  body?: string;
}

const FIRST_NAMES = 3;

// After an unshelve or an applied patch; conflicts left in the repository count as conflicts.
export function resultNotice(what: string, result: ApplyResult, repoConflicts: readonly string[] = []): ResultNotice {
  const conflicts = result.conflicts.length > 0 ? result.conflicts : repoConflicts;
  if (conflicts.length > 0) {
    const shown = conflicts.slice(0, FIRST_NAMES).join(", ") + (conflicts.length > FIRST_NAMES ? ", …" : "");
    return {
      level: "warning",
      title: plural("vcs.shelf.conflictsOne", "vcs.shelf.conflictsMany", conflicts.length, { what }),
      body: shown,
    };
  }
  const n = result.applied.length;
  return { level: "info", title: plural("vcs.shelf.changedOne", "vcs.shelf.changedMany", n, { what }) };
}

// A path relative to a repository as the key of a changelist, which is relative to the first root.
export function joinRepoPath(repo: string, rel: string): string {
  return `${repo.replace(/\\/g, "/").replace(/\/+$/, "")}/${rel}`;
}

// Added and removed line counts of one file's patch text.
export function lineCounts(patch: string): { added: number; removed: number } {
  let added = 0;
  let removed = 0;
  for (const line of patch.split("\n")) {
    if (line.startsWith("+++") || line.startsWith("---")) continue;
    if (line.startsWith("+")) added++;
    else if (line.startsWith("-")) removed++;
  }
  return { added, removed };
}

// The back end reads a shelf's diff in its repository, which must be one of the window's (a shelf
// without one is read in the current repository).
export function diffReadable(entry: { repo?: string | null }, roots: readonly string[]): boolean {
  return typeof entry.repo !== "string" || roots.includes(entry.repo);
}
