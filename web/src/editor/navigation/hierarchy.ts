// The call hierarchy (callers and callees) and the type hierarchy (subtypes and supertypes) of the
// symbol at the caret: the root's relatives asked at once, deeper levels when a node is expanded
// (its file opened for the question and let go again).
import { text } from "../../i18n";
import { Store } from "../../state";
import { keepPerScope } from "../../floor/viewScope";
import { documentManager } from "../manager";
import { lspCallHierarchy, type HierarchyItem, type Position } from "../lsp/api";
import { positionAt, type LanguageContext } from "../lsp/context";
import { failureReason, focused, hint, openTarget, targetOf, wordAt, type Target } from "../lsp/navigation";
import { lspTypeHierarchy } from "./api";
import { markActiveResults } from "./occurrences";
import { logFailure } from "../../floor/notifications";

export type HierarchyKind = "call" | "type";
export type Direction = "incoming" | "outgoing";

interface HierarchyNode {
  key: string;
  item: HierarchyItem;
  // Null until asked.
  children: HierarchyNode[] | null;
  expanded: boolean;
  loading: boolean;
  // Why its relatives could not be asked (the back end's words); null when they were.
  failure: string | null;
}

export interface HierarchyView {
  kind: HierarchyKind;
  threadId: string;
  name: string;
  direction: Direction;
  // Where the hierarchy was opened: asked again on Refresh and on a change of direction.
  doc: number;
  pos: Position;
  nodes: HierarchyNode[];
  loading: boolean;
  failure: string | null;
  // False: no server of the document offers this hierarchy, so nothing is asked; `servers` names the
  // document's servers then, so the panel says which one lacks it.
  offered: boolean;
  servers?: string;
  incomplete: string | null;
  selected: string | null;
}

export const hierarchies = {
  call: new Store<HierarchyView | null>(null),
  type: new Store<HierarchyView | null>(null),
};
// Each panel holds the current thread's hierarchy; another thread's waits until it is current again.
for (const store of Object.values(hierarchies)) keepPerScope(store, null);

const AUTOSCROLL_KEY = "tarnwick.hierarchy.view.v1";
export function readAutoscroll(): boolean {
  try {
    return JSON.parse(localStorage.getItem(AUTOSCROLL_KEY) ?? "{}")?.autoscroll === true;
  } catch {
    return false;
  }
}
export function writeAutoscroll(on: boolean): void {
  try {
    localStorage.setItem(AUTOSCROLL_KEY, JSON.stringify({ autoscroll: on }));
  } catch (error) {
    // Storage full or refused: the switch holds for this page only.
    logFailure("the autoscroll choice could not be stored", error);
  }
}

const nodeKey = (item: HierarchyItem) => {
  const r = item.selectionRange ?? item.range;
  return `${item.uri}\u0000${item.name}\u0000${r.start.line}:${r.start.character}`;
};

// Each relative once under its parent.
/** @testOnly */
export function nodesOf(items: readonly HierarchyItem[]): HierarchyNode[] {
  const seen = new Set<string>();
  const out: HierarchyNode[] = [];
  for (const item of items) {
    const key = nodeKey(item);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({ key, item, children: null, expanded: false, loading: false, failure: null });
  }
  return out;
}

async function relativesOf(
  kind: HierarchyKind,
  threadId: string,
  doc: number,
  pos: Position,
  direction: Direction,
): Promise<{ items: HierarchyItem[]; incomplete: string | null }> {
  if (kind === "call") return lspCallHierarchy({ threadId, doc }, pos, direction);
  return { items: await lspTypeHierarchy({ threadId, doc }, pos, direction), incomplete: null };
}

// A failed question reads as nothing found, with the back end's reason beside it.
const reasonOf = failureReason;

const hierarchyProvider = (kind: HierarchyKind) =>
  kind === "call" ? "callHierarchyProvider" : "typeHierarchyProvider";

const relatives = async (...args: Parameters<typeof relativesOf>) => (await relativesOf(...args)).items;

const INCOMPLETE = new Set(["indexing", "tooManyFiles", "filesSkipped"]);

// What the window says above a list its server could not make whole; null when it is whole.
export function incompleteNote(v: Pick<HierarchyView, "incomplete" | "name">): string | null {
  if (!v.incomplete || !INCOMPLETE.has(v.incomplete)) return null;
  return text(`editor.navigation.hierarchy.incomplete.${v.incomplete}`, { name: v.name });
}

// Where a row opens: callers at their first call, others at their name.
function rowTarget(view: Pick<HierarchyView, "kind" | "direction" | "threadId">, item: HierarchyItem): Target | null {
  const call = view.kind === "call" && view.direction === "incoming" ? item.fromRanges?.[0] : undefined;
  return targetOf(view.threadId, { uri: item.uri, range: call ?? item.selectionRange ?? item.range });
}

