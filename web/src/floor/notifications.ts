// The window's notification service: what goes to the notifications list, what pops up as a
// balloon, and what becomes the status bar's message line.
import { text } from "../i18n";
import { errorText, logFailure } from "../ipc";
import { Store } from "../state";
import { beep } from "./sound";
import { ownerNow, scopeKey, shownHere, viewScope, type ViewOwner } from "./viewScope";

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
  // The thread (and file) it is about; absent: the ones shown when it is given.
  about?: ViewOwner;
}

/** @testOnly */
export const LIST_LIMIT = 200;

// The message line's text for a notification: the title, and ": " and the body when there is one.
export function statusText(n: Pick<Notification, "title" | "body">): string {
  return n.body ? `${n.title}: ${n.body}` : n.title;
}

function goesToList(n: Notification): boolean {
  return n.sticky === true || (n.actions?.length ?? 0) > 0 || n.level === "error";
}

// ---- Notification groups: per group, whether its notices pop up and whether they are listed ----

export const NOTIFICATION_GROUPS = [
  "system",
  "lsp",
  "vcs",
  "run",
  "tools",
  "search",
  "plugins",
  "updates",
  "distractionFree",
] as const;

type NotificationGroup = (typeof NOTIFICATION_GROUPS)[number];

export type PopupDisplay = "balloon" | "sticky" | "none";

export interface GroupEntry {
  display: PopupDisplay;
  log: boolean;
}

export const DEFAULT_GROUP: GroupEntry = { display: "balloon", log: true };

// A stored entry: an object, or an array of the display and the log flag in that order, as the
// settings file may hold it.
export function groupEntry(stored: unknown): GroupEntry {
  const s = Array.isArray(stored)
    ? { display: stored[0] as unknown, log: stored[1] as unknown }
    : stored && typeof stored === "object"
      ? (stored as Record<string, unknown>)
      : {};
  const display = s.display === "sticky" || s.display === "none" ? s.display : "balloon";
  return { display, log: s.log !== false };
}

// What the Notifications settings say, as the window last read them.
/** @testOnly */
export interface NotificationPrefs {
  balloons: boolean;
  sound: boolean;
  groups: Readonly<Partial<Record<NotificationGroup, GroupEntry>>>;
}

/** @testOnly */
export const DEFAULT_PREFS: NotificationPrefs = { balloons: true, sound: false, groups: {} };

// The prefs from the settings' values, read by dotted key; a missing value is the default.
export function notificationPrefs(read: (key: string) => unknown): NotificationPrefs {
  const groups: Partial<Record<NotificationGroup, GroupEntry>> = {};
  for (const id of NOTIFICATION_GROUPS) {
    const stored = read(`notifications.groups.${id}`);
    if (stored !== undefined && stored !== null) groups[id] = groupEntry(stored);
  }
  return { balloons: read("notifications.balloons") !== false, sound: read("notifications.sound") === true, groups };
}

const GROUP_IDS: ReadonlySet<string> = new Set(NOTIFICATION_GROUPS);

// A notice's group: the one it names, else the one its key starts with ("vcs.remote.failed" is
// Version Control's); any other is a system message.
/** @testOnly */
export function groupOf(n: Pick<Notification, "group" | "key">): NotificationGroup {
  if (n.group !== undefined && GROUP_IDS.has(n.group)) return n.group as NotificationGroup;
  const head = n.key?.split(".", 1)[0];
  return head !== undefined && GROUP_IDS.has(head) ? (head as NotificationGroup) : "system";
}

function groupRule(prefs: NotificationPrefs, n: Pick<Notification, "group" | "key">): GroupEntry {
  return prefs.groups[groupOf(n)] ?? DEFAULT_GROUP;
}

// How a notice pops up, or null when it does not: only the notices of the list do, as their group says.
/** @testOnly */
export function popupOf(prefs: NotificationPrefs, n: Notification): "balloon" | "sticky" | null {
  if (!prefs.balloons || !goesToList(n)) return null;
  const { display } = groupRule(prefs, n);
  return display === "none" ? null : display;
}

// A notice shown as a balloon; a sticky one stays until it is closed or one of its actions is used.
export interface Balloon {
  id: number;
  notice: Notification;
  sticky: boolean;
}

// Balloons beyond these, oldest first, go (they stay in the list): a burst of failures must not
// cover the window.
const BALLOON_LIMIT = 5;

