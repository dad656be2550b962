// File › Orphan Worktrees: every slot under the .worktrees folder of the open projects (grouped by
// root) with the back end's verdict, the acceptances a removal needs, and the removal with its
// progress and outcome.
import { useEffect, useRef, useState } from "react";
import { Alert, Button, Checkbox, Confirm, Dialog } from "../components";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { useStore } from "../state";
import { threadsState } from "./store";
import {
  onOrphansFinished,
  onOrphansProgress,
  worktreesOrphansList,
  worktreesOrphansRemove,
  type OrphanOutcome,
  type OrphanProgress,
  type OrphanReport,
  type OrphanWorktree,
} from "../projects/api";
import {
  canRemove,
  groupProjects,
  matchLeftBehind,
  needsAbandon,
  needsDirty,
  needsStop,
  needsUnmerged,
  NO_ACCEPTANCE,
  preselectedPaths,
  progressLine,
  rowName,
  sizeText,
  type Acceptance,
  type OrphanGroup,
  type ProgressLine,
} from "../projects/orphans";
import { projectsState } from "../projects/store";
import { orphansDialogOpen } from "./dialogs";
import "./orphans.css";

export function OrphanWorktreesDialog() {
  const open = useStore(orphansDialogOpen);
  if (!open) return null;
  return <OrphansDialog />;
}

interface Notice {
  key: string;
  params?: Record<string, string | number>;
}

interface GroupState {
  status: "reading" | "listed" | "removing" | "failed";
  report: OrphanReport | null;
  error: string | null;
  marked: string[];
  accepted: Record<string, Acceptance>;
  progress: ProgressLine | null;
  retiring: string | null;
  removed: string[];
  stillOnDisk: Record<string, string>;
  apart: string[];
  notices: Notice[];
  callError: string | null;
}

const freshGroup = (): GroupState => ({
  status: "reading",
  report: null,
  error: null,
  marked: [],
  accepted: {},
  progress: null,
  retiring: null,
  removed: [],
  stillOnDisk: {},
  apart: [],
  notices: [],
  callError: null,
});

function sizeLabel(bytes: number): string {
  const { key, size } = sizeText(bytes);
  return text(key, { size });
}

function markedRows(state: GroupState): OrphanWorktree[] {
  return (state.report?.worktrees ?? []).filter((row) => state.marked.includes(row.path));
}

