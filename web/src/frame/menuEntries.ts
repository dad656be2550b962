// The frame's menu model as entries of the shared menus. A submenu item opens its items as a menu
// of their own.
import type { MenuEntry } from "../components";
import type { MenuItem } from "./menuModel";

export function menuEntries(items: readonly MenuItem[], openSubmenu: (items: MenuItem[]) => void): MenuEntry[] {
  return items.map((item): MenuEntry => {
    if (item.kind === "separator") return { separator: true };
    if (item.items) {
      const sub = item.items;
      return { label: item.label, disabled: item.disabled, submenu: true, action: () => openSubmenu(sub) };
    }
    return {
      label: item.label,
      disabled: item.disabled,
      checked: item.checked,
      shortcut: item.shortcut,
      action: item.run,
    };
  });
}
