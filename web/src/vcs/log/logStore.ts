// The shown logs of the Git window: the main "log" and each log tab, one model each, kept in memory
// while the tab lives so switching back shows it again without a reload. Also the branches and tags
// of the scope's repositories, the view options and the reloads that follow the version-control state.
import { errorText } from "../../ipc";
import { vcsBranchInfo, vcsBranches, vcsLog, vcsOutgoing, vcsTags, type BranchRecord } from "../api";
import { readConfig } from "./api";
import { logFailure, notifyWindow } from "../../floor/notifications";
import { text } from "../../i18n";
import { browserStorage, Store } from "../../state";
import { vcsState, vcsWindows, showGitTab, type BranchInfo, type LogTabSpec } from "../state";
import { serialized } from "../refresh";
import { emptyGraph, extendGraph, buildGraph, collapseLinear, type GraphRow, type GraphState } from "./graph";
import {
  authorsFor,
  branchesFor,
  branchFilterKey,
  commitKey,
  emptyFilters,
  filtersActive,
  keyOf,
  mergePages,
  OPTIONS_KEY,
  PAGE_SIZE,
  pageQuery,
  parentKeys,
  readOptions,
  RELOADING_OPTIONS,
  repoName,
  restoredBranchFilter,
  type LogCommit,
  type LogFilters,
  type LogOptions,
  type RawCommit,
  type RepoAnswer,
} from "./model";

// ---- Branches and tags of the scope's repositories ----

export type { BranchRecord };

interface RepoRefs {
  branches: BranchRecord[];
  tags: string[];
  info: BranchInfo | null;
  error: string | null;
}

export const logRefs = new Store<{ byRepo: Record<string, RepoRefs>; loaded: boolean }>({ byRepo: {}, loaded: false });

// A call while a reading runs gets one more after it: the running one may have begun before the
// change that asked (a checkout seen mid-reading would otherwise leave the old HEAD shown).
export const loadRefs = serialized(async () => {
  const roots = vcsState.get().roots;
  const entries = await Promise.all(
    roots.map(async (repo): Promise<[string, RepoRefs]> => {
      const [branches, tags, info] = await Promise.allSettled([vcsBranches(repo), vcsTags(repo), vcsBranchInfo(repo)]);
      return [
        repo,
        {
          branches: branches.status === "fulfilled" ? branches.value : [],
          tags: tags.status === "fulfilled" ? tags.value : [],
          info: info.status === "fulfilled" ? info.value : null,
          error: branches.status === "rejected" ? errorText(branches.reason) : null,
        },
      ];
    }),
  );
  logRefs.set({ byRepo: Object.fromEntries(entries), loaded: true });
});

function branchNamesOf(repo: string): string[] {
  return (logRefs.get().byRepo[repo]?.branches ?? []).map((b) => b.name);
}

// What a change of branches or heads is compared by.
function refsSignature(): string {
  const s = vcsState.get();
  const byRepo = logRefs.get().byRepo;
  return JSON.stringify({
    heads: s.roots.map((r) => [r, s.heads[r]?.head ?? null, s.heads[r]?.headCommit ?? null]),
    branches: Object.keys(byRepo)
      .sort()
      .map((r) => [r, byRepo[r].branches.map((b) => `${b.name} ${b.commit}`).sort()]),
  });
}

// ---- View options ----

export const logOptions = new Store<LogOptions>(readOptions(browserStorage()?.getItem(OPTIONS_KEY) ?? null));

export function setLogOption<K extends keyof LogOptions>(key: K, value: LogOptions[K]): void {
  const before = logOptions.get();
  if (before[key] === value) return;
  const next = { ...before, [key]: value };
  logOptions.set(next);
  try {
    browserStorage()?.setItem(OPTIONS_KEY, JSON.stringify(next));
  } catch (error) {
    // Kept for this page only.
    logFailure("the log options could not be stored", error);
  }
  optionsChanged(before, next);
}

function optionsChanged(before: LogOptions, next: LogOptions) {
  const reload = RELOADING_OPTIONS.some((k) => before[k] !== next[k]);
  for (const model of models.values()) {
    if (reload) void model.load("fresh");
    else if (before.collapseLinear !== next.collapseLinear) model.regraph();
  }
}

if (typeof window !== "undefined") {
  window.addEventListener("storage", (e) => {
    if (e.key !== OPTIONS_KEY) return;
    const before = logOptions.get();
    const next = readOptions(e.newValue);
    logOptions.set(next);
    optionsChanged(before, next);
  });
}

