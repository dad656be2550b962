// The window's registered actions, as the toolbar and the menus see them: an id, a title, an optional
// key chord, and what running it does (told whether it came from the menu or the toolbar).
export interface Action {
  id: string;
  title: string;
  chord?: string;
  // The menu that lists it among its own actions.
  menu?: "file" | "view";
  // Whether it can run now (absent: always); the menus show it disabled otherwise.
  enabled?: () => boolean;
  run(via: "menu" | "toolbar" | "keyboard"): void;
}

const actions = new Map<string, Action>();
const listeners = new Set<() => void>();

export function registerAction(action: Action): () => void {
  actions.set(action.id, action);
  for (const l of [...listeners]) l();
  return () => {
    if (actions.get(action.id) === action) actions.delete(action.id);
    for (const l of [...listeners]) l();
  };
}

export function listActions(): Action[] {
  return [...actions.values()];
}

export function actionById(id: string): Action | undefined {
  return actions.get(id);
}

export function actionEnabled(action: Pick<Action, "enabled">): boolean {
  return action.enabled ? action.enabled() : true;
}

export function runAction(id: string, via: "menu" | "toolbar" | "keyboard"): boolean {
  const action = actions.get(id);
  if (!action || !actionEnabled(action)) return false;
  action.run(via);
  return true;
}

// What enables some actions changed: the menus and the toolbar draw them again.
export function actionsChanged(): void {
  for (const l of [...listeners]) l();
}

export function onActionsChanged(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
