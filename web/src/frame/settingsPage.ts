// The settings pages the File menu and the welcome screen name, and opening the settings on one.
import { showFailure } from "../floor/notifications";

export const FORGE_PAGE = "tarnwick.forge";
export const PROJECT_PAGE = "tarnwick.project";
export const KEYMAP_PAGE = "keymap";

// The settings' code (their dialog where no settings window can be made) is fetched on the first open:
// the welcome screen names the pages but draws none of them.
export const openSettingsPage = (page?: string) =>
  void import("../settings/open").then(({ openSettings }) => openSettings(page)).catch(showFailure);
