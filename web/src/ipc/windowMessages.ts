// Messages between a settings window and the workbench window that owns it, and the broadcasts every
// window hears. All names begin "tarnwick://settings/".

import { listenHere } from "./events";
import { send } from "./invoke";

export const WindowMessage = {
  requestActions: "tarnwick://settings/request-actions",
  actions: "tarnwick://settings/actions",
  exec: "tarnwick://settings/exec",
  pageSeen: "tarnwick://settings/page-seen",
  requestLastPage: "tarnwick://settings/request-last-page",
  lastPage: "tarnwick://settings/last-page",
  viewChanged: "tarnwick://settings/view-changed",
  languageChosen: "tarnwick://settings/language-chosen",
  preferencesSaved: "tarnwick://settings/preferences-saved",
  storageRestored: "tarnwick://settings/storage-restored",
  // The global delivery switch changed: the back end announces only per-thread changes.
  deliverySwitched: "tarnwick://settings/delivery-switched",
  // The Inspections page of a settings window asks its owner which sources and codes it has seen.
  requestInspections: "tarnwick://settings/request-inspections",
  inspections: "tarnwick://settings/inspections",
} as const;

const SETTINGS_PREFIX = "settings-";

// The label of the settings window a workbench window owns.
export function settingsLabelOf(label: string): string {
  return SETTINGS_PREFIX + label;
}

// The parent's label of a settings window, or null for any other window.
export function settingsParentOf(label: string): string | null {
  return label.startsWith(SETTINGS_PREFIX) ? label.slice(SETTINGS_PREFIX.length) : null;
}

const LAST_PAGE_WAIT_MS = 1000;

// Asks the parent which settings page the last settings window showed; the first answer wins, and
// after a second without one the answer is null.
export function requestLastPage(parent: string, waitMs = LAST_PAGE_WAIT_MS): Promise<string | null> {
  return new Promise((resolve) => {
    let done = false;
    const finish = (page: string | null) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      unlisten();
      resolve(page);
    };
    const timer = setTimeout(() => finish(null), waitMs);
    const unlisten = listenHere<{ page?: unknown }>(
      WindowMessage.lastPage,
      (record) => {
        const page = record.payload?.page;
        finish(typeof page === "string" ? page : null);
      },
      () => send(parent, WindowMessage.requestLastPage),
    );
  });
}
