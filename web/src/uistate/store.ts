// The window's UI state: loaded once, handed to its owners (here: the view), then rebuilt from the
// members and saved on every change.
import { reportFailure } from "../frame/notifications";
import { text } from "../i18n";
import { applyView, followViewBroadcasts, subscribeView } from "../view";
import { uiStateLoad, uiStateSave } from "./api";
import { assembleRecord, fallbackRecord, membersFromRecord, UiStateSaver, type UiStateMembers } from "./record";

let members: UiStateMembers = membersFromRecord(fallbackRecord());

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
  uiStateLoad()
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
      saver.start();
    });
  return () => {
    gone = true;
    saver.dispose();
    offView();
    offBroadcasts();
  };
}
