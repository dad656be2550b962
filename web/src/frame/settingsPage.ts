// The settings pages the File menu and the welcome screen name, and opening the settings on one.
import { showFailure } from "../floor/notifications";
import { openSettings } from "../settings/open";

export const FORGE_PAGE = "tarnwick.forge";
export const PROJECT_PAGE = "tarnwick.project";
export const KEYMAP_PAGE = "keymap";

export const openSettingsPage = (page?: string) => void openSettings(page).catch(showFailure);
