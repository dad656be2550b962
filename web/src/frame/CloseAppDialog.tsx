// The close-application dialog: confirming closes this window or exits, as `mode` says.
import { Button, Dialog } from "../components";
import { closeDialog } from "./dialogs";
import { text } from "../i18n";
import type { CloseDialogMode } from "./closeFlow";
import { confirmCloseDialog } from "./closing";

export function CloseAppDialog({ mode }: { mode: CloseDialogMode }) {
  return (
    <Dialog
      title={text("app.closeTitle")}
      onClose={closeDialog}
      className="tk-confirm"
      role="alertdialog"
      footer={
        <>
          <Button onClick={closeDialog}>{text("app.closeCancel")}</Button>
          <Button variant="destructive" onClick={() => confirmCloseDialog(mode)}>
            {text("app.closeAction")}
          </Button>
        </>
      }
    >
      <p className="tk-text">{text("app.closeMessage")}</p>
    </Dialog>
  );
}