interface NotificationState {
  // Newest first.
  list: Notification[];
  message: string;
  // The key of the notification whose text is the message, if it had one.
  messageKey: string | null;
  // The thread (and file) the message is about: it goes when they are no longer shown.
  messageAbout: ViewOwner | null;
  // Oldest first.
  balloons: readonly Balloon[];
  nextBalloon: number;
}

/** @testOnly */
export const EMPTY_STATE: NotificationState = {
  list: [],
  message: "",
  messageKey: null,
  messageAbout: null,
  balloons: [],
  nextBalloon: 1,
};

/** @testOnly */
export function notify(state: NotificationState, n: Notification, prefs = DEFAULT_PREFS): NotificationState {
  const replaced = (m: Notification) => n.key !== undefined && m.key === n.key;
  const line = { message: statusText(n), messageKey: n.key ?? null, messageAbout: n.about ?? null };
  // The outcome of an operation takes the place of what was said about it, on the line and in the
  // balloon it left.
  if (!goesToList(n)) return { ...state, ...line, balloons: state.balloons.filter((b) => !replaced(b.notice)) };
  if (n.key !== undefined && state.messageKey === n.key) state = { ...state, ...line };
  const rest = state.list.some(replaced) ? state.list.filter((m) => !replaced(m)) : state.list;
  const list = groupRule(prefs, n).log ? [n, ...rest].slice(0, LIST_LIMIT) : rest;
  const popup = popupOf(prefs, n);
  const shown = state.balloons.findIndex((b) => replaced(b.notice));
  if (popup === null) return { ...state, list, balloons: state.balloons.filter((_, i) => i !== shown) };
  const sticky = popup === "sticky";
  // A notice that replaces one on screen takes its balloon's place (and its time).
  if (shown >= 0)
    return { ...state, list, balloons: state.balloons.map((b, i) => (i === shown ? { ...b, notice: n, sticky } : b)) };
  const balloon = { id: state.nextBalloon, notice: n, sticky };
  return { ...state, list, balloons: [...state.balloons, balloon].slice(-BALLOON_LIMIT), nextBalloon: balloon.id + 1 };
}

/** @testOnly */
export function closeBalloon(state: NotificationState, id: number): NotificationState {
  if (!state.balloons.some((b) => b.id === id)) return state;
  return { ...state, balloons: state.balloons.filter((b) => b.id !== id) };
}

// Takes a notice out of the list and off the screen, keyed or not.
/** @testOnly */
export function dismiss(state: NotificationState, n: Notification): NotificationState {
  return { ...state, list: state.list.filter((m) => m !== n), balloons: state.balloons.filter((b) => b.notice !== n) };
}

// Expiring a key clears the message only while that key's text is still the one shown.
/** @testOnly */
export function expire(state: NotificationState, key: string): NotificationState {
  if (state.messageKey !== key) return state;
  return { ...state, message: "", messageKey: null, messageAbout: null };
}

// Takes a keyed notification back: out of the list and its balloon, and off the message line while
// it is shown there.
/** @testOnly */
export function withdraw(state: NotificationState, key: string): NotificationState {
  const expired = expire(state, key);
  if (!expired.list.some((n) => n.key === key) && !expired.balloons.some((b) => b.notice.key === key)) return expired;
  return {
    ...expired,
    list: expired.list.filter((n) => n.key !== key),
    balloons: expired.balloons.filter((b) => b.notice.key !== key),
  };
}

// A plain status message (the frame's own failures).
/** @testOnly */
export function setMessage(
  state: NotificationState,
  message: string,
  about: ViewOwner | null = null,
): NotificationState {
  return { ...state, message, messageKey: null, messageAbout: about };
}

// What the window shows: the frame's status bar, or the settings window's alert, while mounted.
export const windowNotifications = new Store<NotificationState>(EMPTY_STATE);

// The Notifications settings, as the frame follows them.
export const notificationSettings = new Store<NotificationPrefs>(DEFAULT_PREFS);

let shown = 0;
let balloonViews = 0;
const waiting: (() => void)[] = [];

// Runs `run` once a view shows the notifications (at once when one does): what the window has to
// tell from its start is not lost to the console.
export function whenNotificationsShown(run: () => void): void {
  if (shown > 0) run();
  else waiting.push(run);
}

// A view that shows the notifications calls this while mounted; before that, and in a window without
// one, notifications go to the console.
export function startNotifications(): () => void {
  shown++;
  for (const run of waiting.splice(0)) run();
  return () => {
    shown--;
  };
}

