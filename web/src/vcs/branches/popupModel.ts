// The rows of the "Git Branches" popup, worked out from the repositories' branches and tags, the
// query, the options, the favourites and the recent branches. Kept free of the view so it can be
// checked on its own.
import type { BranchRecord } from "../api";
import { isFavorite, type PopupOptions } from "./prefs";
import { matchName, type Ranges } from "./search";

const REPO_COLOURS = 9;

export interface RepoRefs {
  repo: string;
  name: string;
  branches: BranchRecord[];
  tags: string[];
  head: string | null;
}

type RefKind = "local" | "remote" | "tag";

export interface RefRow {
  kind: "ref";
  id: string;
  level: number;
  // One repository, or every repository of a common branch.
  repos: string[];
  refKind: RefKind;
  name: string;
  // The part after the folders it is shown in.
  label: string;
  // Highlighted ranges of `label`.
  ranges: Ranges;
  branch: BranchRecord | null;
  current: boolean;
  favorite: boolean;
}

interface FolderRow {
  kind: "folder";
  id: string;
  level: number;
  label: string;
  expanded: boolean;
}

interface SectionRow {
  kind: "section";
  id: string;
  label: { key: string; name?: string };
  colour: number | null;
  expanded: boolean;
}

export type PopupRow = RefRow | FolderRow | SectionRow;

interface Entry {
  name: string;
  // Name shown and folded (a remote branch keeps its remote's prefix as its first folder).
  shown: string;
  branch: BranchRecord | null;
  current: boolean;
  favorite: boolean;
  ranges: Ranges;
}

// Ranges of the whole name moved onto the part after `cut` characters.
function shiftRanges(ranges: Ranges, cut: number): Ranges {
  return ranges.map(([a, b]): [number, number] => [Math.max(0, a - cut), b - cut]).filter(([, b]) => b > 0);
}

// Current first, then favourites, then the rest, each by name.
function ordered<T extends { name: string; current: boolean; favorite: boolean }>(list: readonly T[]): T[] {
  const byName = (a: T, b: T) => a.name.localeCompare(b.name);
  return [
    ...list.filter((e) => e.current).sort(byName),
    ...list.filter((e) => !e.current && e.favorite).sort(byName),
    ...list.filter((e) => !e.current && !e.favorite).sort(byName),
  ];
}

/** @testOnly */
export interface BuildInput {
  repos: RepoRefs[];
  // The repository shown when several are not on one head.
  current: string | null;
  query: string;
  options: PopupOptions;
  favorites: string[] | null;
  recents: string[];
  // Section and folder ids the user folded or unfolded against their default.
  toggled: ReadonlySet<string>;
}

// Several repositories on the same head (all with a head) show common sections.
export function sameHead(repos: readonly RepoRefs[]): boolean {
  return repos.length > 1 && repos[0].head !== null && repos.every((r) => r.head === repos[0].head);
}

