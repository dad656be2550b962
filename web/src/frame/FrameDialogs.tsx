// The frame's dialog and pop-up menu, as ./dialogs holds them.
import { ContextMenu } from "../components";
import { useStore } from "../state";
import { CloseAppDialog } from "./CloseAppDialog";
import { AboutDialog } from "./AboutDialog";
import { RecentProjectsDialog } from "./RecentProjectsDialog";
import { CustomizeToolbarDialog } from "./CustomizeToolbar";
import { framePopup, openPopup } from "../floor/dialogs";
import { closeDialog, frameDialog } from "./dialogs";
import { menuEntries } from "./menuEntries";
import { useActionsChanged } from "./windowControls";
import { saveToolbar, useToolbarLayout } from "./toolbarSetting";

export function FramePopup() {
  const menu = useStore(framePopup);
  if (!menu) return null;
  return (
    <ContextMenu
      at={{ x: menu.x, y: menu.y }}
      items={menuEntries(menu.items)}
      anchor={menu.anchor}
      label={menu.label}
      onClose={() => openPopup(null)}
    />
  );
}

export function FrameDialogs() {
  useActionsChanged();
  const dialog = useStore(frameDialog);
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
