// What mobile access puts in the workbench: File › Mobile Access… and the panel it opens.
import { registerDialog } from "../floor/dialogs";
import { menuItem, registerMenuItems } from "../floor/menus";
import { text } from "../i18n";
import { MobileAccessDialogHost, mobileAccessOpen } from "./MobileAccessDialog";

registerDialog({ id: "mobile.access", order: 90, View: MobileAccessDialogHost });
registerMenuItems({
  menu: "file",
  slot: "settings",
  order: 40,
  items: () => [menuItem("file.mobileAccess", text("mobileAccess.menu"), () => mobileAccessOpen.set(true))],
});
