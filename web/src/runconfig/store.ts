// The run configurations of the active thread: loaded when the thread changes, reloaded a moment
// after its build files change, with the selection and the temporary configurations kept in local
// storage.
import { newestRead } from "../floor/newestRead";
import { reportFailure } from "../floor/notifications";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { browserStorage, Store } from "../state";
import { threadsState } from "../threads/store";
import { windowState } from "../windows/context";
import { listRunConfigs, onFsChanged, saveRunConfigs } from "./api";
import { addTemporary, bestDetected, changesConfigs, rootErrorText } from "./model";
import { storedForm, type RootError, type RunConfig } from "./record";

export interface RunConfigStore {
  threadId: string | null;
  configs: RunConfig[];
  templates: RunConfig[];
  roots: string[];
  rootErrors: Record<string, RootError>;
  loaded: boolean;
  loadError: string | null;
  selectedId: string | null;
  temporary: string[];
  chooserOpen: boolean;
  // The editor, open on a configuration id (or on the selection when null).
  editor: { configId: string | null } | null;
}

const EMPTY: RunConfigStore = {
  threadId: null,
  configs: [],
  templates: [],
  roots: [],
  rootErrors: {},
  loaded: false,
  loadError: null,
  selectedId: null,
  temporary: [],
  chooserOpen: false,
  editor: null,
};

export const runConfigs = new Store<RunConfigStore>(EMPTY);

// Whether a configuration runs now; the run tool window sets it when it lands.
export const runningIds = new Store<ReadonlySet<string>>(new Set());

const SELECTED_KEY = "tarnwick.run.selected:";
const TEMPORARY_KEY = "tarnwick.run.temporary:";
/** @testOnly */
export const RELOAD_DELAY_MS = 300;

function scope(): string {
  return windowState.get().context.projectId ?? "global";
}

function readTemporary(root: string): RunConfig[] {
  try {
    const raw = browserStorage()?.getItem(TEMPORARY_KEY + root);
    const list = raw ? (JSON.parse(raw) as unknown) : [];
    return Array.isArray(list) ? (list as RunConfig[]).filter((c) => c && typeof c.id === "string") : [];
  } catch {
    return [];
  }
}

function writeTemporary(root: string, list: RunConfig[]): void {
  const storage = browserStorage();
  if (!storage) return;
  if (list.length === 0) storage.removeItem(TEMPORARY_KEY + root);
  else storage.setItem(TEMPORARY_KEY + root, JSON.stringify(list));
}

export function selectConfig(id: string | null): void {
  runConfigs.update((s) => ({ ...s, selectedId: id }));
  const storage = browserStorage();
  if (!storage) return;
  if (id) storage.setItem(SELECTED_KEY + scope(), id);
  else storage.removeItem(SELECTED_KEY + scope());
}

// How many loads have finished.
const loads = new Store(0);

const configsRead = newestRead();

export async function reloadRunConfigs(): Promise<void> {
  const threadId = runConfigs.get().threadId;
  if (!threadId) return;
  const stands = configsRead();
  try {
    const listed = await listRunConfigs(threadId);
    if (!stands()) return;
    const configs: RunConfig[] = [];
    const templates: RunConfig[] = [];
    const rootErrors: Record<string, RootError> = {};
    const temporary: string[] = [];
    for (const r of listed) {
      if (r.error) rootErrors[r.root] = r.error;
      configs.push(...r.configs.map((c) => ({ ...c, root: c.root || r.root })));
      templates.push(...r.templates.map((c) => ({ ...c, root: c.root || r.root })));
    }
    const ids = new Set(configs.map((c) => c.id));
    for (const r of listed) {
      for (const t of readTemporary(r.root)) {
        if (ids.has(t.id)) continue;
        ids.add(t.id);
        configs.push({ ...t, root: r.root });
        temporary.push(t.id);
      }
    }
    const s = runConfigs.get();
    const stored = browserStorage()?.getItem(SELECTED_KEY + scope()) ?? null;
    const selectedId =
      [s.selectedId, stored].find((id) => id && ids.has(id)) ?? bestDetected(configs)?.id ?? configs[0]?.id ?? null;
    runConfigs.set({
      ...s,
      configs,
      templates,
      roots: listed.map((r) => r.root),
      rootErrors,
      loaded: true,
      loadError: null,
      selectedId,
      temporary,
    });
    loads.set(loads.get() + 1);
  } catch (e) {
    if (!stands()) return;
    runConfigs.update((s) => ({ ...s, configs: [], templates: [], roots: [], loaded: true, loadError: errorText(e) }));
  }
}

