// The editor area of a thread: groups of tabs in a tree of splits, the focused group, preview mode
// and the navigation history. Pure: every operation answers a new state.

export interface Tab {
  root: string;
  path: string;
  preview?: true;
  pinned?: true;
  asText?: true;
  cursor?: { line: number; col: number };
}

export interface Group {
  kind: "group";
  id: string;
  tabs: Tab[];
  active: string | null;
}

interface Split {
  kind: "split";
  id: string;
  direction: "row" | "column";
  first: Node;
  second: Node;
}

export type Node = Group | Split;

interface HistoryEntry {
  root: string;
  path: string;
  line: number;
  col: number;
  time: number;
}

export interface AreaState {
  layout: Node;
  focus: string;
  preview: boolean;
  history: { entries: HistoryEntry[]; index: number };
  reveal: { group: string; key: string; line: number; col: number; seq: number } | null;
}

const HISTORY_LIMIT = 100;
export const HISTORY_NEAR_LINES = 10;

export function tabKey(t: Pick<Tab, "root" | "path">): string {
  return `${t.root} ${t.path}`;
}

export function emptyArea(): AreaState {
  return {
    layout: { kind: "group", id: "g1", tabs: [], active: null },
    focus: "g1",
    preview: true,
    history: { entries: [], index: -1 },
    reveal: null,
  };
}

export function groups(node: Node): Group[] {
  return node.kind === "group" ? [node] : [...groups(node.first), ...groups(node.second)];
}

function ids(node: Node): string[] {
  return node.kind === "group" ? [node.id] : [node.id, ...ids(node.first), ...ids(node.second)];
}

function nextId(node: Node, prefix: "g" | "s"): string {
  const used = new Set(ids(node));
  for (let n = 1; ; n++) if (!used.has(`${prefix}${n}`)) return `${prefix}${n}`;
}

function replace(node: Node, id: string, make: (n: Node) => Node): Node {
  if (node.id === id) return make(node);
  if (node.kind === "group") return node;
  return { ...node, first: replace(node.first, id, make), second: replace(node.second, id, make) };
}

export function focusedGroup(area: AreaState): Group {
  const all = groups(area.layout);
  return all.find((g) => g.id === area.focus) ?? all[0];
}

function activeTab(group: Group): Tab | null {
  return group.tabs.find((t) => tabKey(t) === group.active) ?? null;
}

function updateGroup(area: AreaState, id: string, update: (g: Group) => Group): AreaState {
  return { ...area, layout: replace(area.layout, id, (n) => (n.kind === "group" ? update(n) : n)) };
}

export interface OpenOptions {
  group?: string;
  side?: boolean;
  explicit?: boolean;
  asText?: boolean;
  at?: { line: number; col: number };
  silent?: boolean;
  // A new tab goes last rather than after the active one.
  atEnd?: boolean;
}

export function openFile(area: AreaState, root: string, path: string, opts: OpenOptions = {}): AreaState {
  let state = area;
  let target = groups(state.layout).find((g) => g.id === opts.group) ?? focusedGroup(state);
  if (opts.side) {
    const all = groups(state.layout);
    const next = all[all.indexOf(target) + 1];
    if (next) target = next;
    else {
      state = splitGroup(state, target.id, "row", false);
      target = focusedGroup(state);
    }
  }
  const key = tabKey({ root, path });
  const existing = target.tabs.find((t) => tabKey(t) === key);
  state = updateGroup(state, target.id, (g) => {
    if (existing) {
      const tabs = g.tabs.map((t) => {
        if (tabKey(t) !== key) return t;
        let next: Tab = { ...t };
        if (opts.explicit) delete next.preview;
        if (opts.asText) next = { ...next, asText: true };
        return next;
      });
      return { ...g, tabs, active: key };
    }
    const tab: Tab = {
      root,
      path,
      ...(state.preview && !opts.explicit ? { preview: true as const } : {}),
      ...(opts.asText ? { asText: true as const } : {}),
    };
    const tabs = [...g.tabs];
    const previewAt = tab.preview ? tabs.findIndex((t) => t.preview && !t.pinned) : -1;
    if (previewAt >= 0) tabs[previewAt] = tab;
    else {
      const activeAt = tabs.findIndex((t) => tabKey(t) === g.active);
      const pinned = tabs.filter((t) => t.pinned).length;
      tabs.splice(opts.atEnd ? tabs.length : Math.max(activeAt + 1, pinned), 0, tab);
    }
    return { ...g, tabs, active: key };
  });
  state = { ...state, focus: target.id };
  if (opts.at)
    state = {
      ...state,
      reveal: { group: target.id, key, line: opts.at.line, col: opts.at.col, seq: (area.reveal?.seq ?? 0) + 1 },
    };
  if (!opts.silent) {
    const remembered = existing?.cursor ?? opts.at ?? { line: 0, col: 0 };
    state = pushHistory(state, { root, path, line: remembered.line, col: remembered.col, time: Date.now() });
  }
  return state;
}

