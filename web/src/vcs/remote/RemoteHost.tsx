// The window's dialogs of the network operations, the credential questions and the incoming check.
import { useEffect, useState } from "react";
import { Button, Checkbox, Dialog } from "../../components";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { scopeChangeListeners } from "../refresh";
import { AskpassDialogs, startAskpassListener } from "./AskpassDialog";
import { startIncomingCheck } from "./incoming";
import { lazyDialog } from "../../floor/dialogs";
import { forceQuestion, remoteDialog, type ForceQuestion } from "./store";
import "./remote.css";

// The update, pull, push and remotes dialogs: their script comes with the first one opened.
const RemoteDialogs = lazyDialog(
  remoteDialog,
  (d) => d !== null,
  () => import("./RemoteDialogs").then((m) => m.RemoteDialogs),
);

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
  return (
    <>
      <RemoteDialogs />
      {force && <ForcePushDialog key={force.target} question={force} />}
      <AskpassDialogs />
    </>
  );
}
