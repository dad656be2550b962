// The frame's dialogs themselves, fetched the first time one opens (or once the first screen is out):
// a first screen draws none of them.
import { CloseAppDialog } from "./CloseAppDialog";
import { AboutDialog } from "./AboutDialog";
import { RecentProjectsDialog } from "./RecentProjectsDialog";
import { CustomizeToolbarDialog } from "./CustomizeToolbar";
import { closeDialog, type DialogState } from "./dialogs";
import { useActionsChanged } from "./windowControls";
import { saveToolbar, useToolbarLayout } from "./toolbarSetting";

export function FrameDialogView({ dialog }: { dialog: DialogState }) {
  useActionsChanged();
  const layout = useToolbarLayout();
  if (dialog === "about") return <AboutDialog onClose={closeDialog} />;
  if (dialog === "recent") return <RecentProjectsDialog onClose={closeDialog} />;
  if (dialog === "customize") {
    return (
      <CustomizeToolbarDialog
        initial={layout}
        onCancel={closeDialog}
        onSave={(record) => {
          closeDialog();
          saveToolbar(record);
        }}
      />
    );
  }
  if (dialog !== null) return <CloseAppDialog mode={dialog.close} />;
  return null;
}
