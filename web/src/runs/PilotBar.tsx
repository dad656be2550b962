// The automatic pilot in a thread's pending tasks view: the bar that runs or stops a piece's pilot,
// its one confirmation of the batch, and the note the pilot leaves beside each task.
import { useState } from "react";
import { Alert, Button, Confirm, Select } from "../components";
import { useRead } from "../floor/useLoad";
import { launchSetsState } from "../developments/store";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { Store, useStore } from "../state";
import { taskChainRepositories } from "./api";
import { BehindControls, BringState, useBringTrunk } from "./BringTrunk";
import { exeBlock } from "./entries";
import { latestDelivery, outsideOf, type Outside, type PilotListTask, type PilotMode, type PilotTask } from "./pilot";
import { deliveries, pieceList, pilots, startPilot, stopPilot } from "./pilotRuntime";
import { ProfileBlock, useProfileChoice } from "./ProfileBlock";
import { retakeBadge, retakeRegistry } from "./retakes";
import { choiceReady } from "./profiles";
import { enginePreferences, liveEngineRuns, runStore } from "./store";
import "./engineruns.css";

interface PilotPiece {
  artifact: string;
  root: string;
  tasks?: unknown[];
  offBranch?: { actual: string; expected: string } | null;
}

interface PilotBarProps {
  threadId: string;
  developmentId?: string;
  originTask?: number;
  // Null while the list is being read.
  piece: PilotPiece | null;
}

// Whether the development's pilot is active: each task's own Run is blocked meanwhile.
export function usePilotActive(developmentId: string | undefined): boolean {
  const all = useStore(pilots);
  return !!developmentId && all[developmentId]?.state === "active";
}

// The mode chosen per thread for the page's life: the bar shown while the list is read gives way to
// one per piece, and the choice made meanwhile must not go back to the default.
const chosenModes = new Store<Readonly<Record<string, PilotMode>>>({});

export function PilotBar({ threadId, developmentId, originTask, piece }: PilotBarProps) {
  const all = useStore(pilots);
  const prefs = useStore(enginePreferences);
  const sets = useStore(launchSetsState);
  const mode = useStore(chosenModes)[threadId] ?? "parallel";
  const setMode = (chosen: PilotMode) => chosenModes.update((m) => ({ ...m, [threadId]: chosen }));
  const [confirming, setConfirming] = useState(false);
  const [notStarted, setNotStarted] = useState(false);
  const pilot = developmentId ? all[developmentId] : undefined;
  const active = pilot?.state === "active";
  const list = piece ? pieceList(piece.tasks) : [];
  const blocked = (() => {
    if (!piece) return text("pilot.whyReading");
    if (!developmentId) return text("pilot.whyNoDevelopment");
    if (piece.offBranch) return text("pilot.whyOffBranch", piece.offBranch);
    const pending = list.filter((t) => t.pending);
    if (pending.length === 0) return text("pilot.whyNoTasks");
    if (!pending.some((t) => t.kind === "development" || t.kind === "governance")) return text("pilot.whyNoLaunchable");
    if (!pending.some((t) => t.kind === "development" && t.ready)) return null;
    if (originTask === undefined) return text("pilot.whyNoOriginTask");
    const exe = exeBlock(prefs);
    if (exe) return exe;
    if (sets.sets === null || sets.sets === undefined) return text("pilot.whyNoModel");
    return null;
  })();
  return (
    <div className="pilot-bar">
      <Select
        aria-label={text("pilot.mode.label")}
        title={text("pilot.mode.label")}
        value={mode}
        disabled={active}
        onChange={(e) => setMode(e.target.value as PilotMode)}
      >
        <option value="parallel">{text("pilot.mode.parallel")}</option>
        <option value="sequential">{text("pilot.mode.sequential")}</option>
      </Select>
      {active ? (
        <Button onClick={() => developmentId && stopPilot(developmentId)}>{text("pilot.stop")}</Button>
      ) : (
        <Button
          disabled={blocked !== null}
          title={blocked ?? undefined}
          onClick={() => {
            setNotStarted(false);
            setConfirming(true);
          }}
        >
          {blocked ? text("pilot.runAllBlocked", { reason: blocked }) : text("pilot.runAll")}
        </Button>
      )}
      {notStarted && <Alert tone="warning">{text("pilot.notStarted")}</Alert>}
      {confirming && piece && developmentId && (
        <PilotConfirm
          artifact={piece.artifact}
          list={list.filter((t) => t.pending)}
          originTask={originTask}
          mode={mode}
          onCancel={() => setConfirming(false)}
          onGo={(profile, outside, behindAccepted) => {
            setConfirming(false);
            const started = startPilot({
              developmentId,
              threadId,
              artifact: piece.artifact,
              root: piece.root,
              originTask,
              mode,
              profile,
              list: list.filter((t) => t.pending),
              outside,
              behindAccepted,
              liveRuns: liveEngineRuns(runStore.get()),
            });
            setNotStarted(!started);
          }}
        />
      )}
    </div>
  );
}

