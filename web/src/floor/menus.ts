// The menus' items, as the menu bar, the pop-up menus and the areas' context menus show them, and
// what the areas contribute to the menu bar.
export type MenuItem =
  | { kind: "separator" }
  | {
      kind: "item";
      id: string;
      label: string;
      run?: () => void;
      disabled: boolean;
      // Why a disabled item cannot run.
      reason?: string;
      checked?: boolean;
      shortcut?: string;
      items?: MenuItem[];
    };

export interface Menu {
  id: string;
  label: string;
  items: MenuItem[];
}

export interface Menu {
  id: string;
  label: string;
  items: MenuItem[];
}

export const SEPARATOR: MenuItem = { kind: "separator" };

// An item that runs `run`; one without it (and without a submenu) is shown disabled.
export function menuItem(
  id: string,
  label: string,
  run: (() => void) | undefined,
  extra: { disabled?: boolean; reason?: string; checked?: boolean; shortcut?: string; items?: MenuItem[] } = {},
): MenuItem {
  const { disabled = false, ...rest } = extra;
  const hasSub = rest.items !== undefined;
  return { kind: "item", id, label, run, disabled: disabled || (!hasSub && !run), ...rest };
}

export function submenu(id: string, label: string, items: MenuItem[], disabled = false): MenuItem {
  return { kind: "item", id, label, items, disabled };
}

// What an area puts in the frame's menus, the way its back end declares its command rows: items for
// a named place of one of the frame's menus, or a whole menu of its own. `watch` names what the
// items are drawn from, so the menu bar draws them again when it changes.
interface Watched {
  watch?: readonly { subscribe(listener: () => void): () => void }[];
}

interface MenuItemsContribution extends Watched {
  menu: string;
  slot: string;
  // Lower first within the slot.
  order: number;
  items(): MenuItem[];
  // Told when the menu opens, for items whose state is read only then.
  opened?(): void;
}

interface MenuContribution extends Watched {
  id: string;
  // Where the menu sits among the frame's menus: after the one named.
  after: string;
  // Its title, so the menu bar draws it without building the items; else read from `menu()`.
  label?(): string;
  menu(): Menu;
}

type Watchable = NonNullable<Watched["watch"]>[number];

const itemContributions = new Set<MenuItemsContribution>();
const menuContributions = new Set<MenuContribution>();
const listeners = new Set<() => void>();
// The watched stores followed while someone listens.
const following = new Map<Watchable, () => void>();

function notify(): void {
  for (const l of [...listeners]) l();
}

function follow(): void {
  const wanted = new Set(
    listeners.size === 0 ? [] : [...itemContributions, ...menuContributions].flatMap((c) => c.watch ?? []),
  );
  for (const [store, off] of following)
    if (!wanted.has(store)) {
      off();
      following.delete(store);
    }
  for (const store of wanted) if (!following.has(store)) following.set(store, store.subscribe(notify));
}

function added<T>(set: Set<T>, entry: T): () => void {
  set.add(entry);
  follow();
  notify();
  return () => {
    if (!set.delete(entry)) return;
    follow();
    notify();
  };
}

export function registerMenuItems(contribution: MenuItemsContribution): () => void {
  return added(itemContributions, contribution);
}

export function registerMenu(contribution: MenuContribution): () => void {
  return added(menuContributions, contribution);
}

// The items the areas put in one place of a menu, in their order.
export function contributedItems(menu: string, slot: string): MenuItem[] {
  return [...itemContributions]
    .filter((c) => c.menu === menu && c.slot === slot)
    .sort((a, b) => a.order - b.order)
    .flatMap((c) => c.items());
}

export function menuOpened(menu: string): void {
  for (const c of [...itemContributions]) if (c.menu === menu) c.opened?.();
}

// The titles of the menus the areas put after `after`.
export function contributedMenuHeads(after: string): { id: string; label: string }[] {
  return [...menuContributions]
    .filter((c) => c.after === after)
    .map((c) => ({ id: c.id, label: c.label ? c.label() : c.menu().label }));
}

export function contributedMenu(id: string): Menu | undefined {
  for (const c of menuContributions) if (c.id === id) return c.menu();
  return undefined;
}

// Called on a registration and on a change of anything a contribution watches.
export function onMenusChanged(listener: () => void): () => void {
  listeners.add(listener);
  follow();
  return () => {
    listeners.delete(listener);
    follow();
  };
}

// Finds an item by id anywhere in the menus (submenus included).
export function findItem(menus: readonly Menu[], id: string): Extract<MenuItem, { kind: "item" }> | undefined {
  const walk = (items: readonly MenuItem[]): Extract<MenuItem, { kind: "item" }> | undefined => {
    for (const it of items) {
      if (it.kind !== "item") continue;
      if (it.id === id) return it;
      const sub = it.items && walk(it.items);
      if (sub) return sub;
    }
    return undefined;
  };
  for (const m of menus) {
    const found = walk(m.items);
    if (found) return found;
  }
  return undefined;
}
