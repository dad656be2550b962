// The log's lane graph: which column each commit sits in and the edges drawn above and below it.
// Pure: the view draws what these rows say. Lanes are carried from page to page, so a page appended
// later continues the lanes the earlier pages left open.

/** @testOnly */
export interface GraphCommit {
  key: string;
  parents: readonly string[];
  // Per parent: the edge skips commits hidden by the linear-branch collapse.
  dashedParents?: readonly boolean[];
}

interface Lane {
  expect: string;
  colour: number;
  dashed: boolean;
}

export interface GraphState {
  lanes: (Lane | null)[];
  nextColour: number;
}

// An edge in one half of a row: from column `from` at the half's top to column `to` at its bottom.
interface Edge {
  from: number;
  to: number;
  colour: number;
  dashed: boolean;
}

export interface GraphRow {
  lane: number;
  colour: number;
  up: Edge[];
  down: Edge[];
  width: number;
}

const LANE_COLOURS = 8;

export function emptyGraph(): GraphState {
  return { lanes: [], nextColour: 0 };
}

function firstEmpty(lanes: (Lane | null)[]): number {
  const at = lanes.indexOf(null);
  return at < 0 ? lanes.length : at;
}

// Appends `commits` (in list order) to the graph whose lanes are `state`; `state` is not changed.
export function extendGraph(
  state: GraphState,
  commits: readonly GraphCommit[],
): { rows: GraphRow[]; state: GraphState } {
  const lanes = state.lanes.slice();
  let nextColour = state.nextColour;
  const rows: GraphRow[] = [];
  for (const commit of commits) {
    const incoming: number[] = [];
    lanes.forEach((l, i) => {
      if (l && l.expect === commit.key) incoming.push(i);
    });
    let lane: number;
    let colour: number;
    if (incoming.length > 0) {
      lane = incoming[0];
      colour = lanes[lane]!.colour;
    } else {
      lane = firstEmpty(lanes);
      colour = nextColour++;
    }
    let width = lane + 1;
    const up: Edge[] = [];
    lanes.forEach((l, i) => {
      if (!l) return;
      const into = l.expect === commit.key;
      up.push({ from: i, to: into ? lane : i, colour: l.colour, dashed: l.dashed });
      width = Math.max(width, i + 1);
    });
    for (const i of incoming) lanes[i] = null;

    const down: Edge[] = [];
    lanes.forEach((l, i) => {
      if (l) down.push({ from: i, to: i, colour: l.colour, dashed: l.dashed });
    });
    commit.parents.forEach((parent, p) => {
      const dashed = commit.dashedParents?.[p] ?? false;
      if (p === 0) {
        while (lanes.length <= lane) lanes.push(null);
        lanes[lane] = { expect: parent, colour, dashed };
        down.push({ from: lane, to: lane, colour, dashed });
        return;
      }
      const joined = lanes.findIndex((l) => l !== null && l.expect === parent);
      if (joined >= 0) {
        down.push({ from: lane, to: joined, colour: lanes[joined]!.colour, dashed });
        width = Math.max(width, joined + 1);
        return;
      }
      const slot = firstEmpty(lanes);
      const c = nextColour++;
      while (lanes.length <= slot) lanes.push(null);
      lanes[slot] = { expect: parent, colour: c, dashed };
      down.push({ from: lane, to: slot, colour: c, dashed });
      width = Math.max(width, slot + 1);
    });
    while (lanes.length > 0 && lanes[lanes.length - 1] === null) lanes.pop();
    rows.push({ lane, colour, up, down, width });
  }
  return { rows, state: { lanes, nextColour } };
}

export function buildGraph(commits: readonly GraphCommit[]): GraphRow[] {
  return extendGraph(emptyGraph(), commits).rows;
}

// Long edges: a lane running straight through `LONG_EDGE_ROWS` or more rows without a node keeps 2
// rows at each end; the rows between do not draw it, and arrows mark the cut.
const LONG_EDGE_ROWS = 30;

