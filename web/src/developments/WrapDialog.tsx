// Wrapping a loose thread into a development of its own: its worktrees become the development's,
// nothing moves on disk, and a thread without a role takes one of the role sets' roles.
import { useId, useRef, useState } from "react";
import { Alert, Button, Dialog, Field, Select } from "../components";
import { text } from "../i18n";
import { reloadProjects } from "../projects/store";
import { useStore } from "../state";
import { putThread } from "../threads/store";
import type { ThreadRecord } from "../threads/rail";
import { developmentWrapThread } from "./api";
import { Failure, failureOf, type FailureInfo } from "./Failure";
import { wrapRoles } from "./form";
import { launchSetsState, selectedDevelopment } from "./store";

export function WrapDialog({
  projectId,
  thread,
  onClose,
}: {
  projectId: string;
  thread: ThreadRecord;
  onClose: () => void;
}) {
  const sets = useStore(launchSetsState);
  const roles = wrapRoles(sets.projectId === projectId ? (sets.sets?.sets ?? []) : []);
  const loading = !thread.role && sets.sets === null && sets.error === null;
  const [role, setRole] = useState("");
  const [failure, setFailure] = useState<FailureInfo | null>(null);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const roleId = useId();
  const chosenRole = thread.role || role;
  const canWrap = !!chosenRole && !busy;

  const accept = () => {
    // A second press while the call runs is ignored.
    if (running.current || !chosenRole) return;
    running.current = true;
    setBusy(true);
    setFailure(null);
    developmentWrapThread(projectId, thread.id, thread.role ? undefined : role).then(
      (wrapped) => {
        putThread(wrapped.thread);
        selectedDevelopment.set(wrapped.development.id);
        reloadProjects();
        onClose();
      },
      (e: unknown) => {
        running.current = false;
        setBusy(false);
        setFailure(failureOf(e));
      },
    );
  };

  return (
    <Dialog
      title={text("wrap.title", { name: thread.name })}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>{text("common.cancel")}</Button>
          <Button variant="primary" busy={busy} disabled={!canWrap} onClick={accept}>
            {text("wrap.accept")}
          </Button>
        </>
      }
    >
      <p>{text("wrap.roots")}</p>
      <ul className="dev-paths">
        {(thread.roots ?? []).map((r) => (
          <li key={r.worktree}>
            <code className="tk-id">{r.worktree}</code>
          </li>
        ))}
      </ul>
      <p>{text("wrap.nothingMoves", { branch: thread.branch ?? "" })}</p>
      {thread.role ? (
        <p>{text("wrap.role", { role: thread.role })}</p>
      ) : loading ? (
        <p aria-busy="true">{text("wrap.rolesLoading")}</p>
      ) : roles.length === 0 ? (
        <Alert tone="warning">{sets.error ?? text("wrap.noRoles")}</Alert>
      ) : (
        <Field label={text("wrap.chooseRole")} htmlFor={roleId}>
          <Select id={roleId} value={role} onChange={(e) => setRole(e.target.value)}>
            <option value="" disabled>
              {text("wrap.rolePlaceholder")}
            </option>
            {roles.map((r) => (
              <option key={r} value={r}>
                {r}
              </option>
            ))}
          </Select>
        </Field>
      )}
      <Alert tone="warning">{text("wrap.noUndo")}</Alert>
      <Failure failure={failure} />
    </Dialog>
  );
}
