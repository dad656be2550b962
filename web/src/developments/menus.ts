// File › New's development entries: a new development in the window's project, and a launch of each
// role set the project offers, which waits for a selected development.
import { menuItem, type MenuItem } from "../floor/menus";
import { text } from "../i18n";

interface DevelopmentMenuState {
  projectId: string | null;
  launchSets?: readonly { id: string; name: string }[];
  developmentSelected?: boolean;
}

export function developmentItems(
  s: DevelopmentMenuState,
  h: { newDevelopment?: () => void; newLaunch?: (setId: string) => void },
): MenuItem[] {
  return [
    menuItem("file.newDevelopment", text("menu.file.newDevelopment"), h.newDevelopment, {
      disabled: s.projectId === null,
    }),
    ...(s.launchSets ?? []).map((set) =>
      s.developmentSelected
        ? menuItem(
            `file.newLaunch.${set.id}`,
            text("menu.file.newLaunch", { set: set.name }),
            h.newLaunch && (() => h.newLaunch!(set.id)),
          )
        : menuItem(`file.newLaunch.${set.id}`, text("menu.file.newLaunchNoDevelopment"), undefined, { disabled: true }),
    ),
  ];
}
