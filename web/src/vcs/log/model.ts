// The log's records and the pure steps of loading it: commit keys, the per-repository queries, the
// merge of the repositories' pages, the view options and the saved branch filter.

export interface RawCommit {
  id: string;
  shortId: string;
  parents: string[];
  summary: string;
  message: string;
  author: string;
  email: string;
  timeMs: number;
  commitTimeMs?: number | null;
  refs: string[];
}

export interface LogCommit extends RawCommit {
  repo: string | null;
  // The identity that counts as "me" in the commit's repository.
  user: string | null;
  remoteNames: string[];
}

interface DateFilter {
  after: number | null;
  before: number | null;
  label: string;
}

export interface LogFilters {
  branches: string[];
  authors: string[];
  text: string;
  regex: boolean;
  matchCase: boolean;
  path: string | null;
  date: DateFilter | null;
  repositories: string[];
}

export function emptyFilters(): LogFilters {
  return {
    branches: [],
    authors: [],
    text: "",
    regex: false,
    matchCase: false,
    path: null,
    date: null,
    repositories: [],
  };
}

export function filtersActive(f: LogFilters): boolean {
  return (
    f.branches.length > 0 ||
    f.authors.length > 0 ||
    f.text.trim() !== "" ||
    f.path !== null ||
    f.date !== null ||
    f.repositories.length > 0
  );
}

// The same hash in two repositories stays two rows.
export function commitKey(repo: string | null, id: string): string {
  return repo ? `${repo}\u0000${id}` : id;
}

export function keyOf(c: Pick<LogCommit, "repo" | "id">): string {
  return commitKey(c.repo, c.id);
}

export function parentKeys(c: Pick<LogCommit, "repo" | "parents">): string[] {
  return c.parents.map((p) => commitKey(c.repo, p));
}

export const PAGE_SIZE = 300;

export interface LogOptions {
  sort: "date" | "topo";
  firstParent: boolean;
  noMerges: boolean;
  collapseLinear: boolean;
  compactRefs: boolean;
  tagNames: boolean;
  longEdges: boolean;
  commitTimestamp: boolean;
  refsOnLeft: boolean;
  showAuthor: boolean;
  showDate: boolean;
  showHash: boolean;
  highlightMine: boolean;
  highlightMerges: boolean;
  highlightCurrentBranch: boolean;
  showBranches: boolean;
  groupByDirectory: boolean;
  diffPreview: boolean;
}

/** @testOnly */
export const DEFAULT_OPTIONS: LogOptions = {
  sort: "date",
  firstParent: false,
  noMerges: false,
  collapseLinear: false,
  compactRefs: true,
  tagNames: false,
  longEdges: false,
  commitTimestamp: false,
  refsOnLeft: false,
  showAuthor: true,
  showDate: true,
  showHash: false,
  highlightMine: true,
  highlightMerges: true,
  highlightCurrentBranch: true,
  showBranches: true,
  groupByDirectory: true,
  diffPreview: true,
};

export const OPTIONS_KEY = "tarnwick.vcs.logOptions";

// Tolerant: unknown keys are ignored, a value of the wrong type takes the default.
export function readOptions(stored: string | null): LogOptions {
  const out: LogOptions = { ...DEFAULT_OPTIONS };
  if (!stored) return out;
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return out;
  }
  if (!value || typeof value !== "object" || Array.isArray(value)) return out;
  const record = value as Record<string, unknown>;
  for (const key of Object.keys(DEFAULT_OPTIONS) as (keyof LogOptions)[]) {
    const v = record[key];
    if (key === "sort") {
      if (v === "topo" || v === "date") out.sort = v;
    } else if (typeof v === "boolean") {
      (out as unknown as Record<string, boolean>)[key] = v;
    }
  }
  return out;
}

export const RELOADING_OPTIONS: readonly (keyof LogOptions)[] = ["sort", "firstParent", "noMerges"];

export function branchFilterKey(repo: string): string {
  return `tarnwick.vcs.logBranches:${repo}`;
}

