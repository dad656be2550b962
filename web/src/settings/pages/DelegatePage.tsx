// The "Delegate" page: the delegate instructions file of the machine preferences, written at once
// (the record read, the field set or removed, saved, read again) and its state as the back end found it.
import { useCallback, useEffect, useId, useState } from "react";
import { Button, Fieldset, Input } from "../../components";
import { logFailure } from "../../floor/notifications";
import { text } from "../../i18n";
import { onPreferencesSaved, pickFilePath, preferencesLoad } from "../api";
import { changePreferences } from "./preferences";

type Prefs = Record<string, unknown>;

// A blank path removes the field.
export function withDelegate(prefs: Prefs, path: string): Prefs {
  const { delegateInstructionsFile: _old, ...rest } = prefs;
  return path.trim() === "" ? rest : { ...rest, delegateInstructionsFile: path };
}

const STATES: Record<string, string> = {
  missing: "delegate.missing",
  unreadable: "delegate.unreadable",
  tooLarge: "delegate.tooLarge",
};

export function DelegatePage() {
  const [prefs, setPrefs] = useState<Prefs | null>(null);
  const [typed, setTyped] = useState<string | null>(null);
  const id = useId();
  const read = useCallback(() => {
    preferencesLoad().then(setPrefs, (e: unknown) => logFailure("the preferences could not be read", e));
  }, []);
  useEffect(() => {
    read();
    return onPreferencesSaved(read);
  }, [read]);
  const store = (path: string) => {
    setTyped(path);
    changePreferences((p) => withDelegate(p, path)).then(setPrefs, (e: unknown) =>
      logFailure("the preferences could not be saved", e),
    );
  };
  const stored = typeof prefs?.delegateInstructionsFile === "string" ? prefs.delegateInstructionsFile : "";
  const value = typed ?? stored;
  const state = prefs?.delegateInstructionsFileState;
  const note = typeof state === "string" ? STATES[state] : undefined;
  return (
    <Fieldset legend={text("settings.page.tarnwickDelegate")} className="tk-set-section">
      <div className="tk-field-hint tk-set-hint">{text("delegate.hint")}</div>
      <div className="tk-set-line">
        <label htmlFor={id} className="tk-label">
          {text("delegate.label")}
        </label>
        <Input
          id={id}
          value={value}
          spellCheck={false}
          onChange={(e) => setTyped(e.target.value)}
          onBlur={() => typed !== null && typed !== stored && store(typed)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && typed !== null) store(typed);
          }}
        />
        <Button
          onClick={() =>
            void pickFilePath(text("delegate.label")).then(
              (path) => path !== null && store(path),
              (e: unknown) => logFailure("the delegate instructions could not be picked", e),
            )
          }
        >
          {text("delegate.choose")}
        </Button>
      </div>
      {note && value.trim() !== "" && (
        <p className="tk-set-note" role="status">
          {text(note)}
        </p>
      )}
    </Fieldset>
  );
}