// `landing`: the entry is where a jump landed and the current one where it was made from, which
// Back must return to however near the two are: only the very same place takes its spot.
export function pushHistory(area: AreaState, entry: HistoryEntry, opts: { landing?: boolean } = {}): AreaState {
  const { entries, index } = area.history;
  const current = entries[index];
  const near = opts.landing
    ? (c: HistoryEntry) => c.line === entry.line && c.col === entry.col
    : (c: HistoryEntry) => Math.abs(c.line - entry.line) <= HISTORY_NEAR_LINES;
  if (current && current.root === entry.root && current.path === entry.path && near(current)) {
    const next = [...entries];
    next[index] = entry;
    return { ...area, history: { entries: next, index } };
  }
  const next = [...entries.slice(0, index + 1), entry];
  const drop = Math.max(0, next.length - HISTORY_LIMIT);
  return { ...area, history: { entries: next.slice(drop), index: next.length - 1 - drop } };
}

// Back (-1) or forward (+1): the entry to open, or null at the end.
export function moveHistory(area: AreaState, step: -1 | 1): { area: AreaState; entry: HistoryEntry } | null {
  const index = area.history.index + step;
  const entry = area.history.entries[index];
  if (!entry) return null;
  return { area: { ...area, history: { ...area.history, index } }, entry };
}

export function groupShowing(area: AreaState, root: string, path: string): Group | null {
  const key = tabKey({ root, path });
  return groups(area.layout).find((g) => g.tabs.some((t) => tabKey(t) === key)) ?? null;
}

// Which tab takes over from a closed active one: the next to its right (else left), the next to
// its left (else right), or the one used last (by the navigation history).
type ActivateOnClose = "right" | "left" | "mru";

export function closeTabs(
  area: AreaState,
  groupId: string,
  keys: readonly string[],
  then: ActivateOnClose = "right",
): AreaState {
  const drop = new Set(keys);
  return updateGroup(area, groupId, (g) => {
    const tabs = g.tabs.filter((t) => !drop.has(tabKey(t)));
    let active = g.active;
    if (active !== null && drop.has(active)) {
      const at = g.tabs.findIndex((t) => tabKey(t) === active);
      const right = g.tabs.slice(at + 1).find((t) => !drop.has(tabKey(t)));
      const left = g.tabs
        .slice(0, at)
        .reverse()
        .find((t) => !drop.has(tabKey(t)));
      const used = [...area.history.entries].reverse().map((e) => tabKey(e));
      const recent = used.map((k) => tabs.find((t) => tabKey(t) === k)).find((t) => t !== undefined);
      const next = (then === "mru" ? recent : then === "left" ? left : right) ?? right ?? left ?? tabs[0];
      active = next ? tabKey(next) : null;
    }
    return { ...g, tabs, active };
  });
}

export type CloseKind = "close" | "others" | "left" | "right" | "all" | "unmodified";

// The keys a close of that kind takes from the group; the group-wide kinds leave pinned tabs.
export function keysToClose(
  group: Group,
  key: string,
  kind: CloseKind,
  dirty: (t: Tab) => boolean = () => false,
): string[] {
  const at = group.tabs.findIndex((t) => tabKey(t) === key);
  const unpinned = (t: Tab, i: number) => !t.pinned && i !== at;
  const pick = (keep: (t: Tab, i: number) => boolean) => group.tabs.filter(keep).map(tabKey);
  switch (kind) {
    case "close":
      return at >= 0 ? [key] : [];
    case "others":
      return pick(unpinned);
    case "left":
      return pick((t, i) => i < at && !t.pinned);
    case "right":
      return pick((t, i) => i > at && !t.pinned);
    case "all":
      return pick((t) => !t.pinned);
    case "unmodified":
      return pick((t) => !t.pinned && !dirty(t));
  }
}

export function setPinned(area: AreaState, groupId: string, key: string, pinned: boolean): AreaState {
  return updateGroup(area, groupId, (g) => {
    const tab = g.tabs.find((t) => tabKey(t) === key);
    if (!tab) return g;
    const rest = g.tabs.filter((t) => t !== tab);
    const next: Tab = { ...tab };
    delete next.preview;
    if (pinned) next.pinned = true;
    else delete next.pinned;
    const pinnedCount = rest.filter((t) => t.pinned).length;
    rest.splice(pinnedCount, 0, next);
    return { ...g, tabs: rest };
  });
}

