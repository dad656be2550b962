// The settings window shows the settings pages' texts from its first frame.
import "../i18n/settingsTexts";
import { useEffect } from "react";
import { leaveSplash } from "../boot/splash";
import { Alert } from "../components";
import { startNotifications, windowNotifications } from "../floor/notifications";
import { useCurrentLanguage } from "../i18n";
import { useLanguageStartup } from "../languages";
import { SettingsWindow } from "../settings/SettingsWindow";
import { useStore } from "../state";
import "./settingsPages";

// Root view of a settings window; `parent` is the label of the window that owns it. What the window
// reports (a pack list it could not read, say) shows above the dialog.
export function SettingsRoot({ parent }: { parent: string }) {
  useEffect(() => startNotifications(), []);
  useEffect(() => leaveSplash(), []);
  useLanguageStartup();
  useCurrentLanguage();
  const { message } = useStore(windowNotifications);
  return (
    <main data-tarnwick-root="settings" data-parent={parent} className="tk-set-root">
      {message && (
        <Alert tone="warning" selectable>
          {message}
        </Alert>
      )}
      <SettingsWindow owner={parent} />
    </main>
  );
}
