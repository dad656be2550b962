// The chain confirmation: everything worked out about where a chain would run (for a thread from the
// Run menu, or for one task identifier), bringing the trunk into a branch that is behind, the kept
// lease of a dead run, and the profile the chain runs with.
import { useReducer, useState } from "react";
import { Alert, Button, Confirm } from "../components";
import { useRead } from "../floor/useLoad";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { useStore } from "../state";
import { setActiveThread } from "../threads/store";
import { taskChainStart, taskChainTarget, workerDegradations, workerLeaseRelease } from "./api";
import { BehindControls, BringState, useBringTrunk } from "./BringTrunk";
import { keptLease, type KeptLease } from "./chain";
import { PreviousRunBlock, ProfileBlock, useProfileChoice } from "./ProfileBlock";
import { chainFacts, chainForm, chainReady, initialChainForm, worktreeKey } from "./chainForm";
import { ChainNotes } from "./ChainNotes";
import { choiceReady } from "./profiles";
import { chainConfirm, identifiersInFlight, startChain, takeRecord, type ChainRequest } from "./store";

function inFlight(identifier: string, on: boolean): void {
  identifiersInFlight.update((s) => {
    const next = new Set(s);
    if (on) next.add(identifier);
    else next.delete(identifier);
    return next;
  });
}

export function ChainConfirmDialog() {
  const request = useStore(chainConfirm);
  if (!request) return null;
  const key = request.kind === "thread" ? `t:${request.threadId}` : `i:${request.taskId}:${request.identifier}`;
  return <ChainBody key={key} request={request} />;
}

const code = (s: string) => <code>{s}</code>;

