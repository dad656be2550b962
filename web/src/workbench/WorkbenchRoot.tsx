import { useLanguageStartup } from "../i18n";

// Root view of the main and project windows (the workbench itself is built on top of this).
export function WorkbenchRoot({ label }: { label: string }) {
  useLanguageStartup();
  return (
    <main data-tarnwick-root="workbench" data-label={label}>
      tarnwick
    </main>
  );
}
