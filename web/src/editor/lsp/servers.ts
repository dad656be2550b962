// The language servers of each thread the page shows, kept current from the servers' events, and
// which of them serve a document.
import { logFailure, notifyWindow, type Level } from "../../floor/notifications";
import { text } from "../../i18n";
import { lspServers } from "../../settings/tools/api";
import { Store } from "../../state";
import {
  onLanguageServer,
  onLanguageServerRemoved,
  onLanguageServerWarning,
  onLspMessage,
  onServerEventsMissed,
  type ServerInfo,
  type ServerStatus,
} from "./api";
import { installTool } from "./install";

const STATUS_WEIGHT: Record<ServerStatus, number> = {
  crashed: 6,
  misconfigured: 5,
  missing: 4,
  starting: 3,
  busy: 2,
  ready: 1,
  stopped: 0,
};

// Under the root (the root itself, or a path below it) and of the language, worst state first. Of
// the servers of one name only the one of the deepest root serves the file: a nested module's file
// is not the outer module's, whose server may be stuck on a load of its own.
export function serversOf(servers: readonly ServerInfo[], absolutePath: string, language: string): ServerInfo[] {
  const trimmed = (root: string) => root.replace(/[/\\]+$/, "");
  const under = (root: string) => {
    const r = trimmed(root);
    return absolutePath === r || absolutePath.startsWith(`${r}/`) || absolutePath.startsWith(`${r}\\`);
  };
  const holding = servers.filter((s) => under(s.root) && (s.languages.length === 0 || s.languages.includes(language)));
  const deepest = new Map<string, number>();
  for (const s of holding) deepest.set(s.name, Math.max(deepest.get(s.name) ?? 0, trimmed(s.root).length));
  return holding
    .filter((s) => trimmed(s.root).length === deepest.get(s.name))
    .sort((a, b) => (STATUS_WEIGHT[b.status] ?? 0) - (STATUS_WEIGHT[a.status] ?? 0) || a.id - b.id);
}

const running = (status: ServerStatus) => status === "ready" || status === "busy";

export const served = (servers: readonly ServerInfo[]) => servers.some((s) => running(s.status));

// Whether a serving one of these servers offers the capability; one that has not said counts as offering.
export const offered = (servers: readonly ServerInfo[], provider: string) =>
  servers.some((s) => running(s.status) && (s.offers === undefined || s.offers.includes(provider)));

interface Watch {
  store: Store<ServerInfo[]>;
  users: number;
  loading: number;
  // The latest read is on its way: what it answers was read before the events that come meanwhile.
  reading: boolean;
}

const watches = new Map<string, Watch>();
// The last list of each thread nobody watches any more (the newest few): an editor shown again starts
// from it while its own read is on the way, so a key pressed at once finds the server that served a
// moment ago rather than none.
const lastLists = new Map<string, ServerInfo[]>();
const LAST_LISTS_KEPT = 32;
let stopEvents: (() => void) | null = null;

function load(threadId: string, w: Watch): void {
  const n = ++w.loading;
  w.reading = true;
  lspServers(threadId).then(
    (list) => {
      if (n !== w.loading) return;
      w.reading = false;
      w.store.set(list);
    },
    (e) => {
      if (n !== w.loading) return;
      w.reading = false;
      w.store.set([]);
      logFailure("the language servers could not be listed", e);
    },
  );
}

function follow(): void {
  if (stopEvents) return;
  const stops = [
    onLanguageServer((e) => {
      const w = watches.get(e.threadId);
      if (!w) return;
      const list = w.store.get();
      const known = list.find((s) => s.id === e.server);
      if (!known) return load(e.threadId, w);
      // A server that has just started serving is asked what it offers, before the page asks it anything.
      if (running(e.status) && !running(known.status)) return load(e.threadId, w);
      w.store.set(
        list.map((s) =>
          s.id === e.server
            ? {
                ...s,
                status: e.status,
                message: e.message ?? null,
                untrusted: e.untrusted === true,
                reason: e.reason ?? null,
              }
            : s,
        ),
      );
      // A read on its way may have been made before this change: its answer would put the old status
      // back, with no later event to mend it. A read made after it takes its place.
      if (w.reading) load(e.threadId, w);
    }),
    onLanguageServerRemoved((e) => {
      const w = watches.get(e.threadId);
      if (w) w.store.set(w.store.get().filter((s) => s.id !== e.server));
    }),
    // A dropped stream took the status changes sent meanwhile with it: the lists are read again.
    onServerEventsMissed(() => {
      for (const [threadId, w] of watches) load(threadId, w);
    }),
    // What a server says to the user, titled with its name. A server that speaks before the page has
    // heard of it (its first message can beat the list) is asked for; its number stands for a name
    // only when the list does not have it either.
    onLspMessage((e) => {
      const level: Level = e.kind === "error" || e.kind === "warning" ? e.kind : "info";
      const show = (servers: readonly ServerInfo[]) => {
        const name = servers.find((s) => s.id === e.server)?.name ?? text("lsp.notice.serverId", { id: e.server });
        notifyWindow({ level, title: text("lsp.notice.title", { name }), body: e.message });
      };
      const known = knownServers(e.threadId);
      if (known.some((s) => s.id === e.server)) return show(known);
      lspServers(e.threadId).then(show, () => show(known));
    }),
    onLanguageServerWarning((e) => {
      const tool = e.installTool;
      notifyWindow({
        level: "warning",
        group: "lsp",
        key: `lsp:${e.threadId}:${e.server}`,
        title: text("lsp.notice.title", { name: e.name }),
        body: e.message,
        actions: tool
          ? [{ label: text("tools.install"), run: () => void installTool(tool, watchedThreads) }]
          : undefined,
      });
    }),
  ];
  stopEvents = () => stops.forEach((s) => s());
}

// The thread's servers; `release` once the caller stops watching (the last one drops the list).
export function watchServers(threadId: string): { store: Store<ServerInfo[]>; release(): void } {
  let w = watches.get(threadId);
  if (!w) {
    w = { store: new Store<ServerInfo[]>(lastLists.get(threadId) ?? []), users: 0, loading: 0, reading: false };
    lastLists.delete(threadId);
    watches.set(threadId, w);
    follow();
    load(threadId, w);
  }
  w.users++;
  const watch = w;
  let released = false;
  return {
    store: watch.store,
    release() {
      if (released) return;
      released = true;
      if (--watch.users > 0 || watches.get(threadId) !== watch) return;
      watches.delete(threadId);
      lastLists.delete(threadId);
      lastLists.set(threadId, watch.store.get());
      if (lastLists.size > LAST_LISTS_KEPT) lastLists.delete(lastLists.keys().next().value as string);
    },
  };
}

// Reads a watched thread's list again: a busy server's message tells how long its progress has run
// as of the reading.
export function refreshServers(threadId: string): void {
  const w = watches.get(threadId);
  if (w) load(threadId, w);
}

// The threads whose servers the page follows now.
export const watchedThreads = () => [...watches.keys()];

// The list of a thread if someone watches it (the notices name servers from it).
function knownServers(threadId: string): ServerInfo[] {
  return watches.get(threadId)?.store.get() ?? [];
}