type Check =
  | { state: "checking"; key: string }
  | {
      state: "checked";
      key: string;
      refused: Record<string, string>;
      behind: Record<string, { trunk: string; paths: string[] }>;
    };

function PilotConfirm({
  artifact,
  list,
  originTask,
  mode,
  onCancel,
  onGo,
}: {
  artifact: string;
  list: PilotListTask[];
  originTask?: number;
  mode: PilotMode;
  onCancel: () => void;
  onGo: (profile: string | undefined, outside: Record<string, Outside>, behindAccepted: boolean) => void;
}) {
  const { choice, pick } = useProfileChoice(true);
  const development = list.filter((t) => t.kind === "development");
  const governance = list.filter((t) => t.kind === "governance");
  const ids = development.map((t) => t.id);
  const key = ids.join("\n");
  const [asked, setAsked] = useState(0);
  const [check, setCheck] = useState<Check | null>(null);
  const [behindOk, setBehindOk] = useState(false);
  const all = useStore(deliveries);

  // The tasks from their key: the same tasks in a new list are not checked again.
  const keyTasks = key === "" ? [] : key.split("\n");
  useRead(
    () => {
      if (originTask === undefined || keyTasks.length === 0) return null;
      setCheck({ state: "checking", key });
      return taskChainRepositories(originTask, keyTasks);
    },
    (answer) => {
      const refused: Record<string, string> = {};
      const behind: Record<string, { trunk: string; paths: string[] }> = {};
      for (const e of Array.isArray(answer) ? answer : []) {
        if (e.refusal !== undefined && e.refusal !== null) refused[e.identifier] = errorText(e.refusal);
        else if (e.trunkBehind)
          behind[e.identifier] = { trunk: e.trunkBehind.trunk, paths: e.trunkBehind.documents ?? [] };
      }
      setCheck({ state: "checked", key, refused, behind });
    },
    (e) => {
      const refused = Object.fromEntries(keyTasks.map((id) => [id, errorText(e)]));
      setCheck({ state: "checked", key, refused, behind: {} });
    },
    [originTask, key, asked],
  );

  const checking =
    originTask !== undefined && ids.length > 0 && (check === null || check.state === "checking" || check.key !== key);
  const checked = check?.state === "checked" && check.key === key ? check : null;
  const outside = outsideOf(list, checked?.refused ?? {});
  const behind = Object.entries(checked?.behind ?? {});
  const left = [...development, ...governance].filter((t) => !outside[t.id]);
  const { bring, bringing, bringTrunk } = useBringTrunk(originTask, () => {
    setBehindOk(false);
    setAsked((n) => n + 1);
  });
  const ready = choiceReady(choice) && !checking && left.length > 0 && (behind.length === 0 || behindOk) && !bringing;
  // Governance tasks whose latest delivery, in any pilot, failed.
  const redeliver = governance.flatMap((t) => {
    const d = latestDelivery(Object.values(all), t.id);
    return d && d.state === "failed" ? [{ t, d }] : [];
  });
  const trunk = behind[0]?.[1].trunk ?? "";
  return (
    <Confirm
      title={text("pilot.confirm.title")}
      severity="severe"
      cancelLabel={text("pilot.confirm.cancel")}
      confirmLabel={text("pilot.confirm.go")}
      disabled={!ready}
      onCancel={onCancel}
      onConfirm={() => ready && onGo(choice.selected ?? undefined, outside, behind.length > 0 && behindOk)}
      message={
        <div className="pilot-confirm">
          <p>{text("pilot.confirm.question", { artifact })}</p>
          <p className="tk-caption">{text("pilot.confirm.development")}</p>
          {development.length > 0 ? (
            <ul>
              {development.map((t) => (
                <li key={t.id}>{text("pilot.confirm.task", { id: t.id, summary: t.summary })}</li>
              ))}
            </ul>
          ) : (
            <p>{text("pilot.confirm.noDevelopment")}</p>
          )}
          {development.length > 0 && originTask === undefined && (
            <Alert tone="warning">{text("pilot.confirm.noOriginTask")}</Alert>
          )}
          {checking && <p className="tk-caption">{text("pilot.confirm.checking")}</p>}
          {Object.keys(outside).length > 0 && (
            <>
              <p className="tk-caption">{text("pilot.confirm.outside")}</p>
              <ul className="pilot-outside">
                {list
                  .filter((t) => outside[t.id])
                  .map((t) => {
                    const o = outside[t.id];
                    return (
                      <li key={t.id}>
                        {o.kind === "refused"
                          ? text("pilot.confirm.outside.refused", { id: t.id, reason: o.error })
                          : text("pilot.confirm.outside.dependsOn", { id: t.id, on: o.on })}
                      </li>
                    );
                  })}
              </ul>
            </>
          )}
          {left.length === 0 && <Alert tone="warning">{text("pilot.confirm.nothingLeft")}</Alert>}
          {behind.length > 0 && (
            <Alert tone="severe">
              <p>
                {text("pilot.confirm.trunkBehind", { trunk: "\u0000" })
                  .split("\u0000")
                  .flatMap((part, i) => (i === 0 ? [part] : [<code key={i}>{trunk}</code>, part]))}
              </p>
              <ul>
                {behind.map(([id, b]) => (
                  <li key={id}>
                    {text("pilot.confirm.trunkBehind.task", { id, paths: "\u0000" })
                      .split("\u0000")
                      .flatMap((part, i) => (i === 0 ? [part] : [<code key={i}>{b.paths.join(", ")}</code>, part]))}
                  </li>
                ))}
              </ul>
              <BehindControls
                ns="pilot.confirm"
                trunk={trunk}
                onBring={originTask !== undefined ? bringTrunk : undefined}
                bringing={bringing}
                behindOk={behindOk}
                setBehindOk={setBehindOk}
              />
            </Alert>
          )}
          <BringState bring={bring} trunk={trunk} />
          <p className="tk-caption">{text("pilot.confirm.governance")}</p>
          {governance.length > 0 ? (
            <ul>
              {governance.map((t) => (
                <li key={t.id}>{text("pilot.confirm.task", { id: t.id, summary: t.summary })}</li>
              ))}
            </ul>
          ) : (
            <p>{text("pilot.confirm.noGovernance")}</p>
          )}
          {redeliver.length > 0 && (
            <>
              <p className="tk-caption">{text("pilot.confirm.redeliver")}</p>
              <ul>
                {redeliver.map(({ t, d }) => (
                  <li key={t.id}>
                    {d.acceptedAt !== undefined
                      ? text("pilot.confirm.redeliverAccepted", { id: t.id })
                      : text("pilot.confirm.task", { id: t.id, summary: t.summary })}
                  </li>
                ))}
              </ul>
            </>
          )}
          <Alert tone="warning">{text("pilot.confirm.governanceNoGesture")}</Alert>
          <Alert tone="warning">{text("pilot.confirm.whatHappens")}</Alert>
          <p className="tk-caption">{text("pilot.confirm.mode", { mode: text(`pilot.mode.${mode}`) })}</p>
          <p className="tk-caption">{text("pilot.confirm.profile")}</p>
          <p className="tk-caption">{text("pilot.confirm.adapter")}</p>
          <ProfileBlock choice={choice} pick={pick} resuming={false} another={false} setAnother={() => {}} />
        </div>
      }
    />
  );
}

