// The virtualised commit list: only the rows in view (and a few around them) are in the page; each
// row draws its slice of the lane graph.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { cx } from "../../components";
import { text } from "../../i18n";
import { tokenPx, useTokenPx } from "../../tokens/px";
import { useStore } from "../../state";
import { vcsState } from "../state";
import {
  laneColour,
  laneX,
  longEdgeCuts,
  LANE_WIDTH,
  MAX_LANES,
  ROW_HEIGHT,
  type EdgeCuts,
  type GraphRow,
} from "./graph";
import { logOptions, type LogModel } from "./logStore";
import { keyOf, refLabels, repoName, type LogCommit } from "./model";

const OVERSCAN = 10;
const PAGE_ROWS = 20;
// The next page is asked when the last rendered row is this close to the end.
const PREFETCH_ROWS = 40;

function GraphCell({
  row,
  cuts,
  index,
  head,
  width,
}: {
  row: GraphRow;
  cuts: EdgeCuts;
  index: number;
  head: boolean;
  width: number;
}) {
  const rowH = tokenPx("--tk-vcs-log-row-h", ROW_HEIGHT);
  const mid = rowH / 2;
  const hidden = cuts.hidden.get(index);
  const drawn = (e: { from: number; to: number }) =>
    e.from < MAX_LANES && e.to < MAX_LANES && !(e.from === e.to && hidden?.has(e.from));
  const path = (x1: number, y1: number, x2: number, y2: number) =>
    x1 === x2 ? `M${x1} ${y1}L${x2} ${y2}` : `M${x1} ${y1}C${x1} ${(y1 + y2) / 2} ${x2} ${(y1 + y2) / 2} ${x2} ${y2}`;
  const nodeX = laneX(row.lane);
  return (
    <svg className="vcs-log-graph" width={width} height={rowH} aria-hidden="true">
      {row.up.filter(drawn).map((e, i) => (
        <path
          key={`u${i}`}
          d={path(laneX(e.from), 0, laneX(e.to), mid)}
          stroke={laneColour(e.colour)}
          strokeDasharray={e.dashed ? "2 2" : undefined}
          fill="none"
          strokeWidth={1.5}
        />
      ))}
      {row.down.filter(drawn).map((e, i) => (
        <path
          key={`d${i}`}
          d={path(laneX(e.from), mid, laneX(e.to), rowH)}
          stroke={laneColour(e.colour)}
          strokeDasharray={e.dashed ? "2 2" : undefined}
          fill="none"
          strokeWidth={1.5}
        />
      ))}
      {(cuts.arrowDown.get(index) ?? []).map((c) => (
        <path
          key={`ad${c}`}
          d={`M${laneX(c) - 3} ${rowH - 5}L${laneX(c)} ${rowH - 1}L${laneX(c) + 3} ${rowH - 5}`}
          className="vcs-log-arrow"
          fill="none"
        />
      ))}
      {(cuts.arrowUp.get(index) ?? []).map((c) => (
        <path
          key={`au${c}`}
          d={`M${laneX(c) - 3} 5L${laneX(c)} 1L${laneX(c) + 3} 5`}
          className="vcs-log-arrow"
          fill="none"
        />
      ))}
      {row.lane < MAX_LANES &&
        (head ? (
          <>
            <circle
              cx={nodeX}
              cy={mid}
              r={5}
              style={{ fill: "var(--tk-vcs-log-node-fill)" }}
              stroke={laneColour(row.colour)}
              strokeWidth={1.5}
            />
            <circle cx={nodeX} cy={mid} r={2.5} fill={laneColour(row.colour)} />
          </>
        ) : (
          <circle cx={nodeX} cy={mid} r={3.8} fill={laneColour(row.colour)} />
        ))}
    </svg>
  );
}

function Refs({ commit }: { commit: LogCommit }) {
  const options = useStore(logOptions);
  const labels = refLabels(commit.refs, commit.remoteNames, options.compactRefs, options.tagNames);
  if (labels.length === 0) return null;
  return (
    <span className="vcs-log-refs">
      {labels.map((l, i) => (
        <span
          key={i}
          className={cx("vcs-log-ref", `is-${l.kind}`)}
          // A label cut short shows whole in its tooltip.
          title={l.title ?? l.text}
          aria-label={l.kind === "tags" ? `${text("vcs.log.tagMarker")}: ${l.title}` : undefined}
        >
          {l.kind === "tags" ? "◆" : l.text}
        </span>
      ))}
    </span>
  );
}

