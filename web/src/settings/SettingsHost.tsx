// What every workbench window holds of the settings: the side that owns its settings window, the
// dialog shown in the window when no settings window could be made, and the question an import asks.
import { useEffect } from "react";
import { Confirm } from "../components";
import { text } from "../i18n";
import { currentLabel } from "../ipc";
import { useStore } from "../state";
import { closeSettingsDialog } from "./dialog";
import { openSettings } from "./open";
import { startSettingsOwner } from "./owner";
import { ModalSettingsDialog } from "./SettingsDialog";
import { programKeysQuestion } from "./transfer";

export function SettingsHost() {
  useEffect(() => startSettingsOwner(currentLabel(), (page) => void openSettings(page)), []);
  const question = useStore(programKeysQuestion);
  return (
    <>
      <ModalSettingsDialog onClose={closeSettingsDialog} />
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
