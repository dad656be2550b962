// Opening settings from a window: its settings window, or, when that cannot be made, the same dialog
// as a modal dialog of this window.
import { orAbsent } from "../floor/drops";
import { logFailure } from "../floor/notifications";
import { loadSettingsPages } from "../floor/settingsPages";
import { windowContext } from "../windows/api";
import { openSettingsWindow } from "./api";
import { openSettingsDialog } from "./dialog";

export async function openSettings(page?: string, newProjects = false): Promise<void> {
  try {
    await openSettingsWindow(page, newProjects);
  } catch (e) {
    logFailure("the settings window could not be made; opening the dialog", e);
    const projectId = await windowContext().then((c) => c.projectId, orAbsent(null));
    await loadSettingsPages();
    openSettingsDialog({ page, newProjects, threadId: null, projectId, modal: true });
  }
}