export function keepOpen(area: AreaState, groupId: string, key: string): AreaState {
  return updateGroup(area, groupId, (g) => ({
    ...g,
    tabs: g.tabs.map((t) => {
      if (tabKey(t) !== key) return t;
      const next = { ...t };
      delete next.preview;
      return next;
    }),
  }));
}

export function activate(area: AreaState, groupId: string, key: string): AreaState {
  return { ...updateGroup(area, groupId, (g) => ({ ...g, active: key })), focus: groupId };
}

// A tab dragged to `index` of a group's strip (an index of the strip as it was before the drop): within
// its group it changes place, into another group it leaves its own (which goes when emptied) or takes
// the place of that group's tab of the same file. Pinned tabs stay ahead of the others whatever the
// index. The tab becomes the target's active one and the target group the focused one.
export function moveTab(area: AreaState, fromGroup: string, key: string, toGroup: string, index: number): AreaState {
  const all = groups(area.layout);
  const from = all.find((g) => g.id === fromGroup);
  const to = all.find((g) => g.id === toGroup);
  const tab = from?.tabs.find((t) => tabKey(t) === key);
  if (!from || !to || !tab) return area;
  const present = to.tabs.findIndex((t) => tabKey(t) === key);
  // The index counted without the tab itself.
  let at = Math.max(0, Math.min(index, to.tabs.length));
  if (present >= 0 && present < at) at--;
  const rest = to.tabs.filter((t) => tabKey(t) !== key);
  const pinned = rest.filter((t) => t.pinned).length;
  at = tab.pinned ? Math.min(at, pinned) : Math.max(at, pinned);
  const tabs = [...rest];
  tabs.splice(at, 0, tab);
  let state = updateGroup(area, toGroup, (g) => ({ ...g, tabs, active: key }));
  if (fromGroup !== toGroup) state = dropEmptyGroups(closeTabs(state, fromGroup, [key]));
  return { ...state, focus: toGroup };
}

// The index a drop over the tab at `at` gives: before it left of its middle, after it right of it.
export function dropIndex(at: number, x: number, left: number, width: number): number {
  return x < left + width / 2 ? at : at + 1;
}

// The group is replaced by a split holding it first and a new group with a copy of its active tab.
export function splitGroup(area: AreaState, groupId: string, direction: "row" | "column", copy = true): AreaState {
  const group = groups(area.layout).find((g) => g.id === groupId);
  if (!group) return area;
  const gid = nextId(area.layout, "g");
  const sid = nextId(area.layout, "s");
  const tab = copy ? activeTab(group) : null;
  const fresh: Group = {
    kind: "group",
    id: gid,
    tabs: tab
      ? [
          {
            root: tab.root,
            path: tab.path,
            ...(tab.asText ? { asText: true as const } : {}),
            ...(tab.cursor ? { cursor: tab.cursor } : {}),
          },
        ]
      : [],
    active: tab ? tabKey(tab) : null,
  };
  const layout = replace(area.layout, groupId, (n) => ({ kind: "split", id: sid, direction, first: n, second: fresh }));
  return { ...area, layout, focus: gid };
}

function parentOf(node: Node, id: string): Split | null {
  if (node.kind === "group") return null;
  if (node.first.id === id || node.second.id === id) return node;
  return parentOf(node.first, id) ?? parentOf(node.second, id);
}

// Merges the group into its sibling's first group.
export function unsplit(area: AreaState, groupId: string): AreaState {
  const parent = parentOf(area.layout, groupId);
  const group = groups(area.layout).find((g) => g.id === groupId);
  if (!parent || !group) return area;
  const sibling = parent.first.id === groupId ? parent.second : parent.first;
  const receiver = groups(sibling)[0];
  const shown = new Set(receiver.tabs.map(tabKey));
  const moved = group.tabs.filter((t) => !shown.has(tabKey(t)));
  const tabs = [...receiver.tabs, ...moved];
  const ordered = [...tabs.filter((t) => t.pinned), ...tabs.filter((t) => !t.pinned)];
  const merged: Group = { ...receiver, tabs: ordered, active: receiver.active ?? group.active };
  const layout = replace(area.layout, parent.id, () => replace(sibling, receiver.id, () => merged));
  return { ...area, layout, focus: receiver.id };
}

// Empty groups left by closing go away while another group remains.
export function dropEmptyGroups(area: AreaState): AreaState {
  let state = area;
  for (;;) {
    const all = groups(state.layout);
    const empty = all.find((g) => g.tabs.length === 0);
    if (!empty || all.length < 2) return state;
    const parent = parentOf(state.layout, empty.id)!;
    const sibling = parent.first.id === empty.id ? parent.second : parent.first;
    const layout = replace(state.layout, parent.id, () => sibling);
    const focus = state.focus === empty.id ? groups(sibling)[0].id : state.focus;
    state = { ...state, layout, focus };
  }
}

