// The frame's menu model as entries of the shared menus.
import type { MenuEntry } from "../components";
import type { MenuItem } from "./menuModel";

export function menuEntries(items: readonly MenuItem[]): MenuEntry[] {
  return items.map((item): MenuEntry => {
    if (item.kind === "separator") return { separator: true };
    return {
      label: item.label,
      disabled: item.disabled,
      reason: item.reason,
      checked: item.checked,
      shortcut: item.shortcut,
      action: item.run,
      items: item.items ? menuEntries(item.items) : undefined,
    };
  });
}
