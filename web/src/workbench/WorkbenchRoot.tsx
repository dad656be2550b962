import { AppFrame } from "../frame/AppFrame";
import { useLanguageStartup } from "../languages";
import { SessionPanel } from "../sessions/SessionPanel";

// Root view of the main and project windows (the workbench itself is built on top of this), inside
// the window's frame. Until the main view comes, it shows the agent session panel.
export function WorkbenchRoot({ label }: { label: string }) {
  useLanguageStartup();
  return (
    <AppFrame>
      <main data-tarnwick-root="workbench" data-label={label}>
        <SessionPanel />
      </main>
    </AppFrame>
  );
}