export function openEditor(configId: string | null = null): void {
  runConfigs.update((s) => ({ ...s, editor: { configId }, chooserOpen: false }));
}

export function closeEditor(): void {
  runConfigs.update((s) => ({ ...s, editor: null }));
}

export function toggleChooser(open = !runConfigs.get().chooserOpen): void {
  runConfigs.update((s) => ({ ...s, chooserOpen: open }));
}

// A configuration started without being stored: it becomes the selection and joins its root's list.
export function makeTemporary(config: RunConfig): void {
  const list = addTemporary(readTemporary(config.root), config, (id) => runningIds.get().has(id));
  writeTemporary(config.root, list);
  const kept = new Set(list.map((c) => c.id));
  runConfigs.update((s) => {
    const dropped = s.temporary.filter((id) => !kept.has(id) && id !== config.id);
    const configs = [...s.configs.filter((c) => c.id !== config.id && !dropped.includes(c.id)), config];
    return { ...s, configs, temporary: [...s.temporary.filter((id) => kept.has(id) && id !== config.id), config.id] };
  });
  selectConfig(config.id);
}

// "Save '{name}' Configuration": the temporary one leaves the list and is stored with its root's own.
export async function saveTemporary(id: string): Promise<void> {
  const s = runConfigs.get();
  const config = s.configs.find((c) => c.id === id);
  if (!config || !s.threadId) return;
  if (s.rootErrors[config.root]) {
    reportFailure(text("run.edit.cannotSave"), rootErrorText(s.rootErrors[config.root]));
    return;
  }
  const stored = s.configs.filter((c) => c.root === config.root && !c.detected && !s.temporary.includes(c.id));
  try {
    await saveRunConfigs(
      s.threadId,
      config.root,
      [...stored, config].map((c) => storedForm(c)),
      [],
    );
    writeTemporary(
      config.root,
      readTemporary(config.root).filter((c) => c.id !== id),
    );
    await reloadRunConfigs();
  } catch (e) {
    reportFailure(text("run.edit.cannotSave"), e);
  }
}

let reloadTimer: ReturnType<typeof setTimeout> | null = null;

function follow(threadId: string | null): void {
  if (runConfigs.get().threadId === threadId) return;
  // Another thread: the reads on their way are of the one left.
  configsRead();
  if (reloadTimer) clearTimeout(reloadTimer);
  runConfigs.set({ ...EMPTY, threadId, selectedId: null });
  if (threadId) void reloadRunConfigs();
}

export function startRunConfigs(): () => void {
  follow(threadsState.get().active);
  const offThreads = threadsState.subscribe(() => follow(threadsState.get().active));
  const offFs = onFsChanged((changed) => {
    if (!changed || changed.threadId !== runConfigs.get().threadId) return;
    const paths = [...(changed.created ?? []), ...(changed.modified ?? []), ...(changed.removed ?? [])];
    if (!paths.some((p) => typeof p === "string" && changesConfigs(p))) return;
    if (reloadTimer) clearTimeout(reloadTimer);
    reloadTimer = setTimeout(() => {
      reloadTimer = null;
      void reloadRunConfigs();
    }, RELOAD_DELAY_MS);
  });
  const onUnload = () => runConfigs.set(EMPTY);
  window.addEventListener("pagehide", onUnload);
  return () => {
    offThreads();
    offFs();
    window.removeEventListener("pagehide", onUnload);
    if (reloadTimer) clearTimeout(reloadTimer);
  };
}
