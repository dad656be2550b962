// The main toolbar's layout: which entries sit on the left and right of the title bar, and which
// widgets the user hid. Entries are widget ids or "action:" + an action id. Every function here is
// pure: it takes a layout and gives a new one.
import { isSubsequence } from "../floor/subsequence";

export type Side = "left" | "right";

export interface ToolbarRecord {
  left: string[];
  right: string[];
  hidden: string[];
}

interface Widget {
  id: string;
  titleKey: string;
  side: Side;
  priority: number;
}

export const SETTINGS_KEY = "appearance.mainToolbar";
const ACTION_PREFIX = "action:";

const WIDGETS: readonly Widget[] = [
  { id: "project", titleKey: "titlebar.widget.project", side: "left", priority: 0 },
  { id: "vcs.branch", titleKey: "titlebar.widget.vcs", side: "left", priority: 10 },
  { id: "build.project", titleKey: "titlebar.widget.build", side: "right", priority: -1 },
  { id: "run.widget", titleKey: "titlebar.widget.run", side: "right", priority: 0 },
];

// The project widget always leads the left side.
const FIRST_ON_LEFT = "project";

export function widgetOf(id: string): Widget | undefined {
  return WIDGETS.find((w) => w.id === id);
}

function isAction(entry: string): boolean {
  return entry.startsWith(ACTION_PREFIX);
}

export function actionIdOf(entry: string): string | null {
  return isAction(entry) ? entry.slice(ACTION_PREFIX.length) : null;
}

