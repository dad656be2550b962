import { useEffect } from "react";
import { Alert } from "../components";
import { startNotifications, windowNotifications } from "../frame/notifications";
import { LanguageSection, useLanguageStartup } from "../languages";
import { useStore } from "../state";

// Root view of a settings window; `parent` is the label of the window that opened it. What the window
// reports (a pack list it could not read, say) shows above the sections.
export function SettingsRoot({ parent }: { parent: string }) {
  useEffect(() => startNotifications(), []);
  useLanguageStartup();
  const { message } = useStore(windowNotifications);
  return (
    <main data-tarnwick-root="settings" data-parent={parent}>
      {message && (
        <Alert tone="warning" selectable>
          {message}
        </Alert>
      )}
      <LanguageSection />
    </main>
  );
}
