// The retake dialog: what the diagnosis of a run that did not end approved found, what the retake
// will repair, propose and carry over, and the profile it runs with.
import { useState } from "react";
import { Alert, Confirm } from "../components";
import { text } from "../i18n";
import { useStore } from "../state";
import { retakeDialog } from "./store";
import { retakeStart, type Diagnosis } from "./api";
import { ProfileBlock, useProfileChoice } from "./ProfileBlock";
import { choiceReady } from "./profiles";
import { blockingCount, cell, notCarriedText, proposalText, recordRetake, repairText, startFailure } from "./retakes";

export function RetakeDialog() {
  const d = useStore(retakeDialog);
  if (!d) return null;
  return <RetakeBody key={d.ordinal} d={d} />;
}

function RetakeBody({ d }: { d: Diagnosis }) {
  const resuming = d.form === "resume";
  const [another, setAnother] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const { choice, pick } = useProfileChoice(!resuming || another);
  const settled = (resuming && !another) || choiceReady(choice);
  const close = () => {
    if (!busy) retakeDialog.set(null);
  };
  const go = () => {
    if (!settled || busy) return;
    setBusy(true);
    setFailure(null);
    const profile = resuming && !another ? undefined : (choice.selected ?? undefined);
    retakeStart(d.ordinal, { kind: "gesture" }, profile).then(
      (started) => {
        recordRetake(d.task, started, d);
        retakeDialog.set(null);
      },
      (e: unknown) => {
        setBusy(false);
        setFailure(startFailure(e));
      },
    );
  };
  const outcome = cell(d.outcome);
  const findingsLabel = text("retake.findings");
  return (
    <Confirm
      title={text("retake.confirm.title")}
      severity="severe"
      cancelLabel={text("retake.confirm.cancel")}
      confirmLabel={text("retake.confirm.go")}
      disabled={!settled}
      busy={busy}
      onCancel={close}
      onConfirm={go}
      message={
        <div className="retake-confirm">
          <p>{text("retake.confirm.question", { ordinal: d.ordinal, task: d.task })}</p>
          <Alert tone="warning">
            {typeof d.iterations === "number"
              ? text("retake.outcome", { outcome, iterations: d.iterations })
              : text("retake.outcomeNoIterations", { outcome })}
          </Alert>
          {!d.declared ? (
            <p className="tk-caption">{text("retake.undeclared")}</p>
          ) : d.findings.length === 0 ? (
            <p className="tk-caption">{text("retake.findingsNone")}</p>
          ) : (
            <>
              <p className="tk-caption">{findingsLabel}</p>
              <p className="tk-caption">{text("retake.findingsBlocking", { count: blockingCount(d.findings) })}</p>
              <table className="retake-findings" aria-label={findingsLabel}>
                <thead>
                  <tr>
                    <th>{text("retake.findings.severity")}</th>
                    <th>{text("retake.findings.class")}</th>
                    <th>{text("retake.findings.criterion")}</th>
                    <th>{text("retake.findings.summary")}</th>
                  </tr>
                </thead>
                <tbody>
                  {d.findings.map((f, i) => (
                    <tr key={i}>
                      <td>{cell(f.severity)}</td>
                      <td>{cell(f.class)}</td>
                      <td>{cell(f.criterion)}</td>
                      <td>{cell(f.summary)}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </>
          )}
          <Alert tone="warning">{text(resuming ? "retake.form.resume" : "retake.form.newRun")}</Alert>
          {d.repairs.length === 0 ? (
            <p className="tk-caption">{text("retake.repairsNone")}</p>
          ) : (
            <>
              <p className="tk-caption">{text("retake.repairs")}</p>
              <ul>
                {d.repairs.map((code) => (
                  <li key={code}>{repairText(code)}</li>
                ))}
              </ul>
            </>
          )}
          {d.proposals.length === 0 ? (
            <p className="tk-caption">{text("retake.proposalsNone")}</p>
          ) : (
            <>
              <p className="tk-caption">{text("retake.proposals")}</p>
              <ul>
                {d.proposals.map((p, i) => (
                  <li key={i}>{proposalText(p)}</li>
                ))}
              </ul>
            </>
          )}
          {d.blockingProposals && <Alert tone="warning">{text("retake.proposalsBlocking")}</Alert>}
          <p className="tk-caption">{text("retake.work")}</p>
          {d.work.branchCommits.length > 0 ? (
            <>
              <p>{text("retake.workCommits", { count: d.work.branchCommits.length })}</p>
              <ul>
                {d.work.branchCommits.map((c) => (
                  <li key={c}>
                    <code>{c}</code>
                  </li>
                ))}
              </ul>
            </>
          ) : (
            <p>{text("retake.workNoCommits")}</p>
          )}
          <p>{d.work.bundle ? text("retake.workBundle", d.work.bundle) : text("retake.workNoBundle")}</p>
          {d.work.notCarried && <Alert tone="warning">{notCarriedText(d.work.notCarried)}</Alert>}
          <p className="tk-caption">{text("retake.count", { count: d.count })}</p>
          <ProfileBlock
            choice={choice}
            pick={pick}
            resuming={resuming}
            another={another}
            setAnother={setAnother}
            recorded={d.recordedProfile ?? undefined}
          />
          {failure !== null && <Alert tone="severe">{failure}</Alert>}
        </div>
      }
    />
  );
}
