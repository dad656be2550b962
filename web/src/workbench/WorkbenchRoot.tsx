import { AppFrame } from "../frame/AppFrame";
import { useLanguageStartup } from "../languages";

// Root view of the main and project windows (the workbench itself is built on top of this), inside
// the window's frame.
export function WorkbenchRoot({ label }: { label: string }) {
  useLanguageStartup();
  return (
    <AppFrame>
      <main data-tarnwick-root="workbench" data-label={label}>
        tarnwick
      </main>
    </AppFrame>
  );
}
