// The commit dialog of the modal commit: the changes with their include boxes beside the commit
// options, the message panel below, and Cancel. One at a time.
import type { ReactNode } from "react";
import { Button, Dialog } from "../../components";
import { useText } from "../../i18n";
import { useStore } from "../../state";
import { commitState } from "../state";
import { commitRun } from "./commit";
import { CommitOptionsForm, CommitPanel } from "./CommitPanel";
import { commitSettings } from "./settings";
import { closeCommitDialog } from "./surface";

// `changes` is the changes view in commit mode, given by the window that hosts the dialog.
export function CommitDialog({ changes }: { changes?: ReactNode }) {
  const t = useText();
  const run = useStore(commitRun);
  const commit = useStore(commitState);
  const settings = useStore(commitSettings);
  if (!run.dialogOpen) return null;
  const close = () => {
    if (!commitRun.get().running) closeCommitDialog();
  };
  return (
    <Dialog title={t("vcs.commitDialog.title")} onClose={close} width={760} resizable>
      <div className="vcs-commit-dialog-body">
        <div className="vcs-commit-dialog-changes">{changes}</div>
        <CommitOptionsForm commit={commit} checkTodo={settings.checkTodo} />
      </div>
      <CommitPanel
        onCommitted={closeCommitDialog}
        extraButtons={
          <Button size="sm" onClick={close} disabled={run.running}>
            {t("vcs.cancel")}
          </Button>
        }
      />
    </Dialog>
  );
}
