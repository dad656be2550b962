// The settings dialog of this window: which page it shows, the search, the snapshot of the layers it
// edits, the staged changes and their writing. One per window, in the settings window or, when that
// could not be made, as a modal dialog of the window that asked.
import {
  settingsPageById,
  settingsPages,
  settingsPageShown,
  type SettingsPage,
  type SettingsScope,
} from "../floor/settingsPages";
import { errorText } from "../ipc";
import { Store } from "../state";
import { editorSettingSet, editorSettingsGet, onEditorSettingsChanged } from "./api";
import {
  baseValue,
  deepMerge,
  dropOwned,
  EMPTY_STAGING,
  pendingChanges,
  readSnapshot,
  stagedKey,
  stageValue,
  valueAt,
  withoutWritten,
  writeChanges,
  type PendingChange,
  type SettingsSnapshot,
  type Staging,
} from "./staging";
import { GROUP_PREFIX } from "./tree";

const INITIAL_PAGE = "editor.general";

export interface SettingsDialogState {
  open: boolean;
  // Shown as a modal dialog inside the window that asked.
  modal: boolean;
  pageId: string;
  query: string;
  newProjects: boolean;
  threadId: string | null;
  projectId: string | null;
  snapshot: SettingsSnapshot | null;
  // Why the snapshot could not be read.
  loadError: string | null;
  staging: Staging;
  // The chosen scope per scope group or page id.
  scopes: ReadonlyMap<string, SettingsScope>;
  saving: boolean;
  error: string | null;
  history: readonly string[];
  historyAt: number;
  // Nodes the user opened or closed in the tree.
  expanded: ReadonlyMap<string, boolean>;
  // What a page that saves apart wrote (by staged key), shown over the snapshot until a read begun
  // after the write ended has come back: the snapshot of before the write must not show again.
  written: ReadonlyMap<string, WrittenValue>;
  // The unsaved input of pages that save apart, by page id, saved by OK and Apply.
  held: ReadonlyMap<string, () => Promise<string | null>>;
}

interface WrittenValue {
  value: unknown;
  write: number;
  // The first read that sees the write's outcome; null while the write is on its way.
  seenBy: number | null;
}

const closed = (pageId: string): SettingsDialogState => ({
  open: false,
  modal: false,
  pageId,
  query: "",
  newProjects: false,
  threadId: null,
  projectId: null,
  snapshot: null,
  loadError: null,
  staging: EMPTY_STAGING,
  scopes: new Map(),
  saving: false,
  error: null,
  history: [],
  historyAt: -1,
  expanded: new Map(),
  written: new Map(),
  held: new Map(),
});

export const settingsDialog = new Store<SettingsDialogState>(closed(INITIAL_PAGE));

let stopFollowing: (() => void) | null = null;
let latestRead = 0;
let latestWrite = 0;

// Of overlapping reads only the latest answer counts.
export function refreshSnapshot(): Promise<void> {
  const mine = ++latestRead;
  const { threadId } = settingsDialog.get();
  return editorSettingsGet(threadId).then(
    (answer) => {
      if (mine !== latestRead || !settingsDialog.get().open) return;
      settingsDialog.update((s) => ({
        ...s,
        snapshot: readSnapshot(answer),
        loadError: null,
        written: new Map([...s.written].filter(([, w]) => w.seenBy === null || w.seenBy > mine)),
      }));
    },
    (e: unknown) => {
      if (mine !== latestRead || !settingsDialog.get().open) return;
      settingsDialog.update((s) => ({ ...s, loadError: errorText(e) }));
    },
  );
}

// The page id without what follows "#"; null when no such page can be shown in this dialog.
/** @testOnly */
export function showablePage(
  reference: string | null | undefined,
  context: { threadId: string | null; projectId: string | null },
): string | null {
  if (!reference) return null;
  const id = reference.split("#")[0];
  if (id.startsWith(GROUP_PREFIX)) {
    const group = id.slice(GROUP_PREFIX.length);
    return settingsPages().some((p) => p.groupKey === group) ? id : null;
  }
  const page = settingsPageById(id);
  if (!page) return null;
  if (page.needsProject && !context.threadId && !context.projectId) return null;
  return id;
}

interface OpenRequest {
  page?: string | null;
  newProjects?: boolean;
  threadId?: string | null;
  projectId?: string | null;
  modal?: boolean;
}

export function openSettingsDialog(request: OpenRequest): void {
  const previous = settingsDialog.get();
  const context = { threadId: request.threadId ?? null, projectId: request.projectId ?? null };
  const pageId = showablePage(request.page, context) ?? previous.pageId;
  settingsDialog.set({
    ...closed(pageId),
    open: true,
    modal: request.modal === true,
    newProjects: request.newProjects === true,
    ...context,
    history: [pageId],
    historyAt: 0,
  });
  settingsPageShown(pageId);
  stopFollowing?.();
  stopFollowing = onEditorSettingsChanged((thread) => {
    const s = settingsDialog.get();
    if (thread === null || thread === s.threadId) void refreshSnapshot();
  });
  void refreshSnapshot();
}

// Closing forgets everything but the page shown, so that reopening shows it again.
export function closeSettingsDialog(): void {
  stopFollowing?.();
  stopFollowing = null;
  latestRead++;
  settingsDialog.set(closed(settingsDialog.get().pageId));
}

export function showPage(reference: string): void {
  const s = settingsDialog.get();
  const id = showablePage(reference, s);
  if (!id || id === s.pageId) return;
  const history = [...s.history.slice(0, s.historyAt + 1), id];
  settingsDialog.set({ ...s, pageId: id, history, historyAt: history.length - 1, error: null });
  settingsPageShown(id);
}