function OrphansDialog() {
  const { listed } = useStore(projectsState);
  const groups = groupProjects(
    listed.filter((p) => p.open && p.root).map((p) => ({ id: p.id, name: p.name, root: p.root as string })),
  );
  const [states, setStates] = useState<Record<string, GroupState>>({});
  const [confirmAll, setConfirmAll] = useState(false);
  const statesRef = useRef(states);
  statesRef.current = states;
  const groupsRef = useRef(groups);
  groupsRef.current = groups;

  const change = (root: string, fn: (s: GroupState) => GroupState) =>
    setStates((all) => ({ ...all, [root]: fn(all[root] ?? freshGroup()) }));

  const read = (group: OrphanGroup) => {
    change(group.root, (s) => ({ ...s, status: "reading", error: null, progress: null }));
    worktreesOrphansList(group.projects[0].id).then(
      (report) =>
        change(group.root, (s) => ({
          ...s,
          status: "listed",
          report,
          progress: null,
          retiring: null,
          marked: s.report
            ? s.marked.filter((p) => report.worktrees.some((r) => r.path === p))
            : preselectedPaths(report.worktrees),
        })),
      (error: unknown) =>
        change(group.root, (s) => ({ ...s, status: "failed", error: errorText(error), progress: null })),
    );
  };

  const groupKey = groups.map((g) => g.root).join("\n");
  useEffect(() => {
    for (const group of groups) if (!statesRef.current[group.root]) read(group);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- each group read once as it appears (by key)
  }, [groupKey]);

  useEffect(() => {
    const groupOf = (projectId: string) => groupsRef.current.find((g) => g.projects[0].id === projectId);
    const offProgress = onOrphansProgress((step: OrphanProgress) => {
      const group = groupOf(step.projectId);
      if (!group) return;
      change(group.root, (s) => ({
        ...s,
        progress: progressLine(step, s.report?.worktreesRoot ?? null),
        retiring: step.phase === "removing" ? step.path : s.retiring,
      }));
    });
    const offFinished = onOrphansFinished((outcome: OrphanOutcome) => {
      const group = groupOf(outcome.projectId);
      if (!group) return;
      change(group.root, (s) => finish(s, outcome));
      read(group);
    });
    return () => {
      offProgress();
      offFinished();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- listening for the dialog's life; read holds no state
  }, []);

  const remove = (group: OrphanGroup, rows: OrphanWorktree[]) => {
    const state = statesRef.current[group.root] ?? freshGroup();
    const accepted = (row: OrphanWorktree) => state.accepted[row.path] ?? NO_ACCEPTANCE;
    change(group.root, (s) => ({ ...s, status: "removing", callError: null, notices: [], progress: null }));
    worktreesOrphansRemove({
      projectId: group.projects[0].id,
      paths: rows.map((r) => r.path),
      confirmDirty: rows.some((r) => needsDirty(r) && accepted(r).dirty),
      confirmUnmerged: rows.some((r) => needsUnmerged(r) && accepted(r).unmerged),
      confirmStopSessions: rows.some((r) => needsStop(r) && accepted(r).stop),
      confirmAbandonRun: rows.some((r) => needsAbandon(r) && accepted(r).abandon),
    }).catch((error: unknown) => change(group.root, (s) => ({ ...s, status: "listed", callError: errorText(error) })));
  };

  const allMarked = groups.flatMap((g) => markedRows(states[g.root] ?? freshGroup()));
  const busy = groups.some((g) => {
    const status = states[g.root]?.status ?? "reading";
    return status === "reading" || status === "removing";
  });
  const close = () => orphansDialogOpen.set(false);
  const sessionsCount = (rows: OrphanWorktree[]) =>
    rows.reduce((n, r) => n + r.heldBy.filter((h) => h.kind !== "run").length, 0);

  return (
    <Dialog
      id="orphan-worktrees"
      resizable
      width={860}
      title={text("orphans.title")}
      onClose={close}
      footer={
        <div className="orphans-footer">
          <Button disabled={busy || allMarked.length === 0} onClick={() => setConfirmAll(true)}>
            {text("orphans.removeAll")}
          </Button>
          <Button onClick={close}>{text(allMarked.length > 0 ? "common.cancel" : "common.close")}</Button>
        </div>
      }
    >
      <p className="orphans-intro">{text("orphans.intro")}</p>
      {groups.map((group) => (
        <GroupView
          key={group.root}
          group={group}
          state={states[group.root] ?? freshGroup()}
          onChange={(fn) => change(group.root, fn)}
          onRemove={(rows) => remove(group, rows)}
        />
      ))}
      {confirmAll && (
        <Confirm
          title={text("orphans.removeAll.title")}
          destructive
          message={
            <>
              <p>
                {text("orphans.removeAll.body", {
                  count: allMarked.length,
                  size: sizeLabel(allMarked.reduce((n, r) => n + r.bytes, 0)),
                  roots: groups.map((g) => g.root).join(", "),
                })}
              </p>
              {sessionsCount(allMarked) > 0 && (
                <p>{text("orphans.footerSessions", { count: sessionsCount(allMarked) })}</p>
              )}
            </>
          }
          confirmLabel={text("orphans.removeAll")}
          onCancel={() => setConfirmAll(false)}
          onConfirm={() => {
            setConfirmAll(false);
            for (const group of groups) {
              const rows = markedRows(statesRef.current[group.root] ?? freshGroup());
              if (rows.length > 0) remove(group, rows);
            }
          }}
        />
      )}
    </Dialog>
  );
}

function finish(state: GroupState, outcome: OrphanOutcome): GroupState {
  const rows = state.report?.worktrees ?? [];
  const paths = rows.map((r) => r.path);
  const stillOnDisk: Record<string, string> = {};
  const apart: string[] = [];
  for (const line of outcome.leftBehind) {
    const match = matchLeftBehind(line, paths);
    if (match) stillOnDisk[match.path] = match.reason;
    else apart.push(line);
  }
  const notices: Notice[] = [];
  if (outcome.refusal !== null) notices.push({ key: "orphans.refusal", params: { reason: outcome.refusal } });
  if (outcome.removed.length > 0) {
    const bytes = rows.filter((r) => outcome.removed.includes(r.path)).reduce((n, r) => n + r.bytes, 0);
    notices.push({ key: "orphans.done", params: { count: outcome.removed.length, size: sizeLabel(bytes) } });
  }
  if (outcome.leftBehind.length > 0) notices.push({ key: "orphans.leftBehind" });
  if (outcome.ok && outcome.removed.length === 0 && outcome.refusal === null)
    notices.push({ key: "orphans.unexpected" });
  return {
    ...state,
    status: "reading",
    progress: null,
    retiring: null,
    removed: outcome.ok || outcome.removed.length > 0 ? [...state.removed, ...outcome.removed] : state.removed,
    stillOnDisk,
    apart,
    notices,
    marked: state.marked.filter((p) => !outcome.removed.includes(p)),
  };
}

function GroupView({
  group,
  state,
  onChange,
  onRemove,
}: {
  group: OrphanGroup;
  state: GroupState;
  onChange: (fn: (s: GroupState) => GroupState) => void;
  onRemove: (rows: OrphanWorktree[]) => void;
}) {
  const report = state.report;
  const marked = markedRows(state);
  const bytes = marked.reduce((n, r) => n + r.bytes, 0);
  const stopping = marked.reduce((n, r) => n + r.heldBy.filter((h) => h.kind !== "run").length, 0);
  const accepted = (row: OrphanWorktree) => state.accepted[row.path] ?? NO_ACCEPTANCE;
  const setAccepted = (row: OrphanWorktree, key: keyof Acceptance, value: boolean) =>
    onChange((s) => {
      const next = { ...(s.accepted[row.path] ?? NO_ACCEPTANCE), [key]: value };
      // Unchecking an acceptance unmarks the row.
      const marked = canRemove(row, next) ? s.marked : s.marked.filter((p) => p !== row.path);
      return { ...s, accepted: { ...s.accepted, [row.path]: next }, marked };
    });
  const setMarked = (row: OrphanWorktree, on: boolean) =>
    onChange((s) => ({
      ...s,
      marked: on ? [...s.marked.filter((p) => p !== row.path), row.path] : s.marked.filter((p) => p !== row.path),
    }));
  const progress = state.progress ? text(state.progress.key, state.progress.params) : null;

  return (
    <section
      className="orphans-group"
      data-root={group.root}
      aria-label={group.projects.map((p) => p.name).join(" · ")}
    >
      <h3 className="tk-h3">{group.projects.map((p) => p.name).join(" · ")}</h3>
      {state.status === "reading" && !report && <p className="orphans-status">{progress ?? text("orphans.looking")}</p>}
      {state.status === "failed" && (
        <Alert tone="error" selectable>
          {state.error}
        </Alert>
      )}
      {report && report.worktrees.length === 0 && <p>{text("orphans.nothing")}</p>}
      {report && (
        <ul className="orphans-rows">
          {report.worktrees.map((row) => (
            <OrphanRow
              key={row.path}
              row={row}
              accepted={accepted(row)}
              marked={state.marked.includes(row.path)}
              retiring={state.status === "removing" && state.retiring === row.path}
              stillOnDisk={state.stillOnDisk[row.path] ?? null}
              busy={state.status !== "listed"}
              onAccept={(key, value) => setAccepted(row, key, value)}
              onMark={(on) => setMarked(row, on)}
              onRemove={() => onRemove([row])}
            />
          ))}
        </ul>
      )}
      {state.removed.length > 0 && (
        <ul className="orphans-removed">
          {state.removed.map((path) => (
            <li key={path}>
              {path} — {text("orphans.row.removed")}
            </li>
          ))}
        </ul>
      )}
      {state.apart.length > 0 && (
        <ul className="orphans-apart">
          {state.apart.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
      )}
      {state.notices.map((notice) => (
        <Alert key={notice.key} tone={notice.key === "orphans.done" ? "info" : "warning"} selectable>
          {text(notice.key, notice.params)}
        </Alert>
      ))}
      {state.callError && (
        <Alert tone="error" selectable>
          {state.callError}
        </Alert>
      )}
      {report && report.recordsWithoutTree.length > 0 && (
        <div className="orphans-records">
          <h4>{text("orphans.records.title")}</h4>
          <ul>
            {report.recordsWithoutTree.map((record) => (
              <li key={`${record.developmentId}\n${record.worktree}`}>
                {text("orphans.records.row", { name: record.name, worktree: record.worktree })} —{" "}
                {text(
                  record.projectIds.length === 0
                    ? "orphans.records.listedByNobody"
                    : record.projectOpen
                      ? "orphans.records.listedByOpen"
                      : "orphans.records.listedByClosed",
                )}{" "}
                <Button size="sm" disabled aria-label={text("orphans.records.retireAria", { name: record.name })}>
                  {text("orphans.records.retire")}
                </Button>
              </li>
            ))}
          </ul>
        </div>
      )}
      {report && report.ignored.length > 0 && (
        <div className="orphans-ignored">
          <h4>{text("orphans.ignored.title")}</h4>
          <ul>
            {report.ignored.map((entry) => (
              <li key={entry.path}>
                {entry.path}: {entry.why}
              </li>
            ))}
          </ul>
        </div>
      )}
      <div className="orphans-group-footer">
        <span className="orphans-status" data-testid="orphans-progress">
          {state.status === "removing"
            ? (progress ?? text("orphans.removing"))
            : marked.length > 0
              ? text("orphans.footer", { count: marked.length, size: sizeLabel(bytes) })
              : ""}
        </span>
        {stopping > 0 && state.status !== "removing" && (
          <span>{text("orphans.footerSessions", { count: stopping })}</span>
        )}
        <Button
          variant="destructive"
          disabled={state.status !== "listed" || marked.length === 0}
          busy={state.status === "removing"}
          onClick={() => onRemove(marked)}
        >
          {text("orphans.remove", { count: marked.length, size: sizeLabel(bytes) })}
        </Button>
      </div>
    </section>
  );
}

function classText(row: OrphanWorktree): string {
  const name = row.namedBy?.name ?? "";
  switch (row.class) {
    case "live":
      return text("orphans.class.live", { name });
    case "closedProject":
      return text("orphans.class.closedProject", { name });
    case "developmentWithoutThread":
      return text("orphans.class.developmentWithoutThread", { name });
    case "laneInProgress":
      return text(
        row.heldBy.some((h) => h.kind === "run")
          ? "orphans.class.laneInProgressRun"
          : "orphans.class.laneInProgressRecord",
      );
    case "laneFinished":
    case "unowned":
    case "unregistered":
    case "empty":
      return text(`orphans.class.${row.class}`);
    default:
      return row.class;
  }
}

function OrphanRow({
  row,
  accepted,
  marked,
  retiring,
  stillOnDisk,
  busy,
  onAccept,
  onMark,
  onRemove,
}: {
  row: OrphanWorktree;
  accepted: Acceptance;
  marked: boolean;
  retiring: boolean;
  stillOnDisk: string | null;
  busy: boolean;
  onAccept: (key: keyof Acceptance, value: boolean) => void;
  onMark: (on: boolean) => void;
  onRemove: () => void;
}) {
  const threads = useStore(threadsState).list;
  const threadName = (id: string) => threads.find((t) => t.id === id)?.name ?? id;
  const name = rowName(row);
  const removable = canRemove(row, accepted);
  const size = text("orphans.size", { files: row.files, size: sizeLabel(row.bytes) });
  const holders = row.heldBy.filter((h) => h.kind !== "run");
  return (
    <li className="orphans-row" data-path={row.path} aria-label={name}>
      <div className="orphans-row-head">
        {row.removable ? (
          <Checkbox
            aria-label={text("orphans.row.mark", { name })}
            checked={marked}
            disabled={busy || !removable}
            onChange={(e) => onMark(e.currentTarget.checked)}
          />
        ) : (
          <span className="orphans-not-removable">{text("orphans.row.notRemovable")}</span>
        )}
        <strong className="orphans-row-name">{name}</strong>
        <span className="orphans-row-class">{classText(row)}</span>
        <span>{row.branch ? text("orphans.branch", { branch: row.branch }) : text("orphans.noBranch")}</span>
        <span>
          {size}
          {row.sizeIncomplete ? ` ${text("orphans.sizeIncomplete")}` : ""}
          {row.class === "unregistered" ? ` ${text("orphans.sizeNotCounted")}` : ""}
        </span>
        {retiring && <span className="orphans-row-retiring">{text("orphans.row.retiring")}</span>}
        {row.removable && (
          <Button
            size="sm"
            disabled={busy || !removable}
            aria-label={text("orphans.row.removeAria", { name })}
            onClick={onRemove}
          >
            {text("orphans.row.remove")}
          </Button>
        )}
      </div>
      {stillOnDisk !== null && (
        <Alert tone="warning" selectable>
          {text("orphans.row.stillOnDisk", { reason: stillOnDisk })}
        </Alert>
      )}
      {row.removable && (
        <div className="orphans-signals">
          {needsDirty(row) && (
            <Checkbox
              label={`${text("orphans.signal.dirty")} — ${text("orphans.accept.dirty")}`}
              checked={accepted.dirty}
              onChange={(e) => onAccept("dirty", e.currentTarget.checked)}
            />
          )}
          {needsUnmerged(row) && (
            <Checkbox
              label={`${
                row.merge!.unknown !== null
                  ? text("orphans.signal.unknown", { reason: row.merge!.unknown })
                  : row.merge!.ahead === 1
                    ? text("orphans.signal.unmergedOne")
                    : text("orphans.signal.unmergedMany", { count: row.merge!.ahead })
              } — ${text("orphans.accept.unmerged")}`}
              checked={accepted.unmerged}
              onChange={(e) => onAccept("unmerged", e.currentTarget.checked)}
            />
          )}
          {needsAbandon(row) && (
            <Checkbox
              label={`${text("orphans.signal.resumableRun")} — ${text("orphans.accept.abandonRun")}`}
              checked={accepted.abandon}
              onChange={(e) => onAccept("abandon", e.currentTarget.checked)}
            />
          )}
          {holders.length > 0 && (
            <>
              {holders.map((h) => (
                <span key={`${h.kind}:${h.threadId}`} className="orphans-holder">
                  {h.kind === "session"
                    ? text("orphans.signal.heldBySession", { name: threadName(h.threadId) })
                    : h.kind === "console"
                      ? text("orphans.signal.heldByConsole", { name: threadName(h.threadId) })
                      : text("orphans.signal.heldByTerminal", { name: h.threadId })}
                </span>
              ))}
              <Checkbox
                label={text("orphans.accept.stop")}
                checked={accepted.stop}
                onChange={(e) => onAccept("stop", e.currentTarget.checked)}
              />
            </>
          )}
        </div>
      )}
      {row.heldBy.some((h) => h.kind === "run") && (
        <span className="orphans-holder">{text("orphans.signal.heldByRun")}</span>
      )}
      <details className="orphans-evidence">
        <summary>{text("orphans.evidence")}</summary>
        <ul>
          {row.evidence.map((line, i) => (
            <li key={i}>{line}</li>
          ))}
        </ul>
      </details>
    </li>
  );
}
