// The window's view record: its subscribers, the broadcast to the other windows, and how a received
// record is applied.
import { useMemo, useSyncExternalStore } from "react";
import { announceView, onViewAnnounced } from "./api";
import {
  applyAppScope,
  applyTheme,
  normalizeView,
  sameView,
  tasksStyle,
  terminalFont,
  type ViewRecord,
} from "./viewSettings";

type Listener = (view: ViewRecord) => void;

let current: ViewRecord = {};
const listeners = new Set<Listener>();

export function currentView(): ViewRecord {
  return current;
}

export function subscribeView(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function publish(view: ViewRecord): void {
  current = view;
  for (const listener of [...listeners]) listener(view);
}

interface ApplyOptions {
  // The workbench holds the theme back until its UI state is restored, so the boot page's theme is
  // not replaced by the light default in between.
  theme?: boolean;
  root?: HTMLElement;
}

// Applies a record to this window: the application scope on the root, the theme, the subscribers.
export function applyView(input: unknown, options: ApplyOptions = {}): ViewRecord {
  const view = normalizeView(input);
  const root = options.root ?? document.documentElement;
  applyAppScope(view, root);
  if (options.theme !== false) applyTheme(view, root);
  publish(view);
  return view;
}

// A view-settings page changed the record: this window's subscribers, then every window.
export function changeView(input: unknown): ViewRecord {
  const view = applyView(input);
  announceView(view);
  return view;
}

// Every window applies a record another window broadcast. Returns the teardown.
export function followViewBroadcasts(): () => void {
  return onViewAnnounced((payload) => {
    const view = normalizeView(payload);
    if (!sameView(view, current)) applyView(view);
  });
}

/** @testOnly */
export function resetViewStoreForTests(): void {
  current = {};
  listeners.clear();
}

// The record and the values the views read from it.
export function useViewSettings() {
  const view = useSyncExternalStore(subscribeView, currentView, currentView);
  const derived = useMemo(() => derive(view), [view]);
  return { view, ...derived, changeView };
}

function derive(view: ViewRecord) {
  return {
    theme: view.theme === "dark" ? ("dark" as const) : ("light" as const),
    tasksStyle: tasksStyle(view),
    terminalFont: terminalFont(view),
  };
}