// ---- One shown log ----

export interface LogData {
  filters: LogFilters;
  commits: LogCommit[];
  // Per repository: how many of its commits are loaded (the next page skips them).
  taken: Record<string, number>;
  rows: GraphRow[];
  graph: GraphState;
  // Keys hidden by the linear-branch collapse.
  collapsed: Set<string>;
  loading: boolean;
  done: boolean;
  error: string | null;
  selected: string | null;
  selection: string[];
  anchor: string | null;
  outgoing: Set<string>;
  tracked: string[];
  branchScope: string | null;
  reveal: number;
  users: Record<string, string | null>;
  generation: number;
  loadedOnce: boolean;
}

function emptyData(filters: LogFilters = emptyFilters()): LogData {
  return {
    filters,
    commits: [],
    taken: {},
    rows: [],
    graph: emptyGraph(),
    collapsed: new Set(),
    loading: false,
    done: false,
    error: null,
    selected: null,
    selection: [],
    anchor: null,
    outgoing: new Set(),
    tracked: [],
    branchScope: null,
    reveal: 0,
    users: {},
    generation: 0,
    loadedOnce: false,
  };
}

function tabFilters(tab: LogTabSpec | null): LogFilters {
  const f = emptyFilters();
  if (tab?.kind === "history") f.path = tab.target;
  if (tab?.kind === "branch") f.branches = [tab.target];
  return f;
}

function storedBranchFilter(repo: string): string | null {
  try {
    return browserStorage()?.getItem(branchFilterKey(repo)) ?? null;
  } catch {
    return null;
  }
}

function graphInput(c: LogCommit) {
  const heads = vcsState.get().heads;
  return {
    ...c,
    key: keyOf(c),
    parents: parentKeys(c),
    hasRefs: c.refs.length > 0,
    isHead: c.refs.includes("HEAD") || (c.repo !== null && heads[c.repo]?.headCommit === c.id),
  };
}

// The repository that holds `path`: the longest root it lies in.
/** @testOnly */
export function repoOfPath(path: string, roots: readonly string[]): string | null {
  let best: string | null = null;
  for (const r of roots) {
    const base = r.endsWith("/") ? r : `${r}/`;
    if ((path === r || path.startsWith(base)) && (!best || r.length > best.length)) best = r;
  }
  return best;
}

export class LogModel {
  readonly store: Store<LogData>;
  private running: Promise<void> | null = null;

  constructor(readonly id: string) {
    this.store = new Store(emptyData(tabFilters(this.tab())));
  }

  tab(): LogTabSpec | null {
    return vcsWindows.get().logTabs.find((t) => t.id === this.id) ?? null;
  }

  get(): LogData {
    return this.store.get();
  }

  private patch(change: Partial<LogData>) {
    this.store.update((d) => ({ ...d, ...change }));
  }

  repositories(): string[] {
    const s = vcsState.get();
    const tab = this.tab();
    if (tab?.repo) return [tab.repo];
    const f = this.get().filters;
    if (f.path) {
      const r = repoOfPath(f.path, s.roots);
      if (r) return [r];
    }
    if (f.repositories.length > 0) return f.repositories;
    if (s.roots.length > 0) return s.roots;
    return s.repo ? [s.repo] : [];
  }

  private async userOf(repo: string): Promise<string | null> {
    const known = this.get().users;
    if (repo in known) return known[repo];
    let user: string | null = null;
    for (const key of ["user.email", "user.name"]) {
      try {
        const v = await readConfig(repo, key);
        if (v) {
          user = v;
          break;
        }
      } catch (error) {
        // A failed read counts as none.
        logFailure("a git setting could not be read", error);
      }
    }
    this.patch({ users: { ...this.get().users, [repo]: user } });
    return user;
  }

  // The main log of a single-repository scope applies the repository's saved branch filter.
  private applySavedBranchFilter() {
    if (this.id !== "log") return;
    const s = vcsState.get();
    if (s.roots.length !== 1) return;
    const repo = s.roots[0];
    if (this.get().branchScope === repo) return;
    const branches = restoredBranchFilter(storedBranchFilter(repo), branchNamesOf(repo));
    this.patch({ branchScope: repo, filters: { ...this.get().filters, branches } });
  }

  // "fresh" clears the list, "keep" reloads keeping the shown rows until the answer, "next" pages.
  load(mode: "fresh" | "keep" | "next"): Promise<void> {
    if (mode === "next") {
      if (this.running) return this.running;
      if (this.get().done) return Promise.resolve();
    }
    const run = this.run(mode).finally(() => {
      if (this.running === run) this.running = null;
    });
    this.running = run;
    return run;
  }