// The branch filter of a single-repository main log from what was saved: absent means HEAD, an empty
// list all branches, else the saved names still there ("HEAD" when none is left).
export function restoredBranchFilter(saved: string | null, branchNames: readonly string[]): string[] {
  if (saved === null) return ["HEAD"];
  let list: unknown;
  try {
    list = JSON.parse(saved);
  } catch {
    return ["HEAD"];
  }
  if (!Array.isArray(list)) return ["HEAD"];
  if (list.length === 0) return [];
  const kept = list.filter((n): n is string => typeof n === "string" && (n === "HEAD" || branchNames.includes(n)));
  return kept.length > 0 ? kept : ["HEAD"];
}

// The branch filter entries one repository is asked for: its own branches, and entries that are no
// branch of any repository (a hash, a tag). Null: the repository contributes nothing.
export function branchesFor(
  filter: readonly string[],
  own: readonly string[],
  anyRepo: ReadonlySet<string>,
): string[] | null {
  if (filter.length === 0) return [];
  const kept = filter.filter((b) => b === "HEAD" || own.includes(b) || !anyRepo.has(b));
  return kept.length > 0 ? kept : null;
}

// "me" becomes the repository's user; null when the filter had entries and none is left.
export function authorsFor(filter: readonly string[], user: string | null): string[] | null {
  if (filter.length === 0) return [];
  const kept = filter.flatMap((a) => (a === "me" ? (user ? [user] : []) : [a]));
  return kept.length > 0 ? kept : null;
}

interface PageQuery {
  branch: null;
  branches: string[];
  authors: string[];
  path: string | null;
  author: null;
  text: string | null;
  textRegex: boolean;
  textMatchCase: boolean;
  range: null;
  skip: number;
  limit: number;
  order: "date" | "topo";
  firstParent: boolean;
  noMerges: boolean;
  sinceMs: number | null;
  untilMs: number | null;
}

export function pageQuery(
  filters: LogFilters,
  options: Pick<LogOptions, "sort" | "firstParent" | "noMerges">,
  branches: string[],
  authors: string[],
  skip: number,
  limit: number,
): PageQuery {
  const t = filters.text.trim();
  return {
    branch: null,
    branches,
    authors,
    path: filters.path,
    author: null,
    text: t === "" ? null : t,
    textRegex: filters.regex,
    textMatchCase: filters.matchCase,
    range: null,
    skip,
    limit,
    order: options.sort,
    firstParent: options.firstParent,
    noMerges: options.noMerges,
    sinceMs: filters.date?.after ?? null,
    untilMs: filters.date?.before ?? null,
  };
}

function commitTime(c: Pick<RawCommit, "timeMs" | "commitTimeMs">): number {
  return c.commitTimeMs ?? c.timeMs;
}

export interface RepoAnswer {
  repo: string;
  commits: LogCommit[];
}

// Merges the repositories' answers newest first, each repository's own order kept, at most `limit`;
// `taken` counts per repository what went in, so the next page skips exactly that.
export function mergePages(
  answers: readonly RepoAnswer[],
  limit: number,
): { merged: LogCommit[]; taken: Record<string, number> } {
  const at = answers.map(() => 0);
  const merged: LogCommit[] = [];
  const taken: Record<string, number> = {};
  for (const a of answers) taken[a.repo] = 0;
  while (merged.length < limit) {
    let best = -1;
    for (let i = 0; i < answers.length; i++) {
      const c = answers[i].commits[at[i]];
      if (!c) continue;
      if (best < 0 || commitTime(c) > commitTime(answers[best].commits[at[best]])) best = i;
    }
    if (best < 0) break;
    merged.push(answers[best].commits[at[best]++]);
    taken[answers[best].repo] += 1;
  }
  return { merged, taken };
}

export function repoName(root: string): string {
  const parts = root.split(/[\\/]+/).filter(Boolean);
  return parts[parts.length - 1] ?? root;
}

// Dates as YYYY-MM-DD in local days.
export function dayText(ms: number): string {
  const d = new Date(ms);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export function parseDay(text: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  if (d.getMonth() !== Number(m[2]) - 1 || d.getDate() !== Number(m[3])) return null;
  return d.getTime();
}

export function nextDay(ms: number): number {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1).getTime();
}

