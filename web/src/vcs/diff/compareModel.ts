// The comparison dialog's model: the answer of `vcs_compare_paths` turned into notices and a tree of
// files per repository, folders with a single sub-folder and no files folded into one row.
import { text } from "../../i18n";
import type { FileStatus } from "../state";

export interface ComparedFile {
  path: string;
  oldPath: string | null;
  kind: FileStatus;
  // Absent when the comparison does not count lines (two revisions, a revision and the work tree).
  added?: number;
  removed?: number;
}

interface RepositoryComparison {
  root: string;
  revision: string | null;
  files: ComparedFile[];
  error: string | null;
  missingRevision: boolean;
}

export interface PathsComparison {
  repositories: RepositoryComparison[];
  skippedPaths: string[];
}

export type CompareRow =
  | { kind: "repo"; root: string; name: string; depth: 0 }
  | { kind: "dir"; name: string; depth: number; key: string }
  | { kind: "file"; name: string; depth: number; key: string; root: string; file: ComparedFile };

export function baseName(path: string): string {
  const trimmed = path.replace(/\/+$/, "");
  return trimmed.slice(trimmed.lastIndexOf("/") + 1) || trimmed;
}

// The first five of a list of names, then how many more.
function fiveAndMore(names: readonly string[]): string {
  const shown = names.slice(0, 5).join(", ");
  return names.length > 5 ? text("vcs.compare.skippedMore", { names: shown, n: names.length - 5 }) : shown;
}

/** @testOnly */
export function skippedNotice(paths: readonly string[]): string | null {
  if (paths.length === 0) return null;
  return text("vcs.compare.skipped", { list: fiveAndMore(paths) });
}

// What a comparison of the user's selection compares: the selected files' and folders' names.
export function selectionLabel(paths: readonly string[]): string {
  return text("vcs.compare.selectionLabel", { paths: fiveAndMore(paths.map(baseName)) });
}

// Notices of the answer: skipped content, missing revisions, failures, or that nothing differs.
export function comparisonNotices(answer: PathsComparison, revision: string): string[] {
  const notices: string[] = [];
  const skipped = skippedNotice(answer.skippedPaths);
  if (skipped) notices.push(skipped);
  const repos = answer.repositories;
  if (repos.length > 0 && repos.every((r) => r.missingRevision)) {
    notices.push(text("vcs.compare.noRepository", { revision }));
  } else {
    for (const r of repos) {
      if (r.missingRevision) notices.push(text("vcs.compare.missingRevision", { repo: baseName(r.root), revision }));
      else if (r.error) notices.push(text("vcs.compare.failed", { repo: baseName(r.root), revision, error: r.error }));
    }
  }
  const compared = repos.filter((r) => !r.missingRevision && !r.error);
  if (compared.length > 0 && compared.every((r) => r.files.length === 0))
    notices.push(
      compared.length === 1
        ? text("vcs.compare.emptyOne", { revision })
        : text("vcs.compare.emptyOther", { revision, n: compared.length }),
    );
  return notices;
}

interface Folder {
  folders: Map<string, Folder>;
  files: ComparedFile[];
}

function folderTree(files: readonly ComparedFile[]): Folder {
  const top: Folder = { folders: new Map(), files: [] };
  for (const f of files) {
    const parts = f.path.split("/");
    let at = top;
    for (const part of parts.slice(0, -1)) {
      let next = at.folders.get(part);
      if (!next) {
        next = { folders: new Map(), files: [] };
        at.folders.set(part, next);
      }
      at = next;
    }
    at.files.push(f);
  }
  return top;
}

// Rows in display order: each repository (when there are several), then its folders and files.
export function compareRows(answer: PathsComparison): CompareRow[] {
  const rows: CompareRow[] = [];
  const several = answer.repositories.filter((r) => r.files.length > 0).length > 1;
  for (const repo of answer.repositories) {
    if (repo.files.length === 0) continue;
    if (several) rows.push({ kind: "repo", root: repo.root, name: baseName(repo.root), depth: 0 });
    const walk = (folder: Folder, depth: number, prefix: string) => {
      for (const [name, sub] of [...folder.folders].sort(([a], [b]) => a.localeCompare(b))) {
        let label = name;
        let inner = sub;
        while (inner.files.length === 0 && inner.folders.size === 1) {
          const [only, next] = [...inner.folders][0];
          label = `${label}/${only}`;
          inner = next;
        }
        const key = `${repo.root}\u0000${prefix}${label}/`;
        rows.push({ kind: "dir", name: label, depth, key });
        walk(inner, depth + 1, `${prefix}${label}/`);
      }
      for (const file of folder.files)
        rows.push({
          kind: "file",
          name: baseName(file.path),
          depth,
          key: `${repo.root}\u0000${file.path}`,
          root: repo.root,
          file,
        });
    };
    walk(folderTree(repo.files), several ? 1 : 0, "");
  }
  return rows;
}

export function fileCount(answer: PathsComparison): number {
  return answer.repositories.reduce((n, r) => n + r.files.length, 0);
}

type DirectoryStatus = "leftOnly" | "rightOnly" | "different";

export interface DirectoryEntry {
  root: string;
  path: string;
  status: DirectoryStatus;
  file: ComparedFile;
}

// A folder against a revision: what only the working tree has is on the right only, what only the
// revision has on the left only, the rest differs.
export function directoryEntries(answer: PathsComparison, filter = ""): DirectoryEntry[] {
  const needle = filter.trim().toLowerCase();
  const out: DirectoryEntry[] = [];
  for (const repo of answer.repositories)
    for (const file of repo.files) {
      if (needle && !baseName(file.path).toLowerCase().includes(needle)) continue;
      const status: DirectoryStatus =
        file.kind === "added" || file.kind === "untracked"
          ? "rightOnly"
          : file.kind === "deleted"
            ? "leftOnly"
            : "different";
      out.push({ root: repo.root, path: file.path, status, file });
    }
  return out;
}
