// Agents › Agent Profiles and Restore Missing Profiles.
import { menuItem, type MenuItem } from "../floor/menus";
import { text } from "../i18n";

export function profileItems(h: { agentProfiles?: () => void; restoreMissingProfiles?: () => void }): MenuItem[] {
  return [
    menuItem("agents.profiles", text("menu.agents.profiles"), h.agentProfiles),
    menuItem("agents.restoreMissing", text("menu.agents.restoreMissing"), h.restoreMissingProfiles),
  ];
}