export function CommitList({
  model,
  commits,
  rows,
  onMenu,
}: {
  model: LogModel;
  commits: LogCommit[];
  rows: GraphRow[];
  onMenu: (at: { x: number; y: number }) => void;
}) {
  const data = useStore(model.store);
  const rowH = useTokenPx("--tk-vcs-log-row-h", ROW_HEIGHT);
  const options = useStore(logOptions);
  const vcs = useStore(vcsState);
  const box = useRef<HTMLDivElement>(null);
  const [scroll, setScroll] = useState(0);
  const [height, setHeight] = useState(400);
  const cuts = useMemo(
    () => (options.longEdges ? { hidden: new Map(), arrowDown: new Map(), arrowUp: new Map() } : longEdgeCuts(rows)),
    [rows, options.longEdges],
  );
  const graphWidth =
    Math.min(
      MAX_LANES,
      rows.reduce((w, r) => Math.max(w, r.width), 1),
    ) * LANE_WIDTH;
  const several = vcs.roots.length > 1;
  const selected = useMemo(() => new Set(data.selection), [data.selection]);
  // Rows reachable from a head through parents: the current branch's rows.
  const onCurrent = useMemo(() => {
    const set = new Set<string>();
    const currentOnly = data.filters.branches.length === 1 && data.filters.branches[0] === "HEAD";
    if (!options.highlightCurrentBranch || currentOnly) return set;
    const byKey = new Map(commits.map((c) => [keyOf(c), c]));
    const stack = commits.filter((c) => c.refs.includes("HEAD")).map(keyOf);
    while (stack.length > 0) {
      const k = stack.pop()!;
      if (set.has(k)) continue;
      set.add(k);
      const c = byKey.get(k);
      if (c) for (const p of c.parents) stack.push(keyOf({ repo: c.repo, id: p }));
    }
    return set;
  }, [commits, options.highlightCurrentBranch, data.filters.branches]);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setHeight(el.clientHeight || 400);
    measure();
    const observer = typeof ResizeObserver !== "undefined" ? new ResizeObserver(measure) : null;
    observer?.observe(el);
    return () => observer?.disconnect();
  }, []);

  const first = Math.max(0, Math.floor(scroll / rowH) - OVERSCAN);
  const last = Math.min(commits.length, Math.ceil((scroll + height) / rowH) + OVERSCAN);

  useEffect(() => {
    if (!data.loading && !data.done && commits.length > 0 && last >= commits.length - PREFETCH_ROWS)
      void model.load("next");
  }, [last, commits.length, data.loading, data.done, model]);

  // Scrolls the focused row into view when a key or a reveal moved it.
  useEffect(() => {
    const el = box.current;
    const i = model.focusedIndex();
    if (!el || i < 0) return;
    const top = i * rowH;
    if (top < el.scrollTop || top + rowH > el.scrollTop + el.clientHeight)
      el.scrollTop = Math.max(0, top - el.clientHeight / 2);
  }, [model, data.reveal, rowH]);

  const onKey = (e: KeyboardEvent) => {
    const i = model.focusedIndex();
    const moves: Record<string, number> = {
      ArrowUp: i - 1,
      ArrowDown: i + 1,
      Home: 0,
      End: commits.length - 1,
      PageUp: i - PAGE_ROWS,
      PageDown: i + PAGE_ROWS,
    };
    if (e.key in moves) {
      e.preventDefault();
      model.moveFocus(i < 0 ? 0 : moves[e.key], e.shiftKey);
    } else if (e.key === "ArrowLeft") {
      e.preventDefault();
      model.goToChild();
    } else if (e.key === "ArrowRight") {
      e.preventDefault();
      void model.goToParent();
    }
  };

  const onRowMouse = (e: MouseEvent, c: LogCommit) => {
    const key = keyOf(c);
    if (e.button === 2) {
      if (!selected.has(key)) model.select(key);
      return;
    }
    if (e.button !== 0) return;
    model.select(key, e.shiftKey ? "range" : e.ctrlKey || e.metaKey ? "toggle" : "one");
  };

  const shown = [];
  for (let i = first; i < last; i++) {
    const c = commits[i];
    const key = keyOf(c);
    const row = rows[i];
    const head = c.refs.includes("HEAD") || (c.repo !== null && vcs.heads[c.repo]?.headCommit === c.id);
    const merge = c.parents.length > 1;
    const mine = options.highlightMine && c.user !== null && (c.email === c.user || c.author === c.user);
    const time = options.commitTimestamp ? (c.commitTimeMs ?? c.timeMs) : c.timeMs;
    shown.push(
      <div
        key={key}
        role="row"
        aria-selected={selected.has(key)}
        aria-rowindex={i + 1}
        data-commit={c.id}
        className={cx(
          "vcs-log-row",
          selected.has(key) && "is-selected",
          data.selected === key && "is-focused",
          onCurrent.has(key) && "is-current",
        )}
        style={{ top: i * rowH, height: rowH }}
        onMouseDown={(e) => onRowMouse(e, c)}
        onContextMenu={(e) => {
          e.preventDefault();
          onMenu({ x: e.clientX, y: e.clientY });
        }}
      >
        {several && (
          <span role="gridcell" className="vcs-log-repo">
            {c.repo ? repoName(c.repo) : ""}
          </span>
        )}
        <span role="gridcell" className="vcs-log-graph-cell" style={{ width: graphWidth }}>
          {row && <GraphCell row={row} cuts={cuts} index={i} head={head} width={graphWidth} />}
        </span>
        <span role="gridcell" className="vcs-log-subject-cell">
          {options.refsOnLeft && <Refs commit={c} />}
          <span className={cx("vcs-log-subject", head && "is-head", merge && options.highlightMerges && "is-merge")}>
            {c.summary}
          </span>
          {!options.refsOnLeft && <Refs commit={c} />}
        </span>
        {options.showAuthor && (
          <span role="gridcell" className={cx("vcs-log-author", mine && "is-mine")} title={`${c.author} <${c.email}>`}>
            {c.author}
          </span>
        )}
        {options.showDate && (
          <span role="gridcell" className="vcs-log-date">
            {new Date(time).toLocaleString()}
          </span>
        )}
        {options.showHash && (
          <span role="gridcell" className="vcs-log-hash">
            {c.shortId}
          </span>
        )}
      </div>,
    );
  }

  return (
    <div
      ref={box}
      className="vcs-log-list"
      role="grid"
      aria-label={text("vcs.log.commits")}
      aria-rowcount={commits.length}
      aria-multiselectable="true"
      tabIndex={0}
      onKeyDown={onKey}
      onScroll={(e) => setScroll(e.currentTarget.scrollTop)}
    >
      <div className="vcs-log-spacer" style={{ height: commits.length * rowH }}>
        {shown}
      </div>
    </div>
  );
}
