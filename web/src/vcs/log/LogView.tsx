// The Git window's log: branches pane, filters, the commit list with its graph, and the details.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { ContextMenu, Empty, IconButton, type MenuEntry } from "../../components";
import { copyText } from "../../floor/notifications";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { checkoutRevision, openNewBranchDialog, openNewTagDialog } from "../branches";
import { ComparisonDialog, type ComparisonSource } from "../diff/CompareDialog";
import {
  cherryPick,
  dropCommits,
  editCommitMessage,
  interactiveRebaseFrom,
  openResetDialog,
  prepareFixup,
  revertCommits,
  squashCommits,
  undoCommit,
} from "../history";
import { openPushDialog } from "../remote";
import { openCreatePatch } from "../shelf";
import { vcsState } from "../state";
import { BranchesPane } from "./BranchesPane";
import { CommitList } from "./CommitList";
import { DetailsPane } from "./DetailsPane";
import { FilterBar } from "./FilterBar";
import { logModel, logOptions, setLogOption, watchLog, type LogModel } from "./logStore";
import { filtersActive, keyOf } from "./model";
import { isPushed, logSelection } from "./selection";
import "./log.css";

// Widths in percent: branches, list, details; and the smallest each may become.
const WITH_BRANCHES = [18, 54, 28];
const WITH_BRANCHES_MIN = [8, 25, 12];
const WITHOUT_BRANCHES = [66, 34];
const WITHOUT_BRANCHES_MIN = [25, 12];
const KEY_STEP = 2;

// Moves the border between pane `i` and `i + 1` by `delta` percent, within both panes' minimums.
/** @testOnly */
export function moveBorder(sizes: readonly number[], mins: readonly number[], i: number, delta: number): number[] {
  const next = sizes.slice();
  const d = Math.max(mins[i] - sizes[i], Math.min(sizes[i + 1] - mins[i + 1], delta));
  next[i] += d;
  next[i + 1] -= d;
  return next;
}

function Separator({
  label,
  onMove,
  box,
}: {
  label: string;
  onMove: (delta: number) => void;
  box: () => HTMLElement | null;
}) {
  const drag = useRef<number | null>(null);
  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    drag.current = e.clientX;
    e.currentTarget.setPointerCapture(e.pointerId);
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    if (drag.current === null) return;
    const width = box()?.clientWidth ?? 0;
    if (width <= 0) return;
    const delta = ((e.clientX - drag.current) / width) * 100;
    drag.current = e.clientX;
    onMove(delta);
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "ArrowLeft" || e.key === "ArrowRight") {
      e.preventDefault();
      onMove(e.key === "ArrowLeft" ? -KEY_STEP : KEY_STEP);
    }
  };
  return (
    <div
      className="vcs-log-separator"
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      tabIndex={0}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={() => (drag.current = null)}
      onKeyDown={onKeyDown}
    />
  );
}

// Rewriting a commit the upstream already holds needs a force push; those entries are disabled.
function commitMenu(model: LogModel, compare: (source: ComparisonSource) => void): MenuEntry[] {
  const selection = logSelection(model);
  if (!selection) return [];
  const { selected, logIds, oneRepo, repo, oldestFirst, anyPushed } = selection;
  const data = model.get();
  const copy = (value: string) => copyText(value);
  const createPatch = {
    label: text("vcs.log.createPatch"),
    disabled: !oneRepo || !repo,
    action: () => repo && openCreatePatch({ from: "commits", repo, commits: oldestFirst.map((c) => c.id) }),
  };
  const pick = {
    label: text("vcs.log.cherryPick"),
    disabled: !oneRepo,
    action: () => void cherryPick(selected, logIds),
  };
  if (selected.length === 1) {
    const c = selected[0];
    const pushed = isPushed(data, c);
    const outgoing = data.outgoing.has(keyOf(c)) || (c.repo !== null && !data.tracked.includes(c.repo));
    return [
      { label: text("vcs.log.copyRevision"), action: () => copy(c.id) },
      { label: text("vcs.log.copyMessage"), action: () => copy(c.message) },
      createPatch,
      pick,
      {
        label: text("vcs.log.checkoutRevision"),
        disabled: !repo,
        action: () => repo && void checkoutRevision(repo, c.id),
      },
      {
        label: text("vcs.log.compareWithLocal"),
        disabled: !c.repo,
        action: () => c.repo && compare({ kind: "paths", paths: [c.repo], revision: c.id, repositories: [c.repo] }),
      },
      { separator: true },
      {
        label: text("vcs.log.resetToHere"),
        disabled: !repo,
        action: () => openResetDialog({ repo: repo ?? undefined, commit: c.id, summary: c.summary }),
      },
      { label: text("vcs.log.revert"), action: () => void revertCommits([c], logIds) },
      { label: text("vcs.log.undoCommit"), action: () => void undoCommit(c) },
      { label: text("vcs.log.editMessage"), disabled: pushed, action: () => void editCommitMessage(c) },
      { label: text("vcs.log.fixup"), disabled: pushed, action: () => prepareFixup(c, "fixup") },
      { label: text("vcs.log.squashInto"), disabled: pushed, action: () => prepareFixup(c, "squash") },
      { label: text("vcs.log.dropCommit"), disabled: pushed, action: () => void dropCommits([c], logIds) },
      { label: text("vcs.log.interactiveRebase"), disabled: pushed, action: () => void interactiveRebaseFrom(c) },
      { separator: true },
      {
        label: text("vcs.log.pushUpToHere"),
        disabled: !outgoing || !repo,
        action: () => repo && openPushDialog({ repo, revision: c.id }),
      },
      {
        label: text("vcs.log.newBranch"),
        disabled: !repo,
        action: () => openNewBranchDialog({ repo: repo ?? undefined, start: c.id, from: c.shortId }),
      },
      {
        label: text("vcs.log.newTag"),
        disabled: !repo,
        action: () => openNewTagDialog({ repo: repo ?? undefined, commit: c.id }),
      },
      { separator: true },
      { label: text("vcs.log.goToChild"), action: () => model.goToChild() },
      { label: text("vcs.log.goToParent"), disabled: c.parents.length === 0, action: () => void model.goToParent() },
    ];
  }
  // A command over commits of several repositories does nothing.
  return [
    {
      label: text("vcs.log.copyRevisions"),
      disabled: !oneRepo,
      action: () => copy(selected.map((c) => c.id).join(" ")),
    },
    createPatch,
    pick,
    {
      label: text("vcs.log.compareVersions"),
      disabled: !oneRepo || !repo || selected.length !== 2,
      action: () => repo && compare({ kind: "revisions", repo, from: oldestFirst[0].id, to: oldestFirst[1].id }),
    },
    { label: text("vcs.log.revertCommits"), disabled: !oneRepo, action: () => void revertCommits(selected, logIds) },
    {
      label: text("vcs.log.squashCommits"),
      disabled: !oneRepo || anyPushed,
      action: () => void squashCommits(selected, logIds),
    },
    {
      label: text("vcs.log.dropCommits"),
      disabled: !oneRepo || anyPushed,
      action: () => void dropCommits(selected, logIds),
    },
  ];
}

