// File › New Window.
import { menuItem, type MenuItem } from "../floor/menus";
import { text } from "../i18n";

export function windowItems(h: { newWindow?: () => void }): MenuItem[] {
  return [menuItem("file.newWindow", text("menu.file.newWindow"), h.newWindow)];
}