export function goBack(step: -1 | 1): void {
  const s = settingsDialog.get();
  const at = s.historyAt + step;
  const id = s.history[at];
  if (id === undefined || !showablePage(id, s)) return;
  settingsDialog.set({ ...s, pageId: id, historyAt: at });
}

export function setQuery(query: string): void {
  settingsDialog.update((s) => ({ ...s, query }));
}

export function setExpanded(key: string, open: boolean): void {
  settingsDialog.update((s) => ({ ...s, expanded: new Map(s.expanded).set(key, open) }));
}

// Whether the page may write the project layer here: the switch is offered (or drawn by the page).
export function projectScopeOffered(s: SettingsDialogState, page: SettingsPage | undefined): boolean {
  return Boolean(page?.projectScope && s.threadId && !s.newProjects && s.snapshot?.project);
}

export function scopeOf(s: SettingsDialogState, page: SettingsPage | undefined): SettingsScope {
  if (!page || !projectScopeOffered(s, page)) return "global";
  return s.scopes.get(page.scopeGroup ?? page.id) ?? page.defaultScope ?? "global";
}

export function chooseScope(page: SettingsPage, scope: SettingsScope): void {
  settingsDialog.update((s) => ({ ...s, scopes: new Map(s.scopes).set(page.scopeGroup ?? page.id, scope) }));
}

export function valueFor(s: SettingsDialogState, scope: SettingsScope, key: string): unknown {
  const joined = stagedKey(scope, key);
  if (s.staging.staged.has(joined)) return s.staging.staged.get(joined);
  const written = s.written.get(joined);
  if (written && written.value != null)
    return scope === "global" ? deepMerge(valueAt(s.snapshot?.defaults, key), written.value) : written.value;
  return baseValue(s.snapshot, scope, key);
}

export function stageSetting(pageId: string, scope: SettingsScope, key: string, value: unknown): void {
  settingsDialog.update((s) => ({
    ...s,
    staging: stageValue(s.staging, s.snapshot, { scope, key, value, pageId }),
  }));
}

// A page that saves apart writes at once; a failure shows in the footer.
// The page shows the value at once; once the write has ended, a fresh read shows what the layer
// holds, the value or, after a failure, what was there.
export function writeAtOnce(scope: SettingsScope, key: string, value: unknown): void {
  const { threadId } = settingsDialog.get();
  const joined = stagedKey(scope, key);
  const write = ++latestWrite;
  settingsDialog.update((s) => ({ ...s, written: new Map(s.written).set(joined, { value, write, seenBy: null }) }));
  const ended = (error: string | null) => {
    const seenBy = latestRead + 1;
    settingsDialog.update((s) => {
      const mine = s.written.get(joined);
      const written = mine?.write === write ? new Map(s.written).set(joined, { ...mine, seenBy }) : s.written;
      return { ...s, error, written };
    });
    void refreshSnapshot();
  };
  editorSettingSet({ threadId, scope, key, value: value === undefined ? null : value }).then(
    () => ended(null),
    (e: unknown) => ended(`${key}: ${errorText(e)}`),
  );
}

export function holdUnsaved(pageId: string, save: (() => Promise<string | null>) | null): void {
  settingsDialog.update((s) => {
    if (s.held.get(pageId) === (save ?? undefined)) return s;
    const held = new Map(s.held);
    if (save) held.set(pageId, save);
    else held.delete(pageId);
    return { ...s, held };
  });
}

// Whether OK and Apply have something to write: staged changes, or a page's unsaved input.
export function hasPending(s: SettingsDialogState): boolean {
  return s.held.size > 0 || pendingOf(s).length > 0;
}

function pendingOf(s: SettingsDialogState): PendingChange[] {
  return pendingChanges(s.staging, s.snapshot);
}

export function dirtyPages(s: SettingsDialogState): Set<string> {
  return new Set(pendingOf(s).flatMap((c) => (c.owner ? [c.owner] : [])));
}

export function resetPage(pageId: string): void {
  settingsDialog.update((s) => ({ ...s, staging: dropOwned(s.staging, pageId) }));
}

// Writes the pending changes in order, stopping at the first failure, then saves the pages' held
// input; answers whether all were written.
export async function applySettings(): Promise<boolean> {
  const start = settingsDialog.get();
  if (start.saving) return false;
  const changes = pendingOf(start);
  if (changes.length === 0 && start.held.size === 0) return true;
  settingsDialog.update((s) => ({ ...s, saving: true, error: null }));
  const outcome = await writeChanges(
    changes,
    (c) => editorSettingSet({ threadId: start.threadId, scope: c.scope, key: c.key, value: c.value }),
    errorText,
  );
  // The written values stay staged until the layers are read again, so that nothing flips back.
  if (outcome.written.length > 0) await refreshSnapshot();
  let failure = outcome.failure;
  for (const [pageId, save] of failure === null ? start.held : []) {
    const failed = await save().catch((e: unknown) => errorText(e));
    if (failed !== null) {
      failure = failed;
      break;
    }
    // A page that held input again while it saved keeps the newer one.
    settingsDialog.update((s) => {
      if (s.held.get(pageId) !== save) return s;
      const held = new Map(s.held);
      held.delete(pageId);
      return { ...s, held };
    });
  }
  settingsDialog.update((s) => ({
    ...s,
    saving: false,
    staging: withoutWritten(s.staging, outcome.written),
    error: failure,
  }));
  return failure === null;
}
