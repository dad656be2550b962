// The workbench UI state record: loaded once at mount, handed to its owners, then rebuilt from the
// members and saved 400 ms after the last change.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

export interface UiStateMembers {
  activeThread: string | null;
  // `editorAreas`: per project, the editor area's share of the stage's height (0..1) and whether it
  // has the whole height.
  panelSizes: { rail?: number; railCollapsed?: boolean; editorAreas?: Record<string, EditorAreaSize> };
  tabs: Record<string, { files: string[]; active: string | null }>;
  editors: Record<string, Json>;
  view: Record<string, Json>;
  toolWindows: Json | undefined;
  projectTree: Json | undefined;
  mcp: { enabled: true } | undefined;
}

export interface EditorAreaSize {
  share: number;
  full?: true;
}

// At most this many projects keep an editor-area size.
const EDITOR_AREAS_KEPT = 200;

function editorAreas(v: unknown): Record<string, EditorAreaSize> | undefined {
  if (!isObject(v)) return undefined;
  const out: Record<string, EditorAreaSize> = {};
  for (const [id, size] of Object.entries(v).slice(0, EDITOR_AREAS_KEPT)) {
    if (!isObject(size) || typeof size.share !== "number" || !Number.isFinite(size.share)) continue;
    out[id] = { share: Math.min(1, Math.max(0, size.share)), ...(size.full === true ? { full: true } : {}) };
  }
  return Object.keys(out).length > 0 ? out : undefined;
}

/** @testOnly */
export const SAVE_DELAY_MS = 400;

// What a window starts from when `ui_state_load` fails.
export function fallbackRecord(): Record<string, Json> {
  return { panelSizes: {}, tabs: {} };
}

function isObject(v: unknown): v is Record<string, Json> {
  return !!v && typeof v === "object" && !Array.isArray(v);
}

function isEmpty(v: unknown): boolean {
  if (v === undefined || v === null) return true;
  if (Array.isArray(v)) return v.length === 0;
  if (isObject(v)) return Object.keys(v).length === 0;
  return false;
}

// The members as the loaded record gives them; anything malformed reads as empty.
export function membersFromRecord(record: unknown): UiStateMembers {
  const r = isObject(record) ? record : {};
  const panel = isObject(r.panelSizes) ? r.panelSizes : {};
  const tabs: UiStateMembers["tabs"] = {};
  if (isObject(r.tabs)) {
    for (const [id, t] of Object.entries(r.tabs)) {
      if (!isObject(t)) continue;
      tabs[id] = {
        files: Array.isArray(t.files) ? t.files.filter((f): f is string => typeof f === "string") : [],
        active: typeof t.active === "string" ? t.active : null,
      };
    }
  }
  return {
    activeThread: typeof r.activeThread === "string" ? r.activeThread : null,
    panelSizes: {
      ...(typeof panel.rail === "number" ? { rail: panel.rail } : {}),
      ...(panel.railCollapsed === true ? { railCollapsed: true } : {}),
      ...(editorAreas(panel.editorAreas) ? { editorAreas: editorAreas(panel.editorAreas) } : {}),
    },
    tabs,
    editors: isObject(r.editors) ? r.editors : {},
    view: isObject(r.view) ? r.view : {},
    toolWindows: r.toolWindows === undefined ? undefined : r.toolWindows,
    projectTree: r.projectTree === undefined ? undefined : r.projectTree,
    mcp: isObject(r.mcp) && r.mcp.enabled === true ? { enabled: true } : undefined,
  };
}

// The whole record to save. Members that are empty are left out where the record says so.
export function assembleRecord(m: UiStateMembers): Record<string, Json> {
  const record: Record<string, Json> = {};
  if (m.activeThread !== null) record.activeThread = m.activeThread;
  const panelSizes: Record<string, Json> = {};
  if (typeof m.panelSizes.rail === "number") panelSizes.rail = Math.round(m.panelSizes.rail);
  if (m.panelSizes.railCollapsed === true) panelSizes.railCollapsed = true;
  const areas = editorAreas(m.panelSizes.editorAreas);
  if (areas) panelSizes.editorAreas = areas as unknown as Json;
  record.panelSizes = panelSizes;
  const tabs: Record<string, Json> = {};
  // Open files are not kept across runs; only which tab was active.
  for (const [id, t] of Object.entries(m.tabs)) tabs[id] = { files: [], active: t.active };
  record.tabs = tabs;
  const editors: Record<string, Json> = {};
  for (const [id, layout] of Object.entries(m.editors)) if (!isEmpty(layout)) editors[id] = layout;
  if (!isEmpty(editors)) record.editors = editors;
  if (!isEmpty(m.view)) record.view = m.view;
  if (!isEmpty(m.toolWindows)) record.toolWindows = m.toolWindows as Json;
  if (!isEmpty(m.projectTree)) record.projectTree = m.projectTree as Json;
  if (m.mcp) record.mcp = m.mcp;
  return record;
}

interface SaverDeps {
  save(state: Record<string, Json>): Promise<unknown>;
  // A failed save; the next change is saved all the same.
  failed(error: unknown): void;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

// Schedules saves once the restore is done; each change restarts the wait.
export class UiStateSaver {
  private started = false;
  private timer: unknown = null;
  private pending: Record<string, Json> | null = null;

  constructor(private readonly deps: SaverDeps) {}

  // The restore has handed every member to its owner: changes from now on are saved.
  start(): void {
    this.started = true;
  }

  changed(record: Record<string, Json>): void {
    if (!this.started) return;
    this.pending = record;
    if (this.timer !== null) this.deps.clearTimer(this.timer);
    this.timer = this.deps.setTimer(() => {
      this.timer = null;
      const state = this.pending;
      this.pending = null;
      if (state) this.deps.save(state).catch((e: unknown) => this.deps.failed(e));
    }, SAVE_DELAY_MS);
  }

  dispose(): void {
    if (this.timer !== null) this.deps.clearTimer(this.timer);
    this.timer = null;
    this.started = false;
  }
}
