// The settings pages of what the workbench types into sessions: "Delivery", the global switch of
// automatic delivery, and "Delegate", the file every launched agent is told to read first. Both
// write at once.
import { useCallback, useEffect, useId, useState } from "react";
import { Alert, Button, Fieldset, Input, Switch } from "../components";
import { registerSettingsPage } from "../floor/settingsPages";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { pickFilePath } from "../ipc/pickers";
import { onPreferencesSaved, preferencesLoad } from "../settings/api";
import { changePreferences } from "../settings/pages/preferences";
import { announceDeliverySwitch, deliveryEnable } from "../tasks/api";
import { useDeliveryState } from "./deliveryState";

type Prefs = Record<string, unknown>;

function DeliveryPage() {
  const { state, blocked, put } = useDeliveryState();
  const [failure, setFailure] = useState<string | null>(null);
  const enabled = !!state?.enabled;
  return (
    <Fieldset legend={text("delivery.global.legend")} className="tk-set-section">
      <div className="tk-field-hint tk-set-hint">{text("delivery.global.hint")}</div>
      <Switch
        showLabel
        label={text("delivery.global.toggle")}
        checked={enabled}
        disabled={blocked !== null || state === null}
        onChange={(on) =>
          deliveryEnable(on).then(
            (s) => {
              put(s);
              setFailure(null);
              announceDeliverySwitch();
            },
            (e: unknown) => setFailure(errorText(e)),
          )
        }
      />
      {blocked && <Alert tone="warning">{text("delivery.unreadable", { reason: blocked })}</Alert>}
      {state && !enabled && !blocked && <p className="tk-set-note">{text("delivery.global.off")}</p>}
      {failure && (
        <Alert tone="error" selectable>
          {failure}
        </Alert>
      )}
    </Fieldset>
  );
}

// A blank path removes the field.
function withDelegate(prefs: Prefs, path: string): Prefs {
  const { delegateInstructionsFile: _old, delegateInstructionsFileState: _state, ...rest } = prefs;
  return path.trim() === "" ? rest : { ...rest, delegateInstructionsFile: path };
}

const STATE_TEXT: Record<string, string> = {
  missing: "delegate.missing",
  unreadable: "delegate.unreadable",
  tooLarge: "delegate.tooLarge",
};

function DelegatePage() {
  const [prefs, setPrefs] = useState<Prefs | null>(null);
  const [typed, setTyped] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const id = useId();
  const read = useCallback(() => {
    preferencesLoad().then(setPrefs, (e: unknown) => setFailure(errorText(e)));
  }, []);
  useEffect(() => {
    read();
    return onPreferencesSaved(read);
  }, [read]);

  const stored = typeof prefs?.delegateInstructionsFile === "string" ? prefs.delegateInstructionsFile : "";
  const value = typed ?? stored;
  // Each committed edit writes the field and shows the state the back end finds for it.
  const commit = (path: string) => {
    setTyped(path);
    changePreferences((p) => withDelegate(p, path)).then(
      (p) => {
        setPrefs(p);
        setTyped(null);
        setFailure(null);
      },
      (e: unknown) => setFailure(errorText(e)),
    );
  };
  const fileState = prefs?.delegateInstructionsFileState;
  const stateKey = typeof fileState === "string" ? STATE_TEXT[fileState] : undefined;
  return (
    <Fieldset legend={text("delegate.title")} className="tk-set-section">
      <div className="tk-field-hint tk-set-hint">{text("delegate.hint")}</div>
      <div className="tk-set-line">
        <label htmlFor={id} className="tk-label">
          {text("delegate.title")}
        </label>
        <Input
          id={id}
          value={value}
          spellCheck={false}
          onChange={(e) => setTyped(e.target.value)}
          onBlur={() => typed !== null && typed !== stored && commit(typed)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && typed !== null) commit(typed);
          }}
        />
        <Button
          onClick={() =>
            void pickFilePath(text("delegate.title")).then(
              (path) => path !== null && commit(path),
              (e: unknown) => setFailure(errorText(e)),
            )
          }
        >
          {text("delegate.choose")}
        </Button>
      </div>
      {stateKey && value.trim() !== "" && typed === null && (
        <p className="tk-set-note" role="status">
          {text(stateKey)}
        </p>
      )}
      {failure && (
        <Alert tone="error" selectable>
          {failure}
        </Alert>
      )}
    </Fieldset>
  );
}

registerSettingsPage({
  id: "tarnwick.delivery",
  titleKey: "settings.page.delivery",
  groupKey: "settings.group.tarnwick",
  order: 1003,
  savesApart: true,
  labelKeys: ["delivery.global.legend", "delivery.global.toggle"],
  component: DeliveryPage,
});
registerSettingsPage({
  id: "tarnwick.delegate",
  titleKey: "settings.page.delegate",
  groupKey: "settings.group.tarnwick",
  order: 1004,
  savesApart: true,
  labelKeys: ["delegate.title", "delegate.choose"],
  component: DelegatePage,
});