// What the UI state keeps: layout, focus, and preview only when on; nothing for an empty area.
export function savedArea(area: AreaState): Record<string, unknown> | null {
  const all = groups(area.layout);
  if (all.length === 1 && all[0].tabs.length === 0 && !area.preview) return null;
  if (all.every((g) => g.tabs.length === 0)) return null;
  return { layout: area.layout, focus: area.focus, ...(area.preview ? { preview: true } : {}) };
}

function validNode(v: unknown, depth = 0): Node | null {
  if (!v || typeof v !== "object" || depth > 32) return null;
  const n = v as Record<string, unknown>;
  if (n.kind === "group" && typeof n.id === "string" && Array.isArray(n.tabs)) {
    const tabs = n.tabs.flatMap((t): Tab[] => {
      if (!t || typeof t !== "object") return [];
      const r = t as Record<string, unknown>;
      if (typeof r.root !== "string" || typeof r.path !== "string") return [];
      return [
        {
          root: r.root,
          path: r.path,
          ...(r.preview === true ? { preview: true as const } : {}),
          ...(r.pinned === true ? { pinned: true as const } : {}),
          ...(r.asText === true ? { asText: true as const } : {}),
        },
      ];
    });
    const active =
      typeof n.active === "string" && tabs.some((t) => tabKey(t) === n.active)
        ? n.active
        : tabs[0]
          ? tabKey(tabs[0])
          : null;
    return { kind: "group", id: n.id, tabs, active };
  }
  if (n.kind === "split" && typeof n.id === "string" && (n.direction === "row" || n.direction === "column")) {
    const first = validNode(n.first, depth + 1);
    const second = validNode(n.second, depth + 1);
    if (!first || !second) return first ?? second;
    return { kind: "split", id: n.id, direction: n.direction, first, second };
  }
  return null;
}

export function restoredArea(saved: unknown): AreaState {
  const area = emptyArea();
  if (!saved || typeof saved !== "object") return area;
  const s = saved as Record<string, unknown>;
  const layout = validNode(s.layout);
  if (!layout) return area;
  const focus =
    typeof s.focus === "string" && groups(layout).some((g) => g.id === s.focus) ? s.focus : groups(layout)[0].id;
  return { ...area, layout, focus, preview: s.preview === true };
}

// A path, or one under a folder, moved from `from` to `to` (both relative to the root); null when
// it is neither.
export function movedPath(path: string, from: string, to: string): string | null {
  if (path === from) return to;
  return path.startsWith(`${from}/`) ? `${to}${path.slice(from.length)}` : null;
}

function mapGroups(node: Node, change: (g: Group) => Group): Node {
  if (node.kind === "group") return change(node);
  return { ...node, first: mapGroups(node.first, change), second: mapGroups(node.second, change) };
}

// The tabs of a file or folder that moved follow it, keeping their place, marks and caret.
export function followMove(area: AreaState, root: string, from: string, to: string): AreaState {
  let changed = false;
  const layout = mapGroups(area.layout, (g) => {
    const keys = new Map<string, string>();
    const tabs = g.tabs.map((t) => {
      const next = t.root === root ? movedPath(t.path, from, to) : null;
      if (next === null) return t;
      changed = true;
      const moved = { ...t, path: next };
      keys.set(tabKey(t), tabKey(moved));
      return moved;
    });
    if (keys.size === 0) return g;
    return { ...g, tabs, active: g.active !== null ? (keys.get(g.active) ?? g.active) : null };
  });
  return changed ? { ...area, layout } : area;
}

// The tabs to close so that a group keeps at most `limit` unpinned tabs: never the active one nor one
// with unsaved changes (those are the modified files "unchanged" keeps), the leftmost first with
// "unchanged", the one used longest ago (by the navigation history) first with "lru".
export function tabsOverLimit(
  area: AreaState,
  groupId: string,
  limit: number,
  policy: "unchanged" | "lru",
  dirty: (t: Tab) => boolean,
): string[] {
  const group = groups(area.layout).find((g) => g.id === groupId);
  if (!group) return [];
  const unpinned = group.tabs.filter((t) => !t.pinned);
  let over = unpinned.length - Math.max(1, limit);
  if (over <= 0) return [];
  const used = new Map<string, number>();
  area.history.entries.forEach((e, i) => used.set(tabKey(e), i));
  const candidates = unpinned.filter((t) => tabKey(t) !== group.active && !dirty(t));
  if (policy === "lru") candidates.sort((a, b) => (used.get(tabKey(a)) ?? -1) - (used.get(tabKey(b)) ?? -1));
  const out: string[] = [];
  for (const t of candidates) {
    if (over-- <= 0) break;
    out.push(tabKey(t));
  }
  return out;
}