  private async run(mode: "fresh" | "keep" | "next"): Promise<void> {
    if (!logRefs.get().loaded) await loadRefs();
    this.applySavedBranchFilter();
    const repos = this.repositories();
    let generation = this.get().generation;
    if (mode !== "next") {
      generation += 1;
      this.patch({
        generation,
        loading: true,
        done: false,
        ...(mode === "fresh" ? { commits: [], rows: [], graph: emptyGraph(), taken: {}, error: null } : {}),
      });
    } else this.patch({ loading: true });
    const start = this.get();
    const shown = start.commits.length;
    const limit = mode === "keep" ? Math.max(PAGE_SIZE, shown) : PAGE_SIZE;
    const filters = start.filters;
    const options = logOptions.get();
    const anyRepo = new Set(Object.values(logRefs.get().byRepo).flatMap((r) => r.branches.map((b) => b.name)));

    const failures: string[] = [];
    const answers: RepoAnswer[] = [];
    await Promise.all(
      repos.map(async (repo) => {
        const branches = branchesFor(filters.branches, branchNamesOf(repo), anyRepo);
        const user = await this.userOf(repo);
        const authors = authorsFor(filters.authors, user);
        if (branches === null || authors === null) {
          answers.push({ repo, commits: [] });
          return;
        }
        const skip = mode === "next" ? (start.taken[repo] ?? 0) : 0;
        try {
          const raw = await vcsLog<RawCommit>(repo, pageQuery(filters, options, branches, authors, skip, limit));
          const remoteNames = (logRefs.get().byRepo[repo]?.branches ?? []).filter((b) => b.remote).map((b) => b.name);
          answers.push({ repo, commits: raw.map((c) => ({ ...c, repo, user, remoteNames })) });
        } catch (e) {
          failures.push(`${repoName(repo)}: ${errorText(e)}`);
        }
      }),
    );
    if (this.get().generation !== generation) return;
    // The repositories' order, not the answers' arrival, breaks ties between equal times.
    answers.sort((a, b) => repos.indexOf(a.repo) - repos.indexOf(b.repo));
    const error = failures.length > 0 ? failures.join("\n") : null;
    if (repos.length === 0) {
      this.patch({ loading: false, done: true, loadedOnce: true, commits: [], rows: [], error: null });
      return;
    }
    if (answers.length === 0 && mode !== "next" && shown > 0) {
      // Every repository failed: the old list stays, with the error.
      this.patch({ loading: false, error, loadedOnce: true });
      return;
    }
    const { merged, taken } = mergePages(answers, limit);
    const now = this.get();
    const base = mode === "next" ? now.commits : [];
    const commits = base.concat(merged);
    const takenAll: Record<string, number> = mode === "next" ? { ...now.taken } : {};
    for (const [r, n] of Object.entries(taken)) takenAll[r] = (takenAll[r] ?? 0) + n;
    const done = merged.length < limit || (error !== null && merged.length === 0);
    const keys = new Set(commits.map(keyOf));
    const selection = now.selection.filter((k) => keys.has(k));
    this.store.set({
      ...now,
      commits,
      taken: takenAll,
      ...this.graphFor(commits, mode === "next" ? now : null, merged),
      loading: false,
      done: done || (error !== null && commits.length === 0),
      error,
      selection,
      selected: now.selected && keys.has(now.selected) ? now.selected : (selection[selection.length - 1] ?? null),
      loadedOnce: true,
    });
    if (mode !== "next") void this.loadOutgoing(repos, generation);
  }

  private graphFor(
    all: LogCommit[],
    previous: LogData | null,
    added: LogCommit[],
  ): Pick<LogData, "rows" | "graph" | "collapsed"> {
    if (logOptions.get().collapseLinear) {
      const { shown, hidden } = collapseLinear(all.map(graphInput));
      return { rows: buildGraph(shown), graph: emptyGraph(), collapsed: hidden };
    }
    if (previous && previous.collapsed.size === 0) {
      const next = extendGraph(previous.graph, added.map(graphInput));
      return { rows: previous.rows.concat(next.rows), graph: next.state, collapsed: new Set() };
    }
    const whole = extendGraph(emptyGraph(), all.map(graphInput));
    return { rows: whole.rows, graph: whole.state, collapsed: new Set() };
  }

  regraph() {
    const d = this.get();
    this.patch(this.graphFor(d.commits, null, []));
  }

