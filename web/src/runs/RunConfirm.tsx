// The run confirmation: what a Drovikar run or resume of a thread will do, the previous run's
// outcome, the worker's degradations, and the profile it runs with.
import { useState } from "react";
import { Alert, Confirm } from "../components";
import { text } from "../i18n";
import { useStore } from "../state";
import { setActiveThread } from "../threads/store";
import { PreviousRunBlock, ProfileBlock, useProfileChoice } from "./ProfileBlock";
import { choiceReady } from "./profiles";
import { lastRuns, runConfirm, triggerRun, type RunTarget } from "./store";
import { WorkerBlock } from "./WorkerBlock";

export function RunConfirmDialog() {
  const target = useStore(runConfirm);
  if (!target) return null;
  // A new key per opening starts a fresh profile choice.
  return <RunConfirmBody key={`${target.threadId}:${target.mode}`} target={target} />;
}

function RunConfirmBody({ target }: { target: RunTarget }) {
  const last = useStore(lastRuns)[target.threadId] ?? null;
  const resuming = target.mode === "resume";
  const [another, setAnother] = useState(false);
  const [rerun, setRerun] = useState(false);
  const { choice, pick } = useProfileChoice(!resuming || another);
  const previous = !resuming && last && last.resumable !== true && typeof last.outcome === "string" ? last : null;
  const approved = previous?.outcome === "APPROVED";
  const profileSettled = (resuming && !another) || choiceReady(choice);
  const ready = profileSettled && (!approved || rerun);
  const close = () => runConfirm.set(null);
  const go = () => {
    if (!ready) return;
    close();
    setActiveThread(target.threadId);
    const profile = resuming && !another ? undefined : (choice.selected ?? undefined);
    void triggerRun(target.threadId, "drovik", target.mode, profile, approved ? rerun : undefined);
  };
  return (
    <Confirm
      title={text(resuming ? "drovik.confirm.resumeTitle" : "drovik.confirm.title")}
      severity="severe"
      cancelLabel={text("drovik.confirm.cancel")}
      confirmLabel={text(resuming ? "drovik.confirm.resumeGo" : "drovik.confirm.run")}
      disabled={!ready}
      onCancel={close}
      onConfirm={go}
      message={
        <div className="drovik-confirm">
          <p>{text(resuming ? "drovik.confirm.resumeQuestion" : "drovik.confirm.question", { name: target.name })}</p>
          <Alert tone="severe">{text("drovik.confirm.worktree", { worktree: target.worktree })}</Alert>
          {previous && <PreviousRunBlock ns="drovik.confirm" previous={previous} rerun={rerun} setRerun={setRerun} />}
          <WorkerBlock governance={target.governance} thread={target.threadId} worktree={target.worktree} />
          <Alert tone="warning">{text("drovik.confirm.agents")}</Alert>
          <p className="tk-caption">{text("drovik.confirm.hours")}</p>
          <p className="tk-caption">{text("drovik.confirm.record")}</p>
          <p className="tk-caption">{text("drovik.confirm.publish")}</p>
          <ProfileBlock
            choice={choice}
            pick={pick}
            resuming={resuming}
            another={another}
            setAnother={setAnother}
            recorded={last?.recordedProfile}
          />
        </div>
      }
    />
  );
}