export function LogView({ tabId }: { tabId: string }) {
  const model = logModel(tabId);
  const data = useStore(model.store);
  const options = useStore(logOptions);
  const vcs = useStore(vcsState);
  const box = useRef<HTMLDivElement>(null);
  const [three, setThree] = useState(WITH_BRANCHES);
  const [two, setTwo] = useState(WITHOUT_BRANCHES);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [comparing, setComparing] = useState<ComparisonSource | null>(null);

  useEffect(() => watchLog(), []);
  // A log shown again keeps what it held; one without commits loads.
  useEffect(() => {
    if (vcs.available && !data.loadedOnce && !data.loading) void model.load("fresh");
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a read that ends is no cause for another (a failed one)
  }, [model, vcs.available, data.loadedOnce]);

  // eslint-disable-next-line react-hooks/exhaustive-deps -- the model answers from the list in its store
  const commits = useMemo(() => model.visible(), [model, data.commits, data.collapsed]);

  if (!vcs.available) {
    return (
      <div className="vcs-log">
        <Empty panel>
          <strong>{text("vcs.notConfigured")}</strong>
          <div>{text("vcs.log.notRepository")}</div>
        </Empty>
      </div>
    );
  }

  let listBody;
  if (commits.length === 0) {
    const message =
      data.error ??
      (data.loading || !data.loadedOnce
        ? text("vcs.log.loading")
        : filtersActive(data.filters)
          ? text("vcs.log.noCommitsMatch")
          : text("vcs.log.noCommitsYet"));
    listBody = (
      <div className={data.error ? "vcs-log-error" : "vcs-log-empty tk-caption"} role={data.error ? "alert" : "status"}>
        {message}
      </div>
    );
  } else {
    listBody = (
      <>
        {data.error && (
          <div className="vcs-log-error" role="alert">
            {data.error}
          </div>
        )}
        <CommitList model={model} commits={commits} rows={data.rows} onMenu={setMenu} />
      </>
    );
  }

  const sizes = options.showBranches ? three : two;
  const list = (
    <section
      className="vcs-log-main"
      aria-label={text("vcs.log.commits")}
      aria-busy={data.loading}
      style={{ flexBasis: `${options.showBranches ? sizes[1] : sizes[0]}%` }}
    >
      <FilterBar model={model} />
      {listBody}
    </section>
  );
  const details = (
    <section
      className="vcs-log-side"
      aria-label={text("vcs.log.changedFiles")}
      style={{ flexBasis: `${sizes[sizes.length - 1]}%` }}
    >
      <DetailsPane model={model} />
    </section>
  );
  return (
    <div className="vcs-log" ref={box} data-log={tabId}>
      {options.showBranches ? (
        <>
          <section className="vcs-log-side" aria-label={text("vcs.log.branches")} style={{ flexBasis: `${sizes[0]}%` }}>
            <BranchesPane model={model} />
          </section>
          <Separator
            label={text("vcs.log.resizeBranches")}
            box={() => box.current}
            onMove={(d) => setThree((s) => moveBorder(s, WITH_BRANCHES_MIN, 0, d))}
          />
          {list}
          <Separator
            label={text("vcs.log.resizeDetails")}
            box={() => box.current}
            onMove={(d) => setThree((s) => moveBorder(s, WITH_BRANCHES_MIN, 1, d))}
          />
          {details}
        </>
      ) : (
        <>
          <IconButton
            className="vcs-log-show-branches"
            icon="chevron"
            size="sm"
            label={text("vcs.log.showBranches")}
            onClick={() => setLogOption("showBranches", true)}
          />
          {list}
          <Separator
            label={text("vcs.log.resizeDetails")}
            box={() => box.current}
            onMove={(d) => setTwo((s) => moveBorder(s, WITHOUT_BRANCHES_MIN, 0, d))}
          />
          {details}
        </>
      )}
      {menu && <ContextMenu at={menu} items={commitMenu(model, setComparing)} onClose={() => setMenu(null)} />}
      {comparing && <ComparisonDialog source={comparing} onClose={() => setComparing(null)} />}
    </div>
  );
}
