// What the profiles area puts in the workbench: Agents › Agent Profiles and Restore Missing Profiles.
import { registerMenuItems } from "../floor/menus";
import { showFailure, showMessage } from "../floor/notifications";
import { text } from "../i18n";
import { profilesRestoreDefaults } from "./api";
import { profileItems } from "./menus";
import { profilesDialogOpen, reloadProfiles } from "./store";

function restoreMissing(): void {
  void profilesRestoreDefaults().then((restored) => {
    showMessage(
      restored.length === 0
        ? text("profile.notice.nothingWasMissing")
        : text("profile.notice.restoredShort", { restored: restored.join(", ") }),
    );
    void reloadProfiles();
  }, showFailure);
}

registerMenuItems({
  menu: "agents",
  slot: "profiles",
  order: 10,
  items: () =>
    profileItems({ agentProfiles: () => profilesDialogOpen.set(true), restoreMissingProfiles: restoreMissing }),
});
