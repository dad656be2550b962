// The network operations' dialogs, the one the window asked for.
import { useStore } from "../../state";
import { PullDialog, UpdateDialog } from "./PullDialogs";
import { PushCommitsDialog, PushDialog } from "./PushDialog";
import { RemotesDialog } from "./RemotesDialog";
import { remoteDialog } from "./store";

export function RemoteDialogs() {
  const dialog = useStore(remoteDialog);
  const close = () => remoteDialog.set(null);
  return (
    <>
      {dialog?.kind === "update" && <UpdateDialog onClose={close} />}
      {dialog?.kind === "pull" && <PullDialog repo={dialog.repo} onClose={close} />}
      {dialog?.kind === "push" && <PushDialog request={dialog.request} onClose={close} />}
      {dialog?.kind === "pushMulti" && <PushCommitsDialog onClose={close} />}
      {dialog?.kind === "remotes" && <RemotesDialog repo={dialog.repo} onClose={close} />}
    </>
  );
}