// The balloons' view calls this while mounted: a window without one pops nothing up.
export function startBalloons(): () => void {
  balloonViews++;
  return () => {
    balloonViews--;
  };
}

// Empties the list (the Notifications window's Clear All).
export function clearWindowList(): void {
  windowNotifications.update((s) => (s.list.length === 0 ? s : { ...s, list: [] }));
}

// Takes one notification out of the list, keyed or not.
export function dismissFromWindow(n: Notification): void {
  windowNotifications.update((s) => dismiss(s, n));
}

export function closeWindowBalloon(id: number): void {
  windowNotifications.update((s) => closeBalloon(s, id));
}

export function withdrawFromWindow(key: string): void {
  windowNotifications.update((s) => withdraw(s, key));
}

type Line = Pick<NotificationState, "message" | "messageKey" | "messageAbout">;
const NO_LINE: Line = { message: "", messageKey: null, messageAbout: null };
// The message lines of the threads not shown, while the frame follows the shown one.
const asideLines = new Map<string | null, Line>();
let followingScope = 0;

// A message about a thread that is not shown (an operation's outcome that came after the user moved
// on) waits for that thread, and the line keeps what it says.
function lineOfShownScope(before: NotificationState, next: NotificationState): NotificationState {
  const about = next.messageAbout;
  if (followingScope === 0 || !about || about === before.messageAbout || about.scope === scopeKey()) return next;
  asideLines.set(about.scope, { message: next.message, messageKey: next.messageKey, messageAbout: about });
  return { ...next, message: before.message, messageKey: before.messageKey, messageAbout: before.messageAbout };
}

export function notifyWindow(n: Notification): void {
  if (shown === 0) {
    console.log(`[${n.level}] ${statusText(n)}`);
    return;
  }
  const settings = notificationSettings.get();
  const prefs = balloonViews > 0 ? settings : { ...settings, balloons: false };
  const notice = { ...n, time: n.time ?? Date.now(), about: n.about ?? ownerNow({ file: true }) };
  let popped = false;
  windowNotifications.update((s) => {
    const next = notify(s, notice, prefs);
    popped = next.nextBalloon !== s.nextBalloon;
    return lineOfShownScope(s, next);
  });
  if (popped && prefs.sound) beep();
}

// A plain message line from the frame itself.
export function showMessage(message: string): void {
  if (shown > 0) windowNotifications.update((s) => setMessage(s, message, ownerNow({ file: true })));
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

// A failure nobody can act on goes to the page's log (ipc/errors.ts holds it, for the floor's own
// lowest parts).
export { logFailure };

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

// The message line belongs to the thread (and file) it was written about: switching threads puts
// the line aside and shows the shown thread's own, empty when it has none; a message about a file
// goes once another file is shown. What the window said before any thread was shown stays with the
// first one shown. Answers the teardown.
export function followScopeMessages(): () => void {
  // One follower for the window, however many views ask: two would each keep a thread's line aside
  // and put back what the other let go.
  followingScope++;
  stopFollowing ??= followShownScope();
  let stopped = false;
  return () => {
    if (stopped) return;
    stopped = true;
    if (--followingScope > 0) return;
    stopFollowing?.();
    stopFollowing = null;
    asideLines.clear();
  };
}

let stopFollowing: (() => void) | null = null;

function followShownScope(): () => void {
  const aside = asideLines;
  let shownKey = scopeKey();
  return viewScope.subscribe(() => {
    const scope = viewScope.get();
    const now = scopeKey(scope);
    const s = windowNotifications.get();
    let next: Line = { message: s.message, messageKey: s.messageKey, messageAbout: s.messageAbout };
    if (now !== shownKey) {
      if (shownKey !== null) aside.set(shownKey, next);
      const first = shownKey === null;
      shownKey = now;
      const back = aside.get(now);
      aside.delete(now);
      next = back ?? (first ? { ...next, messageAbout: next.messageAbout && { scope: now } } : NO_LINE);
    }
    // The editor names its file just after the thread changes: a file is held against it then.
    else if (next.messageAbout && !shownHere(next.messageAbout, scope)) next = NO_LINE;
    if (next.message === s.message && next.messageKey === s.messageKey && next.messageAbout === s.messageAbout) return;
    windowNotifications.set({ ...s, ...next });
  });
}
