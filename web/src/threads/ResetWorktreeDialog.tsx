// Resetting a thread's working tree: a severe confirmation of what is lost, then worktree_reset. A
// failure keeps the dialog open with the back end's message, so the reset can be tried again.
import { useState } from "react";
import { Alert, Confirm } from "../components";
import { showMessage } from "../floor/notifications";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { Store, useStore } from "../state";
import { worktreeReset } from "./api";
import type { ThreadRecord } from "./rail";

interface ResetTarget {
  thread: ThreadRecord;
  worktree: string;
  // Told after a reset went through (the engine runs read the thread's last run again).
  afterReset?: (threadId: string) => void;
}

export const resettingWorktree = new Store<ResetTarget | null>(null);

export function ResetWorktreeDialog() {
  const target = useStore(resettingWorktree);
  if (!target) return null;
  return <ResetConfirm key={target.thread.id} target={target} />;
}

function ResetConfirm({ target }: { target: ResetTarget }) {
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const close = () => {
    if (!busy) resettingWorktree.set(null);
  };
  const go = () => {
    setBusy(true);
    setFailure(null);
    worktreeReset(target.thread.id).then(
      () => {
        setBusy(false);
        resettingWorktree.set(null);
        showMessage(text("reset.done", { worktree: target.worktree }));
        target.afterReset?.(target.thread.id);
      },
      (error: unknown) => {
        setBusy(false);
        setFailure(errorText(error));
      },
    );
  };
  return (
    <Confirm
      title={text("reset.confirm.title")}
      severity="severe"
      destructive
      busy={busy}
      disabled={busy}
      cancelLabel={text("reset.confirm.cancel")}
      confirmLabel={text("reset.confirm.go")}
      onCancel={close}
      onConfirm={go}
      message={
        <div className="reset-confirm" data-testid="reset-confirm">
          <p>{text("reset.confirm.question", { name: target.thread.name })}</p>
          <Alert tone="severe">{text("reset.confirm.worktree", { worktree: target.worktree })}</Alert>
          <Alert tone="warning">{text("reset.confirm.record")}</Alert>
          <Alert tone="warning">{text("reset.confirm.untracked")}</Alert>
          <Alert tone="warning">{text("reset.confirm.uncommitted")}</Alert>
          <p>{text("reset.confirm.session")}</p>
          {failure && (
            <Alert tone="error" selectable>
              {failure}
            </Alert>
          )}
        </div>
      }
    />
  );
}