// The pilot's note beside a task of the pending list, then the task's retake state.
export function PilotNote({ developmentId, task }: { developmentId?: string; task: string }) {
  const retake = retakeBadge(useStore(retakeRegistry).byTask[task]);
  return (
    <>
      <PilotState developmentId={developmentId} task={task} />
      {retake && <span className={`drovik-retake drovik-retake--${retake.tone}`}>{retake.label}</span>}
    </>
  );
}

function PilotState({ developmentId, task }: { developmentId?: string; task: string }) {
  const all = useStore(pilots);
  const delivered = useStore(deliveries);
  const pilot = developmentId ? all[developmentId] : undefined;
  if (!pilot) return null;
  const outside = pilot.outside[task];
  if (outside)
    return (
      <div className="pilot-note">
        {outside.kind === "refused"
          ? text("pilot.state.outside.refused", { reason: outside.error })
          : text("pilot.state.outside.dependsOn", { on: outside.on })}
      </div>
    );
  const t = pilot.tasks[task];
  if (!t) return null;
  if (pilot.state !== "active" && !(t.status === "failed" && (t.notIntegrated || t.leaseKept))) return null;
  const latest = latestDelivery(Object.values(delivered), task);
  return (
    <div className="pilot-note" data-status={t.status}>
      {statusText(t, latest?.acceptedAt, latest?.cause)}
      {t.status === "delivered" && t.reason === "agentWorking" && <div>{text("pilot.delivered.agentWorking")}</div>}
      {t.status === "failed" && t.leaseKept && <Alert tone="severe">{text("lease.kept", { ...t.leaseKept })}</Alert>}
    </div>
  );
}