async function load(kind: HierarchyKind, v: HierarchyView): Promise<void> {
  const store = hierarchies[kind];
  markActiveResults(kind === "call" ? "hierarchy.calls" : "hierarchy.types");
  if (!v.offered) {
    store.set({ ...v, nodes: [], loading: false, failure: null, incomplete: null, selected: null });
    return;
  }
  store.set({ ...v, nodes: [], loading: true, failure: null, incomplete: null, selected: null });
  try {
    const { items, incomplete } = await relativesOf(kind, v.threadId, v.doc, v.pos, v.direction);
    const now = store.get();
    if (now?.doc !== v.doc || now.direction !== v.direction || now.pos !== v.pos) return;
    const nodes = nodesOf(items);
    store.set({ ...now, nodes, loading: false, incomplete: incomplete ?? null, selected: nodes[0]?.key ?? null });
  } catch (e) {
    const now = store.get();
    if (now?.pos === v.pos && now.direction === v.direction)
      store.set({ ...now, loading: false, failure: reasonOf(e) });
  }
}

// The names of the document's running servers, for a text that says what they lack.
export function runningServerNames(lc: LanguageContext): string {
  return lc
    .documentServers()
    .filter((s) => s.status === "ready" || s.status === "busy")
    .map((s) => s.name)
    .join(", ");
}

export async function openHierarchy(kind: HierarchyKind): Promise<void> {
  const f = focused();
  if (!f) return;
  const { view, lc } = f;
  const head = view.state.selection.main.head;
  const name = wordAt(view, head)?.name;
  if (!name)
    return hint(
      text(kind === "call" ? "editor.navigation.hierarchy.noMethod" : "editor.navigation.hierarchy.noTypeAt"),
    );
  const before = hierarchies[kind].get();
  const offered = lc.offers(hierarchyProvider(kind));
  await load(kind, {
    kind,
    threadId: lc.ctx.threadId,
    name,
    direction: before?.direction ?? (kind === "call" ? "incoming" : "outgoing"),
    doc: lc.ctx.doc,
    pos: positionAt(view.state.doc, head),
    nodes: [],
    loading: true,
    failure: null,
    offered,
    ...(offered ? {} : { servers: runningServerNames(lc) }),
    incomplete: null,
    selected: null,
  });
}

export function setDirection(kind: HierarchyKind, direction: Direction): void {
  const v = hierarchies[kind].get();
  if (v && v.direction !== direction) void load(kind, { ...v, direction });
}

export function refreshHierarchy(kind: HierarchyKind): void {
  const v = hierarchies[kind].get();
  if (v) void load(kind, { ...v, pos: { ...v.pos } });
}

function mapNode(nodes: HierarchyNode[], key: string, change: (n: HierarchyNode) => HierarchyNode): HierarchyNode[] {
  return nodes.map((n) =>
    n.key === key ? change(n) : n.children ? { ...n, children: mapNode(n.children, key, change) } : n,
  );
}

export function updateNode(kind: HierarchyKind, key: string, change: (n: HierarchyNode) => HierarchyNode): void {
  hierarchies[kind].update((v) => (v ? { ...v, nodes: mapNode(v.nodes, key, change) } : v));
}

// Expanding asks a node's own relatives, in its file opened for the question.
export async function expandNode(kind: HierarchyKind, node: HierarchyNode): Promise<void> {
  const v = hierarchies[kind].get();
  if (!v) return;
  updateNode(kind, node.key, (n) => ({ ...n, expanded: true, loading: n.children === null }));
  if (node.children !== null) return;
  const at = targetOf(v.threadId, { uri: node.item.uri, range: node.item.selectionRange ?? node.item.range });
  let children: HierarchyNode[] = [];
  let failure: string | null = null;
  if (at) {
    const manager = documentManager(v.threadId, at.root);
    const open = manager.get(at.path);
    const model =
      open ??
      (await manager.acquire(at.path).catch((e: unknown) => {
        failure = reasonOf(e);
        return null;
      }));
    if (model) {
      try {
        children = nodesOf(
          await relatives(kind, v.threadId, model.id, { line: at.line, character: at.col }, v.direction),
        );
      } catch (e) {
        failure = reasonOf(e);
      }
      if (!open) manager.release(model);
    }
  }
  if (hierarchies[kind].get()?.pos !== v.pos) return;
  updateNode(kind, node.key, (n) => ({ ...n, children, loading: false, failure }));
}

export function openRow(v: HierarchyView, item: HierarchyItem): void {
  const t = rowTarget(v, item);
  if (t) openTarget(v.threadId, t);
}

// Previous/Next Occurrence: the row beside the selected one (cyclic over the rows shown), opened.
export function stepHierarchy(kind: HierarchyKind, step: 1 | -1): boolean {
  const v = hierarchies[kind].get();
  if (!v || v.loading) return false;
  const rows = visibleRows(v.nodes);
  if (rows.length === 0) return false;
  const at = rows.findIndex((r) => r.node.key === v.selected);
  const next = at < 0 ? (step === 1 ? 0 : rows.length - 1) : (at + step + rows.length) % rows.length;
  const row = rows[next];
  hierarchies[kind].update((s) => (s ? { ...s, selected: row.node.key } : s));
  openRow(v, row.node.item);
  return true;
}

// The rows as shown: depth first, the children of expanded nodes only.
export function visibleRows(nodes: readonly HierarchyNode[], depth = 0, parent: string | null = null) {
  const out: { node: HierarchyNode; depth: number; parent: string | null }[] = [];
  for (const n of nodes) {
    out.push({ node: n, depth, parent });
    if (n.expanded && n.children) out.push(...visibleRows(n.children, depth + 1, n.key));
  }
  return out;
}
