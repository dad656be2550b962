// What the thread rail derives from the thread list, the projects and the marks: the tree order,
// each thread's one agent mark, the threads that are news, and the tabs' filters.
import type { RailDevelopment, ThreadRoot } from "../projects/api";

export type { ThreadRoot };

export interface ThreadRecord {
  id: string;
  name: string;
  description?: string;
  roots?: ThreadRoot[];
  agentProfileId?: string;
  sessionId?: string;
  developmentId?: string;
  role?: string;
  branch?: string;
  state?: string;
  createdAt?: string;
  // A deletion under way, or one a crash cut short that the next start finishes.
  deleting?: { confirmDirty?: boolean; confirmUnmerged?: boolean };
}

interface RailProject {
  id: string;
  name: string;
  root?: string;
  threadIds?: string[];
  developments?: RailDevelopment[];
}

export function roleThreadIds(development: RailDevelopment): string[] {
  return (development.threads ?? [])
    .map((t) => (typeof t === "string" ? t : t?.id))
    .filter((id): id is string => typeof id === "string");
}

interface DevelopmentGroup {
  development: RailDevelopment;
  threads: ThreadRecord[];
}

interface ProjectGroup {
  project: RailProject | null;
  developments: DevelopmentGroup[];
  threads: ThreadRecord[];
}

const compareNames = (a: ThreadRecord, b: ThreadRecord) =>
  a.name.localeCompare(b.name) ||
  ((a.createdAt ?? "") < (b.createdAt ?? "") ? -1 : (a.createdAt ?? "") > (b.createdAt ?? "") ? 1 : 0);

// Projects in the window's order, each with its developments by name and its loose threads by name,
// then the threads of no open project (the group whose project is null).
export function railTree(projects: readonly RailProject[], threads: readonly ThreadRecord[]): ProjectGroup[] {
  const byId = new Map(threads.map((t) => [t.id, t]));
  const placed = new Set<string>();
  const groups: ProjectGroup[] = [];
  for (const project of projects) {
    const developments = [...(project.developments ?? [])]
      .sort((a, b) => a.name.localeCompare(b.name))
      .map((development) => {
        const members = roleThreadIds(development)
          .map((id) => byId.get(id))
          .filter((t): t is ThreadRecord => !!t);
        members.forEach((t) => placed.add(t.id));
        return { development, threads: members };
      });
    const loose = (project.threadIds ?? [])
      .map((id) => byId.get(id))
      .filter((t): t is ThreadRecord => !!t && !placed.has(t.id))
      .sort(compareNames);
    loose.forEach((t) => placed.add(t.id));
    groups.push({ project, developments, threads: loose });
  }
  const orphans = threads.filter((t) => !placed.has(t.id)).sort(compareNames);
  if (orphans.length > 0) groups.push({ project: null, developments: [], threads: orphans });
  return groups;
}

// A loose thread of a project's group that names a development: the project no longer lists that
// development, for a thread of one it lists sits under it. A thread of no open project may name one of
// a project that is closed.
export function developmentGone(group: ProjectGroup, thread: ThreadRecord): boolean {
  return group.project !== null && !!thread.developmentId && group.threads.includes(thread);
}

export function treeThreads(groups: readonly ProjectGroup[]): ThreadRecord[] {
  return groups.flatMap((g) => [...g.developments.flatMap((d) => d.threads), ...g.threads]);
}

type Flags = Readonly<Record<string, true | undefined>>;

/** @testOnly */
export interface MarkFlags {
  deleting: Flags;
  stopped: Flags;
  error: Flags;
  waiting: Flags;
  working: Flags;
}

export type AgentMark = "deleting" | "stopped" | "error" | "waiting" | "working" | null;

export function agentMark(id: string, f: MarkFlags): AgentMark {
  if (f.deleting[id]) return "deleting";
  if (f.stopped[id]) return "stopped";
  if (f.error[id]) return "error";
  if (f.waiting[id]) return "waiting";
  if (f.working[id]) return "working";
  return null;
}

export type News = Readonly<Record<string, "working" | "waiting">>;

// A working or waiting mark of a thread the user is not looking at is news when it is new, and stays
// news while it keeps its value.
export function nextNews(
  previous: Readonly<Record<string, AgentMark>>,
  current: Readonly<Record<string, AgentMark>>,
  news: News,
  lookingAt: string | null,
): News {
  const out: Record<string, "working" | "waiting"> = {};
  for (const [id, mark] of Object.entries(current)) {
    if (id === lookingAt || (mark !== "working" && mark !== "waiting")) continue;
    if (previous[id] !== mark || news[id] === mark) out[id] = mark;
  }
  return out;
}

export type RailTab = "all" | "working" | "waiting" | "notStarted";

export function inTab(tab: RailTab, mark: AgentMark, unsent: boolean): boolean {
  if (tab === "all") return true;
  if (tab === "notStarted") return unsent;
  return mark === tab;
}

// The tree with only the threads that pass; developments and projects left empty go.
export function filterTree(groups: readonly ProjectGroup[], keep: (t: ThreadRecord) => boolean): ProjectGroup[] {
  const out: ProjectGroup[] = [];
  for (const g of groups) {
    const developments = g.developments
      .map((d) => ({ development: d.development, threads: d.threads.filter(keep) }))
      .filter((d) => d.threads.length > 0);
    const threads = g.threads.filter(keep);
    if (developments.length > 0 || threads.length > 0) out.push({ project: g.project, developments, threads });
  }
  return out;
}

// The tab that holds the active thread once it left the selected one.
export function tabHolding(mark: AgentMark, unsent: boolean): RailTab | null {
  if (mark === "deleting") return null;
  if (mark === "working" || mark === "waiting") return mark;
  return unsent ? "notStarted" : "all";
}

const STATE_KEYS: Record<string, string> = {
  not_started: "thread.state.notStarted",
  progress: "thread.state.progress",
  stopped: "thread.state.stopped",
  done: "thread.state.done",
};

// The state as shown: absent reads as not started; an unknown value is shown as it came.
export function stateKey(state: string | undefined): { key: string } | { raw: string } {
  const s = state ?? "not_started";
  return STATE_KEYS[s] ? { key: STATE_KEYS[s] } : { raw: s };
}

const RAIL_DEFAULT_WIDTH = 208;
export const RAIL_MIN_WIDTH = 120;
export const RAIL_COLLAPSED_WIDTH = 24;
export const STAGE_MIN_WIDTH = 240;

export function railWidth(stored: unknown): number {
  return typeof stored === "number" && Number.isFinite(stored) && stored > 0 ? stored : RAIL_DEFAULT_WIDTH;
}