function statusText(t: PilotTask, acceptedAt: number | undefined, cause: string | undefined): string {
  switch (t.status) {
    case "waiting":
      return text(t.reason === "agentWorking" ? "pilot.wait.agentWorking" : "pilot.state.waiting");
    case "delivered":
      return text("pilot.state.delivered", {
        time: acceptedAt !== undefined ? new Date(acceptedAt).toLocaleTimeString() : "",
      });
    case "deliveryFailed":
      return text(`pilot.state.deliveryFailed.${cause === "held" || cause === "sessionEnded" ? cause : "error"}`);
    case "failed":
      if (t.cause === "noOriginTask") return text("pilot.state.failed.noOriginTask");
      if (t.cause === "launchRefused")
        return t.detail
          ? text("pilot.state.failed.launchRefused", { reason: t.detail })
          : text("pilot.state.failed.launchRefusedBare");
      if (t.notIntegrated) {
        const n = t.notIntegrated;
        const base =
          n.paths.length > 0
            ? text("pilot.state.failed.notIntegrated", { branch: n.branch, into: n.into, paths: n.paths.join(", ") })
            : text("pilot.state.failed.notIntegratedBare", { branch: n.branch, into: n.into });
        return n.halfMerged ? `${base} ${text("pilot.state.failed.halfMerged")}` : base;
      }
      return text("pilot.state.failed");
    default:
      return text(`pilot.state.${t.status}`);
  }
}
