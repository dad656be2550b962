// What mobile access puts in the workbench: File › Mobile Access… and the panel it opens.
import { createElement } from "react";
import { registerDialog } from "../floor/dialogs";
import { lazyView } from "../floor/lazyView";
import { menuItem, registerMenuItems } from "../floor/menus";
import { text } from "../i18n";
import { Store, useStore } from "../state";

const mobileAccessOpen = new Store(false);
// The panel's code comes with its first opening.
const MobileAccessDialog = lazyView(() => import("./MobileAccessDialog").then((m) => m.MobileAccessDialog));

function MobileAccessDialogHost() {
  const open = useStore(mobileAccessOpen);
  return open ? createElement(MobileAccessDialog, { onClose: () => mobileAccessOpen.set(false) }) : null;
}

registerDialog({ id: "mobile.access", order: 90, View: MobileAccessDialogHost });
registerMenuItems({
  menu: "file",
  slot: "settings",
  order: 40,
  items: () => [menuItem("file.mobileAccess", text("mobileAccess.menu"), () => mobileAccessOpen.set(true))],
});
