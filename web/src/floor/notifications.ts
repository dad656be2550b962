// The window's notification service: what goes to the notifications list and what becomes the
// status bar's message line.
import { text } from "../i18n";
import { errorText } from "../ipc";
import { Store } from "../state";

export type Level = "info" | "warning" | "error";

export interface NotificationAction {
  label: string;
  run(): void;
  // The notice stays after this action (it only shows something; the notice's other actions still apply).
  keepsNotice?: boolean;
}

export interface Notification {
  group?: string;
  level: Level;
  title: string;
  body?: string;
  key?: string;
  actions?: NotificationAction[];
  sticky?: boolean;
  // When it was given (milliseconds since the epoch).
  time?: number;
}

export const LIST_LIMIT = 200;

// The message line's text for a notification: the title, and ": " and the body when there is one.
export function statusText(n: Pick<Notification, "title" | "body">): string {
  return n.body ? `${n.title}: ${n.body}` : n.title;
}

export function goesToList(n: Notification): boolean {
  return n.sticky === true || (n.actions?.length ?? 0) > 0 || n.level === "error";
}

export interface NotificationState {
  // Newest first.
  list: Notification[];
  message: string;
  // The key of the notification whose text is the message, if it had one.
  messageKey: string | null;
}

export const EMPTY_STATE: NotificationState = { list: [], message: "", messageKey: null };

export function notify(state: NotificationState, n: Notification): NotificationState {
  if (goesToList(n)) {
    const rest = n.key !== undefined ? state.list.filter((m) => m.key !== n.key) : state.list;
    return { ...state, list: [n, ...rest].slice(0, LIST_LIMIT) };
  }
  return { ...state, message: statusText(n), messageKey: n.key ?? null };
}

// Expiring a key clears the message only while that key's text is still the one shown.
export function expire(state: NotificationState, key: string): NotificationState {
  if (state.messageKey !== key) return state;
  return { ...state, message: "", messageKey: null };
}

// Takes a keyed notification back: out of the list, and off the message line while it is shown there.
export function withdraw(state: NotificationState, key: string): NotificationState {
  const expired = expire(state, key);
  if (!expired.list.some((n) => n.key === key)) return expired;
  return { ...expired, list: expired.list.filter((n) => n.key !== key) };
}

// A plain status message (the frame's own failures).
export function setMessage(state: NotificationState, message: string): NotificationState {
  return { ...state, message, messageKey: null };
}

// What the window shows: the frame's status bar, or the settings window's alert, while mounted.
export const windowNotifications = new Store<NotificationState>(EMPTY_STATE);

let shown = 0;

// A view that shows the notifications calls this while mounted; before that, and in a window without
// one, notifications go to the console.
export function startNotifications(): () => void {
  shown++;
  return () => {
    shown--;
  };
}

// Empties the list (the Notifications window's Clear All).
export function clearWindowList(): void {
  windowNotifications.update((s) => (s.list.length === 0 ? s : { ...s, list: [] }));
}

// Takes one notification out of the list, keyed or not.
export function dismissFromWindow(n: Notification): void {
  windowNotifications.update((s) => ({ ...s, list: s.list.filter((m) => m !== n) }));
}

export function withdrawFromWindow(key: string): void {
  windowNotifications.update((s) => withdraw(s, key));
}

export function notifyWindow(n: Notification): void {
  if (shown > 0) windowNotifications.update((s) => notify(s, { ...n, time: n.time ?? Date.now() }));
  else console.log(`[${n.level}] ${statusText(n)}`);
}

// A plain message line from the frame itself.
export function showMessage(message: string): void {
  if (shown > 0) windowNotifications.update((s) => setMessage(s, message));
  else console.log(`[info] ${message}`);
}

// The frame's own failures: the error's text becomes the message line.
export function showFailure(error: unknown): void {
  showMessage(errorText(error));
}

// A failure of something the window does on its own behalf, under a title that says what failed.
export function reportFailure(title: string, error: unknown): void {
  notifyWindow({ level: "warning", title, body: errorText(error) });
}

// A failure nobody can act on (a background read, a clean-up after another failure): it goes to the
// page's log instead of nowhere.
export function logFailure(what: string, error: unknown): void {
  console.warn(`[tarnwick] ${what}:`, errorText(error));
}

// The catch handler of a read whose failure only leaves a detail out: logs it and answers `fallback`.
export function logged<T>(what: string, fallback: T): (error: unknown) => T {
  return (error) => {
    logFailure(what, error);
    return fallback;
  };
}

// Copies a value for a menu item or a button; a clipboard that refuses says so on the message line.
export function copyText(value: string, whenCopied?: () => void): void {
  navigator.clipboard?.writeText(value).then(whenCopied, (e: unknown) => reportFailure(text("message.copyFailed"), e));
}
