// Windows as browser tabs. A browser-served shell makes the windows the commands ask for, but only
// the browser opens pages: the page that asked opens the tab on that window's label. A tab is opened
// blank inside the user's gesture, so no popup blocker stops it, and sent to the window's page once
// the command has said which window it made or focused; a tab whose window closes closes itself.
import { logFailure, logged } from "../floor/notifications";
import { currentLabel, endEventStreamForGood, shellAbilitiesKnown, shellAbilitiesNow } from "../ipc";
import { onWindowClosed, windowsToShow } from "./shown/api";
import { ipcContext } from "../ipc/context";
import { Store } from "../state";

// The tabs this page opened, by window label.
const tabs = new Map<string, Window>();

// A tab is found by its window's label (window.open("", label) reaches it).
export function nameThisTab(): void {
  try {
    window.name = currentLabel();
  } catch (error) {
    // A page without a name is only found through the tab that opened it.
    logFailure("the tab could not be named", error);
  }
}

// The address of a window's page in this server: its path, the token and the label.
/** @testOnly */
export function tabAddress(label: string, page: string, origin: string, token: string): string {
  const url = new URL(page.replace(/^\/+/, ""), `${origin}/`);
  if (token) url.searchParams.set("token", token);
  url.searchParams.set("label", label);
  return url.toString();
}

// Whether a tab this page opened still shows the window.
export function hasTab(label: string): boolean {
  const tab = tabs.get(label);
  return !!tab && !tab.closed;
}

interface Shown {
  label: string;
  url: string;
}

function shownOf(answer: unknown): Shown[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter(
    (s): s is Shown => !!s && typeof s === "object" && typeof s.label === "string" && typeof s.url === "string",
  );
}

function isBlank(tab: Window): boolean {
  try {
    return tab.location.href === "about:blank";
  } catch {
    return false;
  }
}

function openOn(tab: Window, shown: Shown): void {
  const ctx = ipcContext();
  tab.name = shown.label;
  tab.location.replace(tabAddress(shown.label, shown.url, globalThis.location.origin, ctx.token));
  tabs.set(shown.label, tab);
}

// Shows one window: this page itself, a tab already open on it, else the blank tab of the gesture
// (or, without one, a tab opened now, which a browser may still allow while the gesture is recent).
function show(shown: Shown, blank: { tab: Window | null }): void {
  if (shown.label === currentLabel()) {
    globalThis.focus();
    return;
  }
  const known = tabs.get(shown.label);
  if (known && !known.closed) {
    known.focus();
    return;
  }
  if (blank.tab && !blank.tab.closed) {
    const tab = blank.tab;
    blank.tab = null;
    openOn(tab, shown);
    return;
  }
  const found = globalThis.open("", shown.label);
  if (!found) return;
  if (isBlank(found)) openOn(found, shown);
  else found.focus();
}

// Runs a command that may make, focus or close windows, from the user's gesture: call it inside the
// event handler, before any await. Where windows are tabs, a blank tab is opened at once when the
// command is expected to make one (`expectsWindow`), then given the window the command made or
// focused, or closed when it made none (whether the command answered or was refused).
export async function openingWindows<T>(command: () => Promise<T>, expectsWindow = true): Promise<T> {
  const abilities = shellAbilitiesNow();
  // Before the shell has said what it is, the list is taken all the same, so none is left for later.
  const asks = abilities.pagesOpenWindows || !shellAbilitiesKnown();
  const blank = { tab: abilities.pagesOpenWindows && expectsWindow ? globalThis.open("about:blank", "_blank") : null };
  try {
    return await command();
  } finally {
    // A refused command may have brought a window forward too (the one whose unsaved documents keep
    // the application from exiting).
    if (asks) {
      const list = shownOf(await windowsToShow().catch(logged("the windows to show could not be read", [])));
      for (const shown of list) show(shown, blank);
    }
    if (blank.tab && !blank.tab.closed) blank.tab.close();
  }
}

// The shell closed this window: the tab closes, and nothing reconnects it; a tab the browser keeps
// open (one the user opened) says that its window is closed.
export const windowClosedHere = new Store<boolean>(false);

export function followWindowClosed(): () => void {
  return onWindowClosed((target) => {
    if (target !== undefined && target !== currentLabel()) return;
    windowClosedHere.set(true);
    endEventStreamForGood();
    globalThis.close();
  });
}
