// What the template pages share: the settings read once and saved on every change, the notice of a
// refused save, and the switches.
import { useState } from "react";
import { Alert, Switch } from "../../components";
import { text } from "../../i18n";
import { saveTemplateSettings, templateSettings, type TemplateSettings } from "./settings";

export function useSavedSettings(): {
  settings: TemplateSettings;
  save: (next: TemplateSettings) => void;
  failed: boolean;
} {
  const [settings, setSettings] = useState(templateSettings);
  const [failed, setFailed] = useState(false);
  const save = (next: TemplateSettings) => {
    setFailed(!saveTemplateSettings(next));
    setSettings(next);
  };
  return { settings, save, failed };
}

export function SaveFailed({ failed }: { failed: boolean }) {
  return failed ? (
    <Alert tone="error" selectable>
      {text("editor.templates.saveFailed")}
    </Alert>
  ) : null;
}

export function TemplateSwitches({
  settings,
  save,
  switches,
}: {
  settings: TemplateSettings;
  save: (next: TemplateSettings) => void;
  switches: readonly [keyof TemplateSettings, string][];
}) {
  return (
    <div className="editor-templates-switches">
      {switches.map(([key, label]) => (
        <Switch
          key={key}
          showLabel
          label={text(label)}
          checked={settings[key] as boolean}
          onChange={(on) => save({ ...settings, [key]: on })}
        />
      ))}
      <p className="tk-hint">{text("editor.templates.postfix.hint")}</p>
    </div>
  );
}
