// The Terminal window's tabs, each a tree of panes split across or down. Pure: the store applies it.

export type Orientation = "horizontal" | "vertical";
export interface Split {
  id: string;
  orientation: Orientation;
  children: LayoutNode[];
}
export type LayoutNode = string | Split;

export interface Tab {
  id: string;
  name: string;
  customName: string | null;
  panes: string[];
  layout: LayoutNode;
  activePane: string;
}

export interface TabsModel {
  tabs: Tab[];
  activeTab: string | null;
  counter: number;
}

export const EMPTY_TABS: TabsModel = { tabs: [], activeTab: null, counter: 0 };

// "Local", then "Local (2)", "Local (3)" … among the names in use.
function uniqueName(name: string, taken: readonly string[]): string {
  if (!taken.includes(name)) return name;
  for (let n = 2; ; n++) {
    const candidate = `${name} (${n})`;
    if (!taken.includes(candidate)) return candidate;
  }
}

export function openTab(model: TabsModel, name: string): { model: TabsModel; pane: string } {
  const pane = `s${model.counter + 1}`;
  const id = `t${model.counter + 2}`;
  const tab: Tab = {
    id,
    name: uniqueName(
      name,
      model.tabs.map((t) => t.name),
    ),
    customName: null,
    panes: [pane],
    layout: pane,
    activePane: pane,
  };
  return { model: { tabs: [...model.tabs, tab], activeTab: id, counter: model.counter + 2 }, pane };
}

function panesOf(node: LayoutNode): string[] {
  return typeof node === "string" ? [node] : node.children.flatMap(panesOf);
}

// A split of the active pane: beside it in a split of that orientation, else a new split of the two.
export function splitPane(
  model: TabsModel,
  tabId: string,
  orientation: Orientation,
): { model: TabsModel; pane: string } | null {
  const tab = model.tabs.find((t) => t.id === tabId);
  if (!tab) return null;
  const pane = `s${model.counter + 1}`;
  let counter = model.counter + 1;
  const at = tab.activePane;
  const insert = (node: LayoutNode): LayoutNode => {
    if (typeof node === "string") {
      if (node !== at) return node;
      counter++;
      return { id: `g${counter}`, orientation, children: [node, pane] };
    }
    const i = node.children.indexOf(at);
    if (i >= 0 && node.orientation === orientation) {
      const children = [...node.children];
      children.splice(i + 1, 0, pane);
      return { ...node, children };
    }
    return { ...node, children: node.children.map(insert) };
  };
  const layout = insert(tab.layout);
  const next: Tab = { ...tab, layout, panes: panesOf(layout), activePane: pane };
  return { model: { ...model, tabs: model.tabs.map((t) => (t.id === tabId ? next : t)), counter }, pane };
}

// Splits with one child collapse; nested splits of one orientation merge.
function normalize(node: LayoutNode): LayoutNode | null {
  if (typeof node === "string") return node;
  const children: LayoutNode[] = [];
  for (const c of node.children) {
    const n = normalize(c);
    if (n === null) continue;
    if (typeof n !== "string" && n.orientation === node.orientation) children.push(...n.children);
    else children.push(n);
  }
  if (children.length === 0) return null;
  if (children.length === 1) return children[0];
  return { ...node, children };
}

function without(node: LayoutNode, pane: string): LayoutNode | null {
  if (typeof node === "string") return node === pane ? null : node;
  return { ...node, children: node.children.map((c) => without(c, pane)).filter((c): c is LayoutNode => c !== null) };
}

export function closeTab(model: TabsModel, tabId: string): TabsModel {
  const at = model.tabs.findIndex((t) => t.id === tabId);
  if (at < 0) return model;
  const tabs = model.tabs.filter((t) => t.id !== tabId);
  let activeTab = model.activeTab;
  if (activeTab === tabId) activeTab = (tabs[at] ?? tabs[tabs.length - 1])?.id ?? null;
  return { ...model, tabs, activeTab };
}

// The pane goes; the one before it becomes active; the only pane takes its tab with it.
export function closePane(model: TabsModel, pane: string): TabsModel {
  const tab = model.tabs.find((t) => t.panes.includes(pane));
  if (!tab) return model;
  if (tab.panes.length === 1) return closeTab(model, tab.id);
  const layout = normalize(without(tab.layout, pane)!)!;
  const i = tab.panes.indexOf(pane);
  const panes = panesOf(layout);
  const activePane = tab.activePane === pane ? (panes[Math.max(0, i - 1)] ?? panes[0]) : tab.activePane;
  return { ...model, tabs: model.tabs.map((t) => (t.id === tab.id ? { ...tab, layout, panes, activePane } : t)) };
}

export function moveTab(model: TabsModel, tabId: string, before: string | null): TabsModel {
  const tab = model.tabs.find((t) => t.id === tabId);
  if (!tab || tabId === before) return model;
  const rest = model.tabs.filter((t) => t.id !== tabId);
  const at = before ? rest.findIndex((t) => t.id === before) : -1;
  rest.splice(at < 0 ? rest.length : at, 0, tab);
  return { ...model, tabs: rest };
}

// Shortened to `max` characters with "…" in the middle.
/** @testOnly */
export function shorten(title: string, max = 30): string {
  if (title.length <= max) return title;
  const keep = max - 1;
  const head = Math.ceil(keep / 2);
  return `${title.slice(0, head)}…${title.slice(title.length - (keep - head))}`;
}

export function tabLabel(tab: Tab, active: { commandRunning: boolean; appTitle: string | null } | undefined): string {
  if (tab.customName) return tab.customName;
  if (active?.commandRunning && active.appTitle) return shorten(active.appTitle);
  return tab.name;
}

// A split handle moved by `delta` pixels: the two panes beside it (`at` and the next) share their
// space, each keeping at least `min` pixels (half of it when they have less than twice that).
export function resizePair(sizes: readonly number[], at: number, delta: number, min = 60): number[] {
  const a = sizes[at];
  const b = sizes[at + 1];
  if (a === undefined || b === undefined) return [...sizes];
  const total = a + b;
  const least = Math.min(min, total / 2);
  const next = Math.min(total - least, Math.max(least, a + delta));
  const out = [...sizes];
  out[at] = next;
  out[at + 1] = total - next;
  return out;
}
