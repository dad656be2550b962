// What mark done and close ask before they run and show once they ended.
import { Alert, Confirm } from "../components";
import { text } from "../i18n";
import type { ThreadEngine } from "../governance/api";
import { closeSteps, type CloseOutcome } from "../governance/close";
import type { ThreadRecord } from "../threads/rail";

const say = (key: string, params?: Record<string, string | number>) => text(key, params);

export interface DoneOutcome {
  lead: string;
  detail?: string;
  left?: string;
  failed: boolean;
}

export function CloseOutcomeAlert({ outcome }: { outcome: CloseOutcome }) {
  return (
    <Alert tone={outcome.failed ? "error" : "info"} selectable>
      <div>{outcome.lead}</div>
      {outcome.lines.map((l, i) => (
        <div key={i}>{l}</div>
      ))}
      {outcome.paths && (
        <ul className="pending-close-paths">
          {outcome.paths.map((p) => (
            <li key={p}>
              <code>{p}</code>
            </li>
          ))}
        </ul>
      )}
      {outcome.detail !== undefined && <pre className="pending-tool-output">{outcome.detail}</pre>}
    </Alert>
  );
}

export function DoneOutcomeAlert({ outcome }: { outcome: DoneOutcome }) {
  return (
    <Alert tone={outcome.failed ? "error" : "info"} selectable>
      <div>{outcome.lead}</div>
      {outcome.detail !== undefined && <pre className="pending-tool-output">{outcome.detail}</pre>}
      {outcome.left && (
        <>
          <div>{text("markDone.stoppedLeft")}</div>
          <code>{outcome.left}</code>
        </>
      )}
    </Alert>
  );
}

export function MarkDoneConfirm({
  task,
  onCancel,
  onConfirm,
}: {
  task: string;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  return (
    <Confirm
      title={text("markDone.confirmTitle")}
      message={
        <>
          <p>{text("markDone.confirmWhich", { task })}</p>
          <p>{text("markDone.confirmSteps")}</p>
          <ol>
            {(["stepBranch", "stepEngine", "stepCommit", "stepPush", "stepProposal"] as const).map((k) => (
              <li key={k}>{text(`markDone.${k}`, { task })}</li>
            ))}
          </ol>
          <p>{text("markDone.confirmNotShownDone", { task })}</p>
        </>
      }
      confirmLabel={text("markDone.confirmAction")}
      onCancel={onCancel}
      onConfirm={onConfirm}
    />
  );
}

export function CloseConfirm({
  task,
  thread,
  engine,
  owned,
  branch,
  sessionAlive,
  onCancel,
  onConfirm,
}: {
  task: string;
  thread: ThreadRecord;
  engine: ThreadEngine | null | undefined;
  owned: string[];
  branch: string | null;
  sessionAlive: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  return (
    <Confirm
      title={text("close.confirmTitle")}
      message={
        <>
          <p>{text("close.confirmWhich", { task: task, thread: thread.name })}</p>
          <p>
            {text("close.confirmEngine", {
              path: engine?.path ?? "?",
              version: engine?.version ?? text("close.versionUnknown"),
              profile: engine?.environment?.profile ?? "?",
              resolvedAt: engine?.resolvedAt ?? "?",
            })}
          </p>
          <p>{text("close.confirmSteps")}</p>
          <ol>
            {closeSteps(task, owned, branch, say).map((step) => (
              <li key={step}>{step}</li>
            ))}
          </ol>
          <p>{text("close.confirmStop")}</p>
          {sessionAlive && <p>{text("close.confirmSessionAlive")}</p>}
        </>
      }
      confirmLabel={text("close.confirmAction")}
      onCancel={onCancel}
      onConfirm={onConfirm}
    />
  );
}
