// What the stellwort area puts in the workbench: a project's menu on the rail's heading and
// File › Move to Stellwort… for the window's project, both drawn from the project's residence, and
// the dialogs they open. The moves' events are followed for the window's life.
import type { MenuEntry } from "../components";
import { lazyDialog, registerDialog } from "../floor/dialogs";
import { menuItem, registerMenuItems } from "../floor/menus";
import { registerRailContribution } from "../floor/railMarks";
import { text } from "../i18n";
import { windowState } from "../windows/context";
import { followMoves, menuState, moveDialog, moves, readTopology, topologies } from "./store";

followMoves();
// The residence's dialogs come with the first of them opened.
registerDialog({
  id: "stellwort.move",
  order: 60,
  View: lazyDialog(
    moveDialog,
    (open) => open !== null,
    () => import("./MoveDialogs").then((m) => m.MoveDialogs),
  ),
});

function entries(projectId: string) {
  const state = menuState(topologies.get()[projectId]);
  return {
    move: {
      label: text(state.running ? "project.moveToStellwortRunning" : "project.moveToStellwort"),
      disabled: !state.moveEnabled,
      run: () => moveDialog.set({ kind: "move", projectId }),
    },
    back: {
      label: text("project.moveBackToForge"),
      disabled: !state.backEnabled,
      run: () => moveDialog.set({ kind: "back", projectId }),
    },
  };
}

registerRailContribution({
  id: "stellwort",
  order: 50,
  watch: [topologies, moves],
  projectMenuOpened: readTopology,
  projectMenu: (projectId): MenuEntry[] => {
    const { move, back } = entries(projectId);
    return [move, back].map((e) => ({ label: e.label, disabled: e.disabled, action: e.run }));
  },
});

registerMenuItems({
  menu: "file",
  slot: "projects",
  order: 40,
  watch: [topologies, moves, windowState],
  // The window's project's residence is read when the File menu opens, not at load: without the
  // governance engine the read fails, and a window that never opens the menu asks nothing.
  opened: () => {
    const id = windowState.get().context.projectId;
    if (id) readTopology(id);
  },
  items: () => {
    const id = windowState.get().context.projectId ?? null;
    const move = id ? entries(id).move : null;
    return [
      menuItem(
        "file.moveToStellwort",
        move?.label ?? text("project.moveToStellwort"),
        move && !move.disabled ? move.run : undefined,
      ),
    ];
  },
});
