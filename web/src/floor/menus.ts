// The menus' items, as the menu bar, the pop-up menus and the areas' context menus show them.
export type MenuItem =
  | { kind: "separator" }
  | {
      kind: "item";
      id: string;
      label: string;
      run?: () => void;
      disabled: boolean;
      checked?: boolean;
      shortcut?: string;
      items?: MenuItem[];
    };

export interface Menu {
  id: string;
  label: string;
  items: MenuItem[];
}

