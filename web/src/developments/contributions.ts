// What the developments area puts in the workbench: File › New › Development and the launches, and
// the development dialogs.
import { registerDialog } from "../floor/dialogs";
import { registerMenuItems } from "../floor/menus";
import { windowState } from "../windows/context";
import { DevelopmentDialogs } from "./DevelopmentDialogs";
import { developmentItems } from "./menus";
import { currentDevelopment, launchSetsState, openDevelopmentDialog, selectedDevelopment } from "./store";

registerMenuItems({
  menu: "file",
  slot: "new",
  order: 10,
  watch: [windowState, launchSetsState, selectedDevelopment],
  items: () => {
    const projectId = windowState.get().context.projectId;
    const sets = launchSetsState.get();
    return developmentItems(
      {
        projectId,
        launchSets: sets.projectId === projectId ? (sets.sets?.sets ?? []).filter((set) => set.offered !== false) : [],
        developmentSelected: currentDevelopment() !== null,
      },
      {
        newDevelopment: () => {
          if (projectId) openDevelopmentDialog({ kind: "create", projectId });
        },
        newLaunch: (setId) => {
          const development = currentDevelopment();
          if (projectId && development) openDevelopmentDialog({ kind: "launch", projectId, development, setId });
        },
      },
    );
  },
});
registerDialog({ id: "developments", order: 40, View: DevelopmentDialogs });
