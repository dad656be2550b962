// Root view of the main and project windows (the workbench itself is built on top of this), inside
// the window's frame.
import { AppFrame } from "../frame/AppFrame";

export function WorkbenchRoot({ label }: { label: string }) {
  return (
    <AppFrame>
      <main data-tarnwick-root="workbench" data-label={label}>
        tarnwick
      </main>
    </AppFrame>
  );
}