function ChainBody({ request }: { request: ChainRequest }) {
  const identifier = request.kind === "identifier" ? request : null;
  const [form, step] = useReducer(chainForm, initialChainForm);
  const { target, failure, another, rerun, behindOk, starting, startFailure } = form;
  // What the worker of this way of working cannot do; a failed read shows none.
  const [degradations, setDegradations] = useState<readonly string[]>([]);
  const thread = request.kind === "thread" ? request : null;
  useRead(
    () => workerDegradations(thread?.governance, thread?.threadId),
    (d) => setDegradations(Array.isArray(d) ? d : []),
    () => setDegradations([]),
    [thread?.governance, thread?.threadId],
  );

  const chainTask = identifier?.taskId;
  const chainIdentifier = identifier?.identifier;
  useRead(
    () => {
      if (chainTask === undefined || chainIdentifier === undefined) return null;
      step({ type: "resolving" });
      return taskChainTarget(chainTask, chainIdentifier);
    },
    (t) => step({ type: "resolved", target: t }),
    (e) => step({ type: "unresolved", error: errorText(e) }),
    [chainTask, chainIdentifier, form.asked],
  );

  const { resuming, resolved, previous, approved, behind } = chainFacts(form, identifier !== null);
  const { choice, pick } = useProfileChoice(resolved && (!resuming || another));
  const { bring, bringing, bringTrunk } = useBringTrunk(identifier?.taskId, () => step({ type: "askAgain" }));
  const ready = chainReady(form, identifier !== null, choiceReady(choice), bringing);
  const setRerun = (on: boolean) => step({ type: "answer", question: "rerun", on });
  const setBehindOk = (on: boolean) => step({ type: "answer", question: "behindOk", on });
  const setAnother = (on: boolean) => step({ type: "answer", question: "another", on });

  const close = () => {
    if (!starting) chainConfirm.set(null);
  };
  const failed = (e: unknown) => {
    step({ type: "startFailed", text: errorText(e), lease: keptLease(e) });
  };
  const go = () => {
    if (!ready || starting) return;
    const profile = resuming && !another ? undefined : (choice.selected ?? undefined);
    step({ type: "starting" });
    if (request.kind === "identifier") {
      inFlight(request.identifier, true);
      taskChainStart({
        taskId: request.taskId,
        identifier: request.identifier,
        profile,
        rerunApproved: approved ? rerun : undefined,
        behindAccepted: !!behind && behindOk,
      })
        .then((record) => {
          takeRecord(record);
          chainConfirm.set(null);
          setActiveThread(record.threadId ?? target?.threadId ?? null);
        }, failed)
        .finally(() => inFlight(request.identifier, false));
    } else {
      let refused = false;
      void startChain(request.threadId, request.repo.path, profile, (t) => {
        refused = true;
        step({ type: "startFailed", text: t, lease: null });
      }).then(() => {
        if (refused) return;
        chainConfirm.set(null);
        setActiveThread(request.threadId);
      });
    }
  };
  const name = request.kind === "thread" ? request.name : request.identifier;
  const repo = request.kind === "thread" ? request.repo.name : (target?.repo ?? "");
  const worktree = target?.worktree ?? "";
  const merging = target?.mergeInto;
  return (
    <Confirm
      title={text("chain.confirm.title")}
      severity="severe"
      cancelLabel={text("chain.confirm.cancel")}
      confirmLabel={text("chain.confirm.go")}
      disabled={!ready}
      busy={starting}
      onCancel={close}
      onConfirm={go}
      message={
        <div className="chain-confirm">
          <p>{text("chain.confirm.question", { name, repo })}</p>
          {identifier && !target && (
            <Alert tone="severe">
              {text("chain.confirm.unresolved", { reason: failure ?? text("chain.confirm.resolving") })}
            </Alert>
          )}
          {request.kind === "thread" && (
            <Alert tone="severe">{text("chain.confirm.worktree", { repo: request.repo.path })}</Alert>
          )}
          {target && <Alert tone="severe">{text(worktreeKey(target), { worktree, branch: merging ?? "" })}</Alert>}
          {target?.mounts && <Alert tone="severe">{text("chain.confirm.mounts", target.mounts)}</Alert>}
          {previous && <PreviousRunBlock ns="chain.confirm" previous={previous} rerun={rerun} setRerun={setRerun} />}
          {behind && (
            <Alert tone="severe">
              <p>
                {text("chain.confirm.trunkBehind", { commits: behind.commits, trunk: "\u0000" })
                  .split("\u0000")
                  .flatMap((part, i) => (i === 0 ? [part] : [code(behind.trunk), part]))}
              </p>
              <ul>
                {behind.documents.map((d) => (
                  <li key={d}>
                    {text("chain.confirm.trunkBehindDocument", { path: "\u0000" })
                      .split("\u0000")
                      .flatMap((part, i) => (i === 0 ? [part] : [code(d), part]))}
                  </li>
                ))}
              </ul>
              <BehindControls
                ns="chain.confirm"
                trunk={behind.trunk}
                onBring={identifier ? bringTrunk : undefined}
                bringing={bringing}
                behindOk={behindOk}
                setBehindOk={setBehindOk}
              />
            </Alert>
          )}
          <BringState bring={bring} trunk={behind?.trunk ?? ""} />
          {target?.governanceBehind && (
            <Alert tone="warning">{text("chain.confirm.governanceBehind", target.governanceBehind)}</Alert>
          )}
          <ChainNotes target={target} degradations={degradations} />
          {resolved && (
            <ProfileBlock
              choice={choice}
              pick={pick}
              resuming={resuming}
              another={another}
              setAnother={setAnother}
              recorded={target?.recordedProfile}
            />
          )}
          {startFailure &&
            (startFailure.lease ? (
              <LeaseBlock lease={startFailure.lease} />
            ) : (
              <Alert tone="severe">{startFailure.text}</Alert>
            ))}
        </div>
      }
    />
  );
}

// The lease a run that did not finish keeps on the working tree, and its release after a question.
function LeaseBlock({ lease }: { lease: KeptLease }) {
  const [asking, setAsking] = useState(false);
  const [releasing, setReleasing] = useState(false);
  const [released, setReleased] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  if (released) return <Alert tone="info">{text("lease.released", { task: lease.task })}</Alert>;
  const release = () => {
    setReleasing(true);
    workerLeaseRelease(lease.path).then(
      () => {
        setReleasing(false);
        setAsking(false);
        setReleased(true);
      },
      (e: unknown) => {
        setReleasing(false);
        setAsking(false);
        setFailure(errorText(e));
      },
    );
  };
  return (
    <>
      <Alert tone="severe">
        <p>{text("lease.kept", { ...lease })}</p>
        <Button size="sm" onClick={() => setAsking(true)}>
          {text("lease.release")}
        </Button>
      </Alert>
      {failure && <Alert tone="severe">{failure}</Alert>}
      {asking && (
        <Confirm
          title={text("lease.release.title")}
          message={text("lease.release.confirm", { task: lease.task, record: lease.record })}
          cancelLabel={text("lease.release.cancel")}
          confirmLabel={text("lease.release")}
          busy={releasing}
          onCancel={() => !releasing && setAsking(false)}
          onConfirm={release}
        />
      )}
    </>
  );
}
