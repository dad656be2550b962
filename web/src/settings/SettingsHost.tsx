// What every workbench window holds of the settings: the side that owns its settings window, the
// dialog shown in the window when no settings window could be made, and the question an import asks.
import { useEffect } from "react";
import { Confirm } from "../components";
import { lazyDialog } from "../floor/dialogs";
import { loadSettingsPages } from "../floor/settingsPages";
import { text } from "../i18n";
import { currentLabel } from "../ipc";
import { useStore } from "../state";
import { closeSettingsDialog, settingsDialog } from "./dialog";
import { openSettings } from "./open";
import { startSettingsOwner } from "./owner";
import { programKeysQuestion } from "./transfer";

// The dialog and its pages are fetched the first time it opens here (only when no settings window
// could be made); the window's opening of settings already waits on the pages.
const ModalSettings = lazyDialog(
  settingsDialog,
  (s) => s.open && s.modal,
  () =>
    Promise.all([import("./SettingsDialog"), loadSettingsPages()]).then(
      ([{ ModalSettingsDialog }]) =>
        function Modal() {
          return <ModalSettingsDialog onClose={closeSettingsDialog} />;
        },
    ),
);

export function SettingsHost() {
  useEffect(() => startSettingsOwner(currentLabel(), (page) => void openSettings(page)), []);
  const question = useStore(programKeysQuestion);
  return (
    <>
      <ModalSettings />
      {question && (
        <Confirm
          title={text("settings.import.programKeys.title")}
          message={text("settings.import.programKeys.body")}
          paths={question.keys}
          confirmLabel={text("settings.import.programKeys.confirm")}
          onConfirm={() => question.answer(true)}
          onCancel={() => question.answer(false)}
        />
      )}
    </>
  );
}
