// The dependency graph of one piece's pending tasks: columns by dependency depth, node sizes from the
// longest label, curved edges, and its accessible summary. Also which section a summary names.
import { text } from "../i18n";

export interface PendingTask {
  id: string;
  summary: string;
  status: string;
  kind: string | null;
  ready: boolean;
  pending: boolean;
  blockedBy: string[];
  dependsOn: string[];
  spec?: string | null;
  ownsResources?: string[];
}

interface GraphNode {
  task: PendingTask;
  col: number;
  row: number;
  x: number;
  y: number;
}

interface PieceGraph {
  nodes: GraphNode[];
  edges: { from: string; to: string; path: string }[];
  nodeWidth: number;
  nodeHeight: number;
  width: number;
  height: number;
}

const NODE_HEIGHT = 92;
const CHAR = 7.8;
const MARGIN_X = 24;
const MARGIN_Y = 22;

export function kindLabel(kind: string | null): string {
  if (kind === "development") return text("pendingTasks.kindDevelopment");
  if (kind === "governance") return text("pendingTasks.kindGovernance");
  if (!kind) return text("pendingTasks.kindUnknown");
  return kind;
}

// Column: 0 without dependencies in the piece, else one past the deepest dependency; a dependency
// already on the path counts as 0, so cycles end.
/** @testOnly */
export function columns(tasks: readonly PendingTask[]): Map<string, number> {
  const byId = new Map(tasks.map((t) => [t.id, t]));
  const memo = new Map<string, number>();
  const col = (id: string, path: Set<string>): number => {
    if (path.has(id)) return 0;
    const known = memo.get(id);
    if (known !== undefined) return known;
    const deps = (byId.get(id)?.dependsOn ?? []).filter((d) => byId.has(d));
    const next = new Set(path).add(id);
    const value = deps.length === 0 ? 0 : 1 + Math.max(...deps.map((d) => col(d, next)));
    memo.set(id, value);
    return value;
  };
  for (const t of tasks) col(t.id, new Set());
  return memo;
}

export function layoutPiece(tasks: readonly PendingTask[], implementing: ReadonlySet<string> = new Set()): PieceGraph {
  const cols = columns(tasks);
  const anyImplementing = tasks.some((t) => implementing.has(t.id));
  const longest = Math.max(
    0,
    ...tasks.map((t) => {
      const cls =
        kindLabel(t.kind).length +
        (!t.pending ? t.status.length + 2 : 0) +
        (anyImplementing ? text("pendingTasks.implementing").length + 2 : 0);
      return Math.max(t.id.length, cls);
    }),
  );
  const nodeWidth = Math.max(168, Math.ceil(64 + CHAR * longest));
  const rowsUsed = new Map<number, number>();
  const nodes: GraphNode[] = tasks.map((task) => {
    const col = cols.get(task.id) ?? 0;
    const row = rowsUsed.get(col) ?? 0;
    rowsUsed.set(col, row + 1);
    return { task, col, row, x: MARGIN_X + col * (nodeWidth + 42), y: MARGIN_Y + row * (NODE_HEIGHT + 24) };
  });
  const at = new Map(nodes.map((n) => [n.task.id, n]));
  const edges = nodes.flatMap((n) =>
    n.task.dependsOn
      .filter((d) => at.has(d))
      .map((d) => {
        const from = at.get(d)!;
        const x1 = from.x + nodeWidth;
        const y1 = from.y + NODE_HEIGHT / 2;
        const x2 = n.x;
        const y2 = n.y + NODE_HEIGHT / 2;
        const mid = (x1 + x2) / 2;
        return { from: d, to: n.task.id, path: `M${x1},${y1} C${mid},${y1} ${mid},${y2} ${x2},${y2}` };
      }),
  );
  const maxCol = Math.max(0, ...nodes.map((n) => n.col));
  const maxRow = Math.max(0, ...nodes.map((n) => n.row));
  return {
    nodes,
    edges,
    nodeWidth,
    nodeHeight: NODE_HEIGHT,
    width: 2 * MARGIN_X + (maxCol + 1) * nodeWidth + maxCol * 42,
    height: 2 * MARGIN_Y + (maxRow + 1) * NODE_HEIGHT + maxRow * 24,
  };
}

// Whitespace collapsed and cut to what fits, the last character replaced by "…" when cut.
export function cutSummary(summary: string, nodeWidth: number): string {
  const room = Math.floor((nodeWidth - 32) / CHAR);
  const flat = [...summary.replace(/\s+/g, " ").trim()];
  return flat.length > room ? `${flat.slice(0, room - 1).join("")}…` : flat.join("");
}

// The section a summary names with "§" or "par." and dotted digits; an occurrence right after an
// identifier, FUNDACIONAL or a file name does not count.
/** @testOnly */
export function sectionOf(summary: string): string | null {
  const re = /(§|par\.)\s*(\d+(?:\.\d+)*)/g;
  for (let m = re.exec(summary); m; m = re.exec(summary)) {
    const before = summary.slice(0, m.index).replace(/[\s`'"«“(]+$/u, "");
    if (/[A-Z0-9]+(?:-[A-Z0-9]+)*-\d+$/.test(before)) continue;
    if (/FUNDACIONAL$/.test(before) || /\.md$/.test(before) || /\.ya?ml$/.test(before)) continue;
    return m[2];
  }
  return null;
}

export function isPattern(spec: string): boolean {
  return /[*?[\]]/.test(spec);
}