export interface EdgeCuts {
  // Per row index: the columns whose straight lane is not drawn in that row.
  hidden: Map<number, Set<number>>;
  // Per row index: columns with an arrow pointing down at the row's bottom (the first cut).
  arrowDown: Map<number, number[]>;
  // Per row index: columns with an arrow pointing up at the row's top (the second cut).
  arrowUp: Map<number, number[]>;
}

function straightThrough(row: GraphRow, column: number): boolean {
  if (row.lane === column) return false;
  const up = row.up.some((e) => e.from === column && e.to === column);
  const down = row.down.some((e) => e.from === column && e.to === column);
  return up && down;
}

export function longEdgeCuts(rows: readonly GraphRow[]): EdgeCuts {
  const cuts: EdgeCuts = { hidden: new Map(), arrowDown: new Map(), arrowUp: new Map() };
  const add = <T>(map: Map<number, T[]>, row: number, value: T) => {
    const list = map.get(row) ?? [];
    list.push(value);
    map.set(row, list);
  };
  const widest = rows.reduce((w, r) => Math.max(w, r.width), 0);
  for (let column = 0; column < widest; column++) {
    let start = -1;
    const close = (end: number) => {
      const length = end - start;
      if (start >= 0 && length >= LONG_EDGE_ROWS) {
        for (let r = start + 2; r < end - 2; r++) {
          const set = cuts.hidden.get(r) ?? new Set<number>();
          set.add(column);
          cuts.hidden.set(r, set);
        }
        add(cuts.arrowDown, start + 1, column);
        add(cuts.arrowUp, end - 2, column);
      }
      start = -1;
    };
    for (let r = 0; r < rows.length; r++) {
      if (straightThrough(rows[r], column)) {
        if (start < 0) start = r;
      } else close(r);
    }
    close(rows.length);
  }
  return cuts;
}

interface CollapsibleCommit extends GraphCommit {
  hasRefs: boolean;
  isHead: boolean;
}

// Collapse of linear branches: a commit with one parent, one child, no refs and not a head is hidden;
// the others' parents skip hidden ones (those edges dashed). Children are counted in the given list.
export function collapseLinear<T extends CollapsibleCommit>(
  commits: readonly T[],
): { shown: T[]; hidden: Set<string> } {
  const children = new Map<string, number>();
  for (const c of commits) for (const p of c.parents) children.set(p, (children.get(p) ?? 0) + 1);
  const byKey = new Map(commits.map((c) => [c.key, c]));
  const hidden = new Set<string>();
  for (const c of commits) {
    if (c.parents.length === 1 && children.get(c.key) === 1 && !c.hasRefs && !c.isHead) hidden.add(c.key);
  }
  const shown: T[] = [];
  for (const c of commits) {
    if (hidden.has(c.key)) continue;
    const dashed: boolean[] = [];
    const parents = c.parents.map((p) => {
      let at = p;
      let skipped = false;
      const seen = new Set<string>();
      while (hidden.has(at) && !seen.has(at)) {
        seen.add(at);
        const next = byKey.get(at)!.parents[0];
        skipped = true;
        at = next;
      }
      dashed.push(skipped || (c.dashedParents?.[dashed.length] ?? false));
      return at;
    });
    shown.push({ ...c, parents, dashedParents: dashed });
  }
  return { shown, hidden };
}

// Drawing sizes.
export const ROW_HEIGHT = 26;
export const LANE_WIDTH = 14;
export const MAX_LANES = 24;

export function laneX(column: number): number {
  return column * LANE_WIDTH + LANE_WIDTH / 2;
}

export function laneColour(colour: number): string {
  return `var(--tk-vcs-log-lane-${(colour % LANE_COLOURS) + 1}, ${FALLBACK[colour % LANE_COLOURS]})`;
}

const FALLBACK = ["#4c8dff", "#e5a50a", "#2ec27e", "#e01b24", "#9141ac", "#1c9fb0", "#c64600", "#865e3c"];
