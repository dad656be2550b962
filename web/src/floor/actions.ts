// The window's one action registry: every command a key, a menu, the toolbar or a context menu can
// give, with its title, its condition over the context keys and what running it does. Keymaps bind
// chords to these ids; the menus and the toolbar list them.
import { evaluateWhen, type ContextKeys, type ContextValue } from "./when";

export type Via = "keymap" | "menu" | "toolbar" | "context" | "manual" | "user" | "external" | "server" | "other";

export interface Invocation {
  // The editor view, when the call comes from an editor's key handler.
  view?: unknown;
  position?: number;
  via?: Via;
  // Keys that win over the window's own.
  context?: ContextKeys;
}

type InvocationResult = { ran: true; result: unknown } | { ran: false; reason: "when" | "unknown" };

export interface Action {
  id: string;
  title: string;
  // The condition over the context keys (absent: always).
  when?: string;
  // The chord the menus show when no keymap binds the action.
  chord?: string;
  // The menu that lists it among its own actions.
  menu?: "file" | "view";
  // Whether it can run now beyond its condition (absent: always); the menus show it disabled otherwise.
  enabled?: () => boolean;
  // `via` is one of Via; older callers name their own channel.
  run(via: string, invocation?: Invocation): unknown;
}

const actions = new Map<string, Action>();
const listeners = new Set<() => void>();
const invoked = new Set<(id: string, via: Via) => void>();
const running = new Map<Promise<unknown>, string>();
let version = 0;

function changed(): void {
  version++;
  for (const l of [...listeners]) l();
}

// A registration with an id that exists replaces it; the answer removes those entries that are still
// the registered ones.
export function registerAction(action: Action | readonly Action[]): () => void {
  const list: readonly Action[] = Array.isArray(action) ? action : [action as Action];
  for (const a of list) actions.set(a.id, a);
  changed();
  return () => {
    let any = false;
    for (const a of list) {
      if (actions.get(a.id) !== a) continue;
      actions.delete(a.id);
      any = true;
    }
    if (any) changed();
  };
}

export function listActions(): Action[] {
  return [...actions.values()];
}

export function actionById(id: string): Action | undefined {
  return actions.get(id);
}

export function isActionRegistered(id: string): boolean {
  return actions.has(id);
}

export function actionsVersion(): number {
  return version;
}

// The context keys areas publish (editor, version control, terminal focus …), kept until changed.
const contextKeys = new Map<string, ContextValue>();
const contextListeners = new Set<() => void>();

export function setContextKey(name: string, value: ContextValue): void {
  if (contextKeys.get(name) === value) return;
  contextKeys.set(name, value);
  for (const l of [...contextListeners]) l();
  // What enables actions may have changed.
  changed();
}

function currentContext(extra?: ContextKeys): Record<string, ContextValue> {
  return { ...Object.fromEntries(contextKeys), ...(extra ?? {}) };
}

export function actionEnabled(action: Pick<Action, "enabled" | "when">, context?: ContextKeys): boolean {
  if (!evaluateWhen(action.when, currentContext(context))) return false;
  return action.enabled ? action.enabled() : true;
}

export function invokeAction(id: string, invocation: Invocation = {}): InvocationResult {
  const action = actions.get(id);
  if (!action) return { ran: false, reason: "unknown" };
  if (!actionEnabled(action, invocation.context)) return { ran: false, reason: "when" };
  const via = invocation.via ?? "other";
  for (const l of [...invoked]) l(id, via);
  const result = action.run(via, invocation);
  if (result instanceof Promise) {
    running.set(result, id);
    const done = () => running.delete(result);
    result.then(done, done);
  }
  return { ran: true, result };
}

// Settles once the work still under way of the actions named has ended (its result or its failure is
// the action's own business). An action that waits for the user is not one to name.
export async function actionsSettled(ids: readonly string[]): Promise<void> {
  const of = () => [...running].filter(([, id]) => ids.includes(id)).map(([p]) => p);
  for (let left = of(); left.length > 0; left = of()) await Promise.allSettled(left);
}

// Runs the action from a channel; answers whether it ran.
export function runAction(id: string, via: Via, invocation: Omit<Invocation, "via"> = {}): boolean {
  return invokeAction(id, { ...invocation, via }).ran;
}

// Told before each action runs (the usage events of plugins listen here).
export function onActionInvoked(listener: (id: string, via: Via) => void): () => void {
  invoked.add(listener);
  return () => invoked.delete(listener);
}

// The shortcut a menu shows beside an action, as the keymap in force gives it (set by the keymap).
let shortcutLookup: (id: string) => string | undefined = () => undefined;

export function setShortcutLookup(lookup: (id: string) => string | undefined): void {
  shortcutLookup = lookup;
  changed();
}

export function actionShortcut(id: string): string | undefined {
  return shortcutLookup(id);
}

// What enables some actions changed: the menus and the toolbar draw them again.
export function actionsChanged(): void {
  changed();
}

export function onActionsChanged(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
