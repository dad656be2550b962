// The window's UI state: loaded once, handed to its owners (here: the view), then rebuilt from the
// members and saved on every change.
import { reportFailure } from "../floor/notifications";
import { Store } from "../state";
import { text } from "../i18n";
import { applyView, followViewBroadcasts, subscribeView } from "../view";
import { uiStateLoad, uiStateSave } from "./api";
import { assembleRecord, fallbackRecord, membersFromRecord, UiStateSaver, type UiStateMembers } from "./record";

let members: UiStateMembers = membersFromRecord(fallbackRecord());
let changed: (() => void) | null = null;

// The members as restored, once the window's record has been read (null until then).
export const restoredUiState = new Store<UiStateMembers | null>(null);

// A view changed the members it owns: saved with the rest after the usual wait.
export function updateUiMembers(patch: Partial<UiStateMembers>): void {
  members = { ...members, ...patch };
  changed?.();
}

// Some of the panel sizes changed; the others stay as they are.
export function updatePanelSizes(patch: Partial<UiStateMembers["panelSizes"]>): void {
  updateUiMembers({ panelSizes: { ...members.panelSizes, ...patch } });
}

// A window whose record cannot be read starts from the fallback and says so. Answers the teardown.
export function startUiState(): () => void {
  let gone = false;
  members = membersFromRecord(fallbackRecord());
  const saver = new UiStateSaver({
    save: uiStateSave,
    failed: (e) => reportFailure(text("uiState.notSaved"), e),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  });
  const offView = subscribeView((view) => {
    members = { ...members, view: view as UiStateMembers["view"] };
    saver.changed(assembleRecord(members));
  });
  const offBroadcasts = followViewBroadcasts();
  changed = () => saver.changed(assembleRecord(members));
  // A failed read restores the fallback record, so the chain never fails.
  void uiStateLoad()
    .then(
      (record) => record,
      (e: unknown) => {
        if (!gone) reportFailure(text("uiState.notRestored"), e);
        return fallbackRecord();
      },
    )
    .then((record) => {
      if (gone) return;
      members = membersFromRecord(record);
      applyView(members.view);
      restoredUiState.set(members);
      saver.start();
    });
  return () => {
    gone = true;
    changed = null;
    restoredUiState.set(null);
    saver.dispose();
    offView();
    offBroadcasts();
  };
}