export function buildRows(input: BuildInput): PopupRow[] {
  const { repos, query, options, favorites, toggled } = input;
  const searching = query.trim() !== "";
  const rows: PopupRow[] = [];
  const open = (id: string, byDefault: boolean) => searching || (toggled.has(id) ? !byDefault : byDefault);

  // `everything`: a repository found by its name lists all its branches.
  const entries = (refs: ReadonlyArray<{ name: string; branch: BranchRecord | null }>, everything = false): Entry[] => {
    const out: Entry[] = [];
    for (const r of refs) {
      const ranges = everything ? [] : matchName(r.name, query);
      if (ranges === null) continue;
      out.push({
        name: r.name,
        shown: r.name,
        branch: r.branch,
        current: r.branch?.current ?? false,
        favorite: r.branch ? isFavorite(favorites, r.branch) : false,
        ranges,
      });
    }
    return out;
  };

  const emit = (sectionId: string, repoIds: string[], refKind: RefKind, list: Entry[], level: number) => {
    const sorted = ordered(list);
    if (!options.groupByPrefix) {
      for (const e of sorted) rows.push(refRow(sectionId, repoIds, refKind, e, e.shown, e.ranges, level));
      return;
    }
    // Current and favourites stay on top unfolded; the rest fold at "/".
    const top = sorted.filter((e) => e.current || e.favorite);
    const rest = sorted.filter((e) => !e.current && !e.favorite);
    for (const e of top) rows.push(refRow(sectionId, repoIds, refKind, e, e.shown, e.ranges, level));
    const folded = (items: Entry[], prefix: string, depth: number) => {
      const folders = new Map<string, Entry[]>();
      const leaves: Entry[] = [];
      for (const e of items) {
        const tail = e.shown.slice(prefix.length);
        const slash = tail.indexOf("/");
        if (slash > 0) {
          const f = tail.slice(0, slash);
          folders.set(f, [...(folders.get(f) ?? []), e]);
        } else leaves.push(e);
      }
      for (const [f, inner] of [...folders.entries()].sort(([a], [b]) => a.localeCompare(b))) {
        const id = `${sectionId}/${prefix}${f}`;
        const expanded = open(id, false);
        rows.push({ kind: "folder", id, level: depth, label: f, expanded });
        if (expanded) folded(inner, `${prefix}${f}/`, depth + 1);
      }
      for (const e of leaves)
        rows.push(
          refRow(
            sectionId,
            repoIds,
            refKind,
            e,
            e.shown.slice(prefix.length),
            shiftRanges(e.ranges, prefix.length),
            depth,
          ),
        );
    };
    folded(rest, "", level);
  };

  const section = (
    id: string,
    key: string,
    name: string | undefined,
    colour: number | null,
    expandedByDefault: boolean,
    fill: (level: number) => void,
  ) => {
    const mark = rows.length;
    const expanded = open(id, expandedByDefault);
    rows.push({ kind: "section", id, label: { key, name }, colour, expanded });
    const before = rows.length;
    if (expanded) fill(1);
    // A search hides the sections it leaves empty.
    if (searching && rows.length === before) rows.splice(mark, 1);
  };

  const byName = (r: RepoRefs) => searching && repos.length > 1 && matchName(r.name, query) !== null;
  const perRepo = (r: RepoRefs, colour: number | null) => {
    const all = byName(r);
    const locals = r.branches.filter((b) => !b.remote);
    const remotes = r.branches.filter((b) => b.remote && !b.name.endsWith("/HEAD"));
    const recent =
      options.showRecent && !searching
        ? input.recents.filter((n) => n !== r.head && locals.some((b) => b.name === n))
        : [];
    if (recent.length > 0)
      section(`recent:${r.repo}`, "vcs.branches.recentIn", r.name, colour, true, (level) => {
        for (const n of recent) {
          const b = locals.find((x) => x.name === n)!;
          rows.push(
            refRow(
              `recent:${r.repo}`,
              [r.repo],
              "local",
              { name: n, shown: n, branch: b, current: b.current, favorite: isFavorite(favorites, b), ranges: [] },
              n,
              [],
              level,
            ),
          );
        }
      });
    section(`local:${r.repo}`, "vcs.branches.localIn", r.name, colour, recent.length === 0, (level) =>
      emit(
        `local:${r.repo}`,
        [r.repo],
        "local",
        entries(
          locals.map((b) => ({ name: b.name, branch: b })),
          all,
        ),
        level,
      ),
    );
    section(`remote:${r.repo}`, "vcs.branches.remoteIn", r.name, colour, false, (level) =>
      emit(
        `remote:${r.repo}`,
        [r.repo],
        "remote",
        entries(
          remotes.map((b) => ({ name: b.name, branch: b })),
          all,
        ),
        level,
      ),
    );
    if (options.showTags)
      section(`tags:${r.repo}`, "vcs.branches.tagsIn", r.name, colour, false, (level) =>
        emit(
          `tags:${r.repo}`,
          [r.repo],
          "tag",
          entries(
            r.tags.map((t) => ({ name: t, branch: null })),
            all,
          ),
          level,
        ),
      );
  };

  const colourOf = (repo: string) => (repos.length > 1 ? repos.findIndex((r) => r.repo === repo) % REPO_COLOURS : null);

  if (!sameHead(repos)) {
    const shown = repos.find((r) => r.repo === input.current) ?? repos[0];
    if (shown) perRepo(shown, colourOf(shown.repo));
    // Other repositories come in when the search names them.
    for (const r of repos) if (r !== shown && byName(r)) perRepo(r, colourOf(r.repo));
    return rows;
  }

  // Common branches: present in every repository, current only when current everywhere.
  const common = (remote: boolean) => {
    const [first, ...others] = repos;
    return first.branches
      .filter(
        (b) =>
          b.remote === remote &&
          !b.name.endsWith("/HEAD") &&
          others.every((o) => o.branches.some((x) => x.name === b.name && x.remote === remote)),
      )
      .map((b) => ({
        name: b.name,
        branch: { ...b, current: repos.every((r) => r.branches.some((x) => x.name === b.name && x.current)) },
      }));
  };
  const all = repos.map((r) => r.repo);
  const commonLocal = common(false);
  const commonRemote = common(true);
  section("common:local", "vcs.branches.commonLocal", undefined, null, true, (level) =>
    emit("common:local", all, "local", entries(commonLocal), level),
  );
  section("common:remote", "vcs.branches.commonRemote", undefined, null, false, (level) =>
    emit("common:remote", all, "remote", entries(commonRemote), level),
  );
  if (searching) {
    // The other branches, repository by repository.
    const inCommon = new Set([...commonLocal, ...commonRemote].map((b) => b.name));
    for (const r of repos) {
      const own: RepoRefs = { ...r, branches: r.branches.filter((b) => !inCommon.has(b.name)) };
      perRepo(own, colourOf(r.repo));
    }
  }
  return rows;
}

function refRow(
  sectionId: string,
  repos: string[],
  refKind: RefKind,
  e: Entry,
  label: string,
  ranges: Ranges,
  level: number,
): RefRow {
  return {
    kind: "ref",
    id: `${sectionId}:${e.name}`,
    level,
    repos,
    refKind,
    name: e.name,
    label,
    ranges,
    branch: e.branch,
    current: e.current,
    favorite: e.favorite,
  };
}