  // The rows shown: every commit, less those the collapse hides.
  visible(): LogCommit[] {
    const d = this.get();
    return d.collapsed.size === 0 ? d.commits : d.commits.filter((c) => !d.collapsed.has(keyOf(c)));
  }

  private async loadOutgoing(repos: string[], generation: number) {
    const byRepo = logRefs.get().byRepo;
    const tracked = repos.filter((r) => byRepo[r]?.info?.upstream);
    const outgoing = new Set<string>();
    await Promise.all(
      tracked.map(async (repo) => {
        try {
          const raw = await vcsOutgoing<RawCommit>(repo);
          for (const c of raw) outgoing.add(commitKey(repo, c.id));
        } catch (e) {
          // The log still shows; only the outgoing marks are missing.
          logFailure(`the outgoing commits of ${repo} could not be read`, e);
        }
      }),
    );
    if (this.get().generation === generation) this.patch({ outgoing, tracked });
  }

  setFilters(change: Partial<LogFilters>) {
    const filters = { ...this.get().filters, ...change };
    this.patch({ filters });
    if ("branches" in change && this.id === "log") {
      const roots = vcsState.get().roots;
      if (roots.length === 1) {
        try {
          browserStorage()?.setItem(branchFilterKey(roots[0]), JSON.stringify(filters.branches));
        } catch (error) {
          // Kept for this page only.
          logFailure("the branch filter could not be stored", error);
        }
      }
    }
    void this.load("fresh");
  }

  clearFilters() {
    this.setFilters(emptyFilters());
  }

  // ---- Selection ----

  select(key: string, how: "one" | "toggle" | "range" = "one") {
    const d = this.get();
    const rows = this.visible();
    if (how === "toggle") {
      const has = d.selection.includes(key);
      const selection = has ? d.selection.filter((k) => k !== key) : [...d.selection, key];
      this.patch({ selection, selected: key, anchor: key });
      return;
    }
    if (how === "range" && d.anchor) {
      const a = rows.findIndex((c) => keyOf(c) === d.anchor);
      const b = rows.findIndex((c) => keyOf(c) === key);
      if (a >= 0 && b >= 0) {
        const repo = rows[b].repo;
        const step = a <= b ? 1 : -1;
        const selection: string[] = [];
        for (let i = a; i !== b + step; i += step) if (rows[i].repo === repo) selection.push(keyOf(rows[i]));
        this.patch({ selection, selected: key });
        return;
      }
    }
    this.patch({ selection: [key], selected: key, anchor: key });
  }

  moveFocus(to: number, extend: boolean) {
    const rows = this.visible();
    if (rows.length === 0) return;
    const i = Math.max(0, Math.min(rows.length - 1, to));
    this.select(keyOf(rows[i]), extend ? "range" : "one");
    this.patch({ reveal: this.get().reveal + 1 });
  }

  focusedIndex(): number {
    const d = this.get();
    return d.selected ? this.visible().findIndex((c) => keyOf(c) === d.selected) : -1;
  }

  goToChild() {
    const rows = this.visible();
    const i = this.focusedIndex();
    if (i < 0) return;
    const c = rows[i];
    for (let j = i - 1; j >= 0; j--) {
      if (rows[j].repo === c.repo && rows[j].parents.includes(c.id)) return this.moveFocus(j, false);
    }
  }

  async goToParent() {
    const i = this.focusedIndex();
    if (i < 0) return;
    const c = this.visible()[i];
    if (c.parents.length === 0) return;
    await this.revealKey(commitKey(c.repo, c.parents[0]));
  }

  // Pages up to 30 times until the commit is loaded, then selects it and scrolls to it.
  async revealKey(key: string): Promise<boolean> {
    if (this.get().collapsed.has(key)) setLogOption("collapseLinear", false);
    for (let n = 0; n <= 30; n++) {
      const i = this.visible().findIndex((c) => keyOf(c) === key);
      if (i >= 0) {
        this.moveFocus(i, false);
        return true;
      }
      if (this.get().done || n === 30) break;
      await this.load("next");
    }
    return false;
  }

  selectedCommits(): LogCommit[] {
    const d = this.get();
    const byKey = new Map(d.commits.map((c) => [keyOf(c), c]));
    return d.selection.map((k) => byKey.get(k)).filter((c): c is LogCommit => !!c);
  }

  reset() {
    this.store.set({ ...emptyData(tabFilters(this.tab())), generation: this.get().generation + 1 });
  }
}

const models = new Map<string, LogModel>();