function byPriority(a: Widget, b: Widget): number {
  return a.priority - b.priority || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

export function defaultLayout(): ToolbarRecord {
  const side = (s: Side) =>
    WIDGETS.filter((w) => w.side === s)
      .sort(byPriority)
      .map((w) => w.id);
  return { left: side("left"), right: side("right"), hidden: [] };
}

function stringList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

// A stored value as a record, or null when it is absent or not a record (both mean the default).
function readRecord(value: unknown): ToolbarRecord | null {
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  return { left: stringList(v.left), right: stringList(v.right), hidden: stringList(v.hidden) };
}

// What the toolbar shows: the stored lists as they are, then every widget the record does not
// mention appended to its default side, so widgets added since the record was written show up once.
export function effectiveLayout(stored: unknown): ToolbarRecord {
  const record = readRecord(stored);
  if (!record) return defaultLayout();
  const known = (e: string) => isAction(e) || widgetOf(e) !== undefined;
  const seen = new Set<string>();
  const keep = (list: string[]) =>
    list.filter((e) => {
      if (!known(e) || seen.has(e)) return false;
      seen.add(e);
      return true;
    });
  const left = keep(record.left);
  const right = keep(record.right);
  const hidden = record.hidden.filter((e) => widgetOf(e) !== undefined && !seen.has(e));
  const mentioned = new Set([...left, ...right, ...hidden]);
  for (const w of [...WIDGETS].sort(byPriority)) {
    if (mentioned.has(w.id)) continue;
    if (w.side === "left") {
      if (w.id === FIRST_ON_LEFT) left.unshift(w.id);
      else left.push(w.id);
    } else right.push(w.id);
  }
  return { left, right, hidden: [...new Set(hidden)] };
}

function sideOf(layout: ToolbarRecord, entry: string): Side | null {
  if (layout.left.includes(entry)) return "left";
  if (layout.right.includes(entry)) return "right";
  return null;
}

function copy(layout: ToolbarRecord): ToolbarRecord {
  return { left: [...layout.left], right: [...layout.right], hidden: [...layout.hidden] };
}

// One item of the title bar's context menu.
interface ToggleItem {
  id: string;
  entry: string;
  checked: boolean;
}

// One checked item per entry of both sides, then one unchecked item per hidden widget.
export function contextMenuItems(layout: ToolbarRecord): ToggleItem[] {
  const present = [...layout.left, ...layout.right].map((entry) => ({ id: `toolbar.${entry}`, entry, checked: true }));
  const hidden = layout.hidden.map((entry) => ({ id: `toolbar.${entry}`, entry, checked: false }));
  return [...present, ...hidden];
}

// The context menu's toggle: a present entry leaves its side (a widget then goes to hidden); an
// absent one is appended to its widget's side (an action to the left) and leaves hidden.
export function toggleEntry(layout: ToolbarRecord, entry: string): ToolbarRecord {
  const next = copy(layout);
  const side = sideOf(next, entry);
  if (side) {
    next[side] = next[side].filter((e) => e !== entry);
    if (!isAction(entry) && !next.hidden.includes(entry)) next.hidden.push(entry);
    return next;
  }
  const target: Side = isAction(entry) ? "left" : (widgetOf(entry)?.side ?? "left");
  next[target].push(entry);
  next.hidden = next.hidden.filter((e) => e !== entry);
  return next;
}

// Removes the entry at `index` of `side`; a widget goes to hidden, an action is simply gone.
export function removeEntry(layout: ToolbarRecord, side: Side, index: number): ToolbarRecord {
  const entry = layout[side][index];
  if (entry === undefined) return layout;
  const next = copy(layout);
  next[side].splice(index, 1);
  if (!isAction(entry) && !next.hidden.includes(entry)) next.hidden.push(entry);
  return next;
}

// Swaps the entry with its neighbour (delta -1 up, +1 down); nothing at the ends.
export function moveEntry(layout: ToolbarRecord, side: Side, index: number, delta: -1 | 1): ToolbarRecord {
  const to = index + delta;
  const list = layout[side];
  if (index < 0 || index >= list.length || to < 0 || to >= list.length) return layout;
  const next = copy(layout);
  [next[side][index], next[side][to]] = [next[side][to], next[side][index]];
  return next;
}

// Moves the entry to the end of the other side.
export function moveToOtherSide(layout: ToolbarRecord, side: Side, index: number): ToolbarRecord {
  const entry = layout[side][index];
  if (entry === undefined) return layout;
  const other: Side = side === "left" ? "right" : "left";
  const next = copy(layout);
  next[side].splice(index, 1);
  next[other].push(entry);
  return next;
}

// Inserts a picked entry after the selected one on `side` (at the end when nothing is selected).
export function insertEntry(
  layout: ToolbarRecord,
  side: Side,
  afterIndex: number | null,
  entry: string,
): ToolbarRecord {
  if (sideOf(layout, entry)) return layout;
  const next = copy(layout);
  const at =
    afterIndex === null || afterIndex < 0 || afterIndex >= next[side].length ? next[side].length : afterIndex + 1;
  next[side].splice(at, 0, entry);
  next.hidden = next.hidden.filter((e) => e !== entry);
  return next;
}

interface PickerAction {
  id: string;
  title: string;
}

interface PickerEntry {
  entry: string;
  title: string;
  // True for a hidden widget (shown with the "widget" detail).
  widget: boolean;
}

// Every character of the query appears in the title in order, without regard to case.
/** @testOnly */
export function fuzzyMatch(title: string, query: string): boolean {
  return isSubsequence(query, title, { skipSpace: true });
}

// The add picker: the hidden widgets, then every registered action not yet on the toolbar, by title.
export function pickerEntries(
  layout: ToolbarRecord,
  actions: readonly PickerAction[],
  widgetTitle: (w: Widget) => string,
  query = "",
): PickerEntry[] {
  const present = new Set([...layout.left, ...layout.right]);
  const widgets = layout.hidden
    .map((id) => widgetOf(id))
    .filter((w): w is Widget => w !== undefined && !present.has(w.id))
    .map((w) => ({ entry: w.id, title: widgetTitle(w), widget: true }));
  const acts = actions
    .filter((a) => !present.has(ACTION_PREFIX + a.id))
    .map((a) => ({ entry: ACTION_PREFIX + a.id, title: a.title, widget: false }))
    .sort((a, b) => a.title.localeCompare(b.title));
  return [...widgets, ...acts].filter((e) => fuzzyMatch(e.title, query));
}