// References of a row in display order: HEAD, local branches (with compact references folding the
// remote branches of the same name), the remote branches not folded, then tags.
interface RefLabel {
  kind: "head" | "local" | "remote" | "tag" | "tags";
  text: string;
  title?: string;
}

export function refLabels(
  refs: readonly string[],
  remoteNames: readonly string[],
  compact: boolean,
  tagNames: boolean,
): RefLabel[] {
  const tags = refs.filter((r) => r.startsWith("tag: ")).map((r) => r.slice(5));
  const names = refs.filter((r) => !r.startsWith("tag: ") && r !== "HEAD");
  const isRemote = (n: string) => remoteNames.includes(n);
  const remotes = names.filter(isRemote);
  const locals = names.filter((n) => !isRemote(n));
  const out: RefLabel[] = [];
  if (refs.includes("HEAD") && !(compact && locals.length > 0)) out.push({ kind: "head", text: "HEAD" });
  const folded = new Set<string>();
  for (const local of locals) {
    if (compact) {
      const prefixes = remotes
        .filter((r) => r.endsWith(`/${local}`))
        .map((r) => r.slice(0, r.length - local.length - 1));
      for (const p of prefixes) folded.add(`${p}/${local}`);
      out.push({ kind: "local", text: prefixes.length > 0 ? `${prefixes.join(", ")} & ${local}` : local });
    } else out.push({ kind: "local", text: local });
  }
  for (const r of remotes) if (!folded.has(r)) out.push({ kind: "remote", text: r });
  if (tags.length > 0) {
    if (tagNames) for (const t of tags) out.push({ kind: "tag", text: t });
    else out.push({ kind: "tags", text: "", title: tags.join(", ") });
  }
  return out;
}

// A name of a git patch header: C-quoted when it holds special characters.
function patchName(raw: string): string {
  const t = raw.trim();
  if (!t.startsWith('"')) return t;
  const bytes: number[] = [];
  const escapes: Record<string, number> = { n: 10, t: 9, r: 13, '"': 34, "\\": 92, a: 7, b: 8, f: 12, v: 11 };
  for (let i = 1; i < t.length - 1; i++) {
    const ch = t[i];
    if (ch !== "\\") {
      for (const b of new TextEncoder().encode(ch)) bytes.push(b);
      continue;
    }
    const next = t[i + 1];
    if (/[0-7]/.test(next)) {
      bytes.push(parseInt(t.slice(i + 1, i + 4), 8));
      i += 3;
    } else {
      bytes.push(escapes[next] ?? next.charCodeAt(0));
      i += 1;
    }
  }
  return new TextDecoder().decode(new Uint8Array(bytes));
}

function stripSide(name: string): string {
  return name.startsWith("a/") || name.startsWith("b/") ? name.slice(2) : name;
}

// The file sections of a git patch that touch one of `paths` (relative), a rename counting by both
// of its names.
export function keepPatchFiles(patch: string, paths: readonly string[]): string {
  const wanted = new Set(paths);
  const lines = patch.split(/(?<=\n)/);
  const sections: string[][] = [];
  for (const line of lines) {
    if (line.startsWith("diff --git ") || sections.length === 0) sections.push([]);
    sections[sections.length - 1].push(line);
  }
  const kept = sections.filter((section) => {
    if (!section[0]?.startsWith("diff --git ")) return false;
    const names = new Set<string>();
    for (const line of section) {
      const text = line.replace(/\n$/, "");
      if (text.startsWith("--- ") || text.startsWith("+++ ")) {
        const n = patchName(text.slice(4));
        if (n !== "/dev/null") names.add(stripSide(n));
      } else if (text.startsWith("rename from ") || text.startsWith("rename to ")) {
        names.add(patchName(text.slice(text.indexOf(" ", 7) + 1)));
      } else if (text.startsWith("@@")) break;
    }
    // A section without ---/+++ lines (mode change, binary) names its files in the header.
    const header = /^diff --git (?:"?a\/)(.*?)"? (?:"?b\/)(.*?)"?\n?$/.exec(section[0]);
    if (names.size === 0 && header) {
      names.add(patchName(header[1]));
      names.add(patchName(header[2]));
    }
    return [...names].some((n) => wanted.has(n));
  });
  return kept.flat().join("");
}