export function logModel(id: string): LogModel {
  let m = models.get(id);
  if (!m) {
    m = new LogModel(id);
    models.set(id, m);
  }
  return m;
}

function forgetClosedTabs() {
  const open = new Set(vcsWindows.get().logTabs.map((t) => t.id));
  for (const id of [...models.keys()]) if (id !== "log" && !open.has(id)) models.delete(id);
}

let tabCounter = 1;

function openLogTab(kind: LogTabSpec["kind"], target: string, repo: string | null): string {
  const same = vcsWindows.get().logTabs.find((t) => t.kind === kind && t.target === target && t.repo === repo);
  const id = same?.id ?? `${kind}:${tabCounter++}`;
  if (!same) vcsWindows.update((w) => ({ ...w, logTabs: [...w.logTabs, { id, kind, target, repo }] }));
  showGitTab(id);
  return id;
}

export function openHistoryTab(path: string, repo: string | null): string {
  return openLogTab("history", path, repo ?? repoOfPath(path, vcsState.get().roots));
}

export function openBranchTab(branch: string, repo: string | null): string {
  return openLogTab("branch", branch, repo);
}

// Shows the main log and reveals a commit there, clearing filters first when any are set.
export async function revealCommit(repo: string | null, id: string): Promise<boolean> {
  showGitTab("log");
  const m = logModel("log");
  if (filtersActive(m.get().filters)) {
    m.store.update((d) => ({ ...d, filters: emptyFilters() }));
    await m.load("fresh");
  } else if (m.get().commits.length === 0) await m.load("fresh");
  return m.revealKey(commitKey(repo, id));
}

// Reveals a revision name: resolved to its commit, looked for with the same paging, else revealed
// with the filters cleared; a name that is still not found is reported.
export async function revealRevision(repo: string, ref: string): Promise<boolean> {
  let id: string | null = null;
  try {
    const found = await vcsLog<RawCommit>(repo, {
      branch: ref,
      path: null,
      author: null,
      text: null,
      range: null,
      skip: 0,
      limit: 1,
    });
    id = found[0]?.id ?? null;
  } catch {
    id = null;
  }
  const m = logModel("log");
  let shown = false;
  if (id) {
    showGitTab("log");
    if (m.get().commits.length === 0) await m.load("fresh");
    shown = (await m.revealKey(commitKey(repo, id))) || (await revealCommit(repo, id));
  }
  if (!shown) notifyWindow({ level: "warning", title: text("vcs.log.refNotFound", { ref }) });
  return shown;
}

export function logTabTitle(tab: LogTabSpec): string {
  return tab.kind === "history"
    ? text("vcs.log.tabHistory", { name: repoName(tab.target) })
    : text("vcs.log.tabLog", { name: tab.target });
}

// ---- Following the version-control state ----

let watchers = 0;
let stopWatch: (() => void) | null = null;

export function watchLog(): () => void {
  watchers += 1;
  if (watchers === 1) {
    let roots = JSON.stringify(vcsState.get().roots);
    let first = vcsState.get().root;
    let version = vcsState.get().version;
    // Unknown until the branches were read once: the first reading only records it.
    let signature: string | null = logRefs.get().loaded ? refsSignature() : null;
    const off = vcsState.subscribe(() => {
      const s = vcsState.get();
      const nextRoots = JSON.stringify(s.roots);
      if (nextRoots !== roots) {
        const firstChanged = s.root !== first;
        roots = nextRoots;
        first = s.root;
        logRefs.set({ byRepo: {}, loaded: false });
        signature = null;
        if (firstChanged) {
          vcsWindows.update((w) => ({
            ...w,
            logTabs: [],
            gitTab: w.logTabs.some((t) => t.id === w.gitTab) ? "log" : w.gitTab,
          }));
          forgetClosedTabs();
        }
        for (const m of models.values()) {
          m.reset();
          if (s.available) void m.load("fresh");
        }
        version = s.version;
        return;
      }
      if (s.version === version) return;
      version = s.version;
      if (!s.available) {
        for (const m of models.values()) m.reset();
        return;
      }
      void loadRefs().then(() => {
        const next = refsSignature();
        const known = signature;
        signature = next;
        if (known === null || next === known) return;
        for (const m of models.values()) if (m.get().loadedOnce) void m.load("keep");
      });
    });
    const offTabs = vcsWindows.subscribe(forgetClosedTabs);
    stopWatch = () => {
      off();
      offTabs();
    };
  }
  return () => {
    watchers -= 1;
    if (watchers === 0) {
      stopWatch?.();
      stopWatch = null;
    }
  };
}
