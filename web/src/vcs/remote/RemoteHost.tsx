// The window's dialogs of the network operations, the credential questions and the incoming check.
import { useEffect, useState } from "react";
import { Button, Checkbox, Dialog } from "../../components";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { scopeChangeListeners } from "../refresh";
import { AskpassDialogs, startAskpassListener } from "./AskpassDialog";
import { startIncomingCheck } from "./incoming";
import { PullDialog, UpdateDialog } from "./PullDialogs";
import { PushCommitsDialog, PushDialog } from "./PushDialog";
import { RemotesDialog } from "./RemotesDialog";
import { forceQuestion, remoteDialog, type ForceQuestion } from "./store";
import "./remote.css";

function ForcePushDialog({ question }: { question: ForceQuestion }) {
  const [silent, setSilent] = useState(false);
  return (
    <Dialog
      title={text("vcs.push.confirmTitle")}
      role="alertdialog"
      onClose={() => question.answer(false, false)}
      footer={
        <>
          <Button onClick={() => question.answer(false, false)}>{text("vcs.cancel")}</Button>
          <Button variant="destructive" onClick={() => question.answer(true, silent)}>
            {text("vcs.push.forceButton")}
          </Button>
        </>
      }
    >
      <p>{text("vcs.push.confirmBody", { target: question.target })}</p>
      <Checkbox
        label={text("vcs.push.confirmCheckbox")}
        checked={silent}
        onChange={(e) => setSilent(e.target.checked)}
      />
    </Dialog>
  );
}

export function RemoteHost() {
  const dialog = useStore(remoteDialog);
  const force = useStore(forceQuestion);
  useEffect(() => {
    const dismiss = () => {
      remoteDialog.set(null);
      forceQuestion.get()?.answer(false, false);
    };
    scopeChangeListeners.add(dismiss);
    const stops = [startAskpassListener(), startIncomingCheck()];
    return () => {
      scopeChangeListeners.delete(dismiss);
      stops.forEach((stop) => stop());
    };
  }, []);
  const close = () => remoteDialog.set(null);
  return (
    <>
      {dialog?.kind === "update" && <UpdateDialog onClose={close} />}
      {dialog?.kind === "pull" && <PullDialog repo={dialog.repo} onClose={close} />}
      {dialog?.kind === "push" && <PushDialog request={dialog.request} onClose={close} />}
      {dialog?.kind === "pushMulti" && <PushCommitsDialog onClose={close} />}
      {dialog?.kind === "remotes" && <RemotesDialog repo={dialog.repo} onClose={close} />}
      {force && <ForcePushDialog key={force.target} question={force} />}
      <AskpassDialogs />
    </>
  );
}
