// The revision chooser's list: HEAD, the branches several repositories share, then each repository's
// local branches, remote branches and tags; filtered by a case-insensitive subsequence, with the typed
// text offered as a revision of its own when nothing listed has that name.
import { isSubsequence } from "../../floor/subsequence";
import { text } from "../../i18n";

export interface BranchRecord {
  name: string;
  remote: boolean;
  current: boolean;
}

export interface RepositoryRevisions {
  root: string;
  name: string;
  branches: BranchRecord[];
  tags: string[];
}

type RevisionEntry = { kind: "section"; label: string } | { kind: "revision"; revision: string; hint: string };

export function revisionEntries(repos: readonly RepositoryRevisions[], typed: string): RevisionEntry[] {
  const query = typed.trim();
  const keep = (name: string) => !query || isSubsequence(query, name);
  const out: RevisionEntry[] = [];
  const listed = new Set<string>(["HEAD"]);
  if (keep("HEAD")) out.push({ kind: "revision", revision: "HEAD", hint: text("vcs.revision.last") });
  if (repos.length > 1) {
    const counts = new Map<string, number>();
    for (const r of repos)
      for (const b of new Set(r.branches.map((x) => x.name))) counts.set(b, (counts.get(b) ?? 0) + 1);
    for (const [name, n] of counts) {
      listed.add(name);
      if (n > 1 && keep(name))
        out.push({ kind: "revision", revision: name, hint: text("vcs.revision.inRepositories", { n }) });
    }
  }
  for (const r of repos) {
    const entries: RevisionEntry[] = [];
    const add = (revision: string, hint: string) => {
      listed.add(revision);
      if (keep(revision)) entries.push({ kind: "revision", revision, hint });
    };
    for (const b of r.branches.filter((x) => !x.remote))
      add(b.name, b.current ? text("vcs.revision.currentBranch") : text("vcs.revision.local"));
    for (const b of r.branches.filter((x) => x.remote)) add(b.name, text("vcs.revision.remote"));
    for (const t of r.tags) add(t, text("vcs.revision.tag"));
    if (entries.length > 0) out.push({ kind: "section", label: r.name }, ...entries);
  }
  if (query && !listed.has(query)) out.push({ kind: "revision", revision: query, hint: text("vcs.revision.revision") });
  return out;
}
