// The worker's block of the run and chain confirmations: what the project's way of working cannot do,
// and, on a worktree a run that did not finish still keeps, the release of that lease.
import { useState } from "react";
import { Alert, Button } from "../components";
import { useLoad } from "../floor/useLoad";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { useStore } from "../state";
import { workerDegradations, workerLeaseRelease } from "./api";
import { degradationKey, forgetKeptLease, keptLeases } from "./worker";

export function WorkerBlock({
  governance,
  thread,
  worktree,
}: {
  governance?: string;
  thread?: string;
  worktree: string;
}) {
  const degradations = useLoad(() => workerDegradations(governance, thread), [governance, thread]);
  const kept = useStore(keptLeases)[worktree];
  const [releasing, setReleasing] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const release = () => {
    setReleasing(true);
    setFailure(null);
    workerLeaseRelease(worktree).then(
      () => {
        setReleasing(false);
        forgetKeptLease(worktree);
      },
      (e: unknown) => {
        setReleasing(false);
        setFailure(errorText(e));
      },
    );
  };
  const names = degradations.data ?? [];
  return (
    <div className="drovik-worker">
      {kept && (
        <Alert tone="severe">
          <p>{text("drovik.keptLease", { task: kept.task, worktree: kept.worktree, record: kept.record })}</p>
          <Button size="sm" busy={releasing} disabled={releasing} onClick={release}>
            {text("drovik.keptLeaseRelease")}
          </Button>
          {failure && <p className="tk-caption">{failure}</p>}
        </Alert>
      )}
      {degradations.error && <p className="tk-caption">{degradations.error}</p>}
      {names.length > 0 && (
        <>
          <p className="tk-caption">{text("drovik.degradations")}</p>
          <ul className="drovik-degradations">
            {names.map((name) => {
              const key = degradationKey(name);
              return <li key={name}>{key ? text(key) : name}</li>;
            })}
          </ul>
        </>
      )}
    </div>
  );
}
