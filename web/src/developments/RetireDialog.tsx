// Retiring a development: one never launched goes at once; a launched one is checked first (dirty
// worktrees, unintegrated branches), confirmed with what would be lost, and then removed in the
// background until development_delete_finished.
import { useCallback, useEffect, useState } from "react";
import { Alert, Button, Confirm } from "../components";
import { text } from "../i18n";
import { errorText, leftBehind } from "../ipc";
import { reloadProjects } from "../projects/store";
import { developmentDelete, developmentDirtyCheck, developmentMergeCheck, type Development } from "./api";
import { Failure, failureOf, type FailureInfo } from "./Failure";
import { hasRoots, retireChecks, retireConfirmations, type RetireChecks } from "./form";
import { markRetiring, selectedDevelopment } from "./store";

type Phase =
  { kind: "checking" } | { kind: "checkFailed"; failure: FailureInfo } | { kind: "ready"; checks: RetireChecks };

function Paths({ paths }: { paths: readonly string[] }) {
  return (
    <ul className="dev-paths">
      {paths.map((p) => (
        <li key={p}>
          <code className="tk-id">{p}</code>
        </li>
      ))}
    </ul>
  );
}

export function RetireDialog({
  projectId,
  development,
  onClose,
}: {
  projectId: string;
  development: Development;
  onClose: () => void;
}) {
  const launched = hasRoots(development);
  const [phase, setPhase] = useState<Phase>(
    launched ? { kind: "checking" } : { kind: "ready", checks: { dirty: [], unmerged: [] } },
  );
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<FailureInfo | null>(null);

  const check = useCallback(() => {
    if (!launched) return;
    setPhase({ kind: "checking" });
    Promise.all([developmentDirtyCheck(development.id), developmentMergeCheck(development.id)]).then(
      ([dirty, merge]) => setPhase({ kind: "ready", checks: retireChecks(dirty, merge) }),
      (e: unknown) => setPhase({ kind: "checkFailed", failure: failureOf(e) }),
    );
  }, [launched, development.id]);
  useEffect(check, [check]);

  const retire = () => {
    if (busy || phase.kind !== "ready") return;
    const { confirmDirty, confirmUnmerged } = retireConfirmations(phase.checks);
    setBusy(true);
    setFailure(null);
    if (launched) markRetiring(development.id, development.name || development.id);
    developmentDelete(projectId, development.id, confirmDirty, confirmUnmerged).then(
      () => {
        if (!launched) {
          if (selectedDevelopment.get() === development.id) selectedDevelopment.set(null);
          reloadProjects();
        }
        onClose();
      },
      (e: unknown) => {
        if (launched) markRetiring(development.id, null);
        setBusy(false);
        setFailure({ message: text("development.retire.failed", { reason: errorText(e) }), paths: leftBehind(e) });
      },
    );
  };

  const unmerged = phase.kind === "ready" ? phase.checks.unmerged : [];
  const dirty = phase.kind === "ready" ? phase.checks.dirty : [];
  const message = (
    <div className="dev-retire">
      <p>{text("development.retire.question", { name: development.name || development.id })}</p>
      {!launched && <p>{text("development.retire.plain")}</p>}
      {phase.kind === "checking" && <p aria-busy="true">{text("development.retire.checking")}</p>}
      {phase.kind === "checkFailed" && (
        <Failure failure={phase.failure}>
          <Button size="sm" onClick={check}>
            {text("deletion.retry")}
          </Button>
        </Failure>
      )}
      {launched && phase.kind === "ready" && (
        <>
          <p>{text("development.retire.launched")}</p>
          {unmerged.length > 0 && (
            <Alert tone="severe">
              <strong>{development.name}</strong> {text("development.retire.unmergedWarning")}
              <ul className="dev-paths">
                {unmerged.map((u) => (
                  <li key={`${u.repo}\n${u.branch ?? ""}`}>
                    <code className="tk-id">{u.branch || u.repo}</code>{" "}
                    {u.unknown
                      ? text("deletion.couldNotBeChecked", { reason: u.unknown })
                      : text(u.ahead === 1 ? "deletion.commitOne" : "deletion.commitMany", { count: u.ahead ?? 0 })}
                  </li>
                ))}
              </ul>
            </Alert>
          )}
          {dirty.length > 0 && (
            <Alert tone="warning">
              {dirty.length === 1
                ? text("development.retire.dirtyOne")
                : text("development.retire.dirtyMany", { count: dirty.length })}
              <Paths paths={dirty} />
            </Alert>
          )}
        </>
      )}
      <Failure failure={failure} />
    </div>
  );

  return (
    <Confirm
      title={text("development.retire.title")}
      severity={unmerged.length > 0 ? "severe" : "warning"}
      message={message}
      destructive
      busy={busy}
      disabled={busy || phase.kind !== "ready"}
      confirmLabel={busy ? text("development.retire.retiring") : text("development.retire.confirm")}
      onCancel={onClose}
      onConfirm={retire}
    />
  );
}
