// The staging area of the settings dialog: the values a page changed, kept per layer and key until
// Apply writes them. Pure functions over the answer of editor_settings_get.
import type { SettingsScope } from "../floor/settingsPages";

interface LayerView {
  values: unknown;
  readable: boolean;
  path: string;
  error: string | null;
}

export interface SettingsSnapshot {
  settings: unknown;
  defaults: unknown;
  global: LayerView;
  project: LayerView | null;
  // Program keys of the project layer that are not applied while the project is untrusted.
  withheld: string[];
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

function readLayer(value: unknown): LayerView | null {
  if (!isObject(value)) return null;
  return {
    values: isObject(value.values) ? value.values : {},
    readable: value.readable !== false,
    path: typeof value.path === "string" ? value.path : "",
    error: typeof value.error === "string" ? value.error : null,
  };
}

export function readSnapshot(answer: unknown): SettingsSnapshot {
  const a = isObject(answer) ? answer : {};
  return {
    settings: isObject(a.settings) ? a.settings : {},
    defaults: isObject(a.defaults) ? a.defaults : {},
    global: readLayer(a.global) ?? { values: {}, readable: true, path: "", error: null },
    project: readLayer(a.project),
    withheld: Array.isArray(a.withheld) ? a.withheld.filter((k): k is string => typeof k === "string") : [],
  };
}

export function valueAt(tree: unknown, key: string): unknown {
  let node = tree;
  for (const part of key.split(".")) {
    if (!isObject(node)) return undefined;
    node = node[part];
  }
  return node;
}

// `over` laid on `under`, objects merged member by member.
export function deepMerge(under: unknown, over: unknown): unknown {
  if (over === undefined) return under;
  if (!isObject(under) || !isObject(over)) return over;
  const out: Record<string, unknown> = { ...under };
  for (const [k, v] of Object.entries(over)) out[k] = deepMerge(under[k], v);
  return out;
}

function deepEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  // A removed key (null when staged) is no value at all.
  if ((a === null || a === undefined) && (b === null || b === undefined)) return true;
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    return a.every((v, i) => deepEqual(v, b[i]));
  }
  if (!isObject(a) || !isObject(b)) return false;
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  return [...keys].every((k) => deepEqual(a[k], b[k]));
}

// What a key is worth before any change: the effective value in the project scope, the defaults under
// the global layer in the global one.
export function baseValue(snapshot: SettingsSnapshot | null, scope: SettingsScope, key: string): unknown {
  if (!snapshot) return undefined;
  if (scope === "project") return valueAt(snapshot.settings, key);
  return deepMerge(valueAt(snapshot.defaults, key), valueAt(snapshot.global.values, key));
}

export const stagedKey = (scope: SettingsScope, key: string) => `${scope}|${key}`;

function splitStagedKey(joined: string): { scope: SettingsScope; key: string } {
  const at = joined.indexOf("|");
  return { scope: joined.slice(0, at) === "project" ? "project" : "global", key: joined.slice(at + 1) };
}

export interface Staging {
  staged: ReadonlyMap<string, unknown>;
  owners: ReadonlyMap<string, string>;
}

export const EMPTY_STAGING: Staging = { staged: new Map(), owners: new Map() };

// A value equal to the base drops what was staged for the key; any other is staged, owned by the page.
export function stageValue(
  staging: Staging,
  snapshot: SettingsSnapshot | null,
  change: { scope: SettingsScope; key: string; value: unknown; pageId: string },
): Staging {
  const joined = stagedKey(change.scope, change.key);
  const staged = new Map(staging.staged);
  const owners = new Map(staging.owners);
  if (deepEqual(change.value, baseValue(snapshot, change.scope, change.key))) {
    staged.delete(joined);
    owners.delete(joined);
  } else {
    staged.set(joined, change.value === undefined ? null : change.value);
    owners.set(joined, change.pageId);
  }
  return { staged, owners };
}

export interface PendingChange {
  scope: SettingsScope;
  key: string;
  value: unknown;
  owner: string | undefined;
}

// The staged changes that still differ from the base, but none for a layer that cannot be used:
// global before project, then by key.
export function pendingChanges(staging: Staging, snapshot: SettingsSnapshot | null): PendingChange[] {
  const out: PendingChange[] = [];
  for (const [joined, value] of staging.staged) {
    const { scope, key } = splitStagedKey(joined);
    const layer = scope === "project" ? snapshot?.project : snapshot?.global;
    if (snapshot && (!layer || !layer.readable)) continue;
    if (deepEqual(value, baseValue(snapshot, scope, key))) continue;
    out.push({ scope, key, value, owner: staging.owners.get(joined) });
  }
  const rank = (s: SettingsScope) => (s === "global" ? 0 : 1);
  return out.sort((a, b) => rank(a.scope) - rank(b.scope) || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
}

// Drops what a page staged (its Reset).
export function dropOwned(staging: Staging, pageId: string): Staging {
  const staged = new Map(staging.staged);
  const owners = new Map(staging.owners);
  for (const [joined, owner] of staging.owners)
    if (owner === pageId) {
      staged.delete(joined);
      owners.delete(joined);
    }
  return { staged, owners };
}

interface ApplyOutcome {
  written: PendingChange[];
  // The key, ": " and why it could not be written; the first failure stops the rest.
  failure: string | null;
}

// Writes the changes one by one in their order, stopping at the first that fails.
export async function writeChanges(
  changes: readonly PendingChange[],
  write: (change: PendingChange) => Promise<void>,
  errorText: (e: unknown) => string,
): Promise<ApplyOutcome> {
  const written: PendingChange[] = [];
  for (const change of changes) {
    try {
      await write(change);
    } catch (e) {
      return { written, failure: `${change.key}: ${errorText(e)}` };
    }
    written.push(change);
  }
  return { written, failure: null };
}

export function withoutWritten(staging: Staging, written: readonly PendingChange[]): Staging {
  const staged = new Map(staging.staged);
  const owners = new Map(staging.owners);
  for (const w of written) {
    staged.delete(stagedKey(w.scope, w.key));
    owners.delete(stagedKey(w.scope, w.key));
  }
  return { staged, owners };
}
