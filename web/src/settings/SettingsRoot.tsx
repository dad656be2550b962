import { LanguageSection, useLanguageStartup } from "../i18n";

// Root view of a settings window; `parent` is the label of the window that opened it.
export function SettingsRoot({ parent }: { parent: string }) {
  useLanguageStartup();
  return (
    <main data-tarnwick-root="settings" data-parent={parent}>
      <LanguageSection />
    </main>
  );
}
