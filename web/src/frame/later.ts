// What no first screen draws: the shell's open dialogs, the machine load and the menus' edit and
// recent-projects actions. Fetched and started once the frame that draws the first screen is out, so
// that frame waits neither on their code and calls nor on the renders their answers set off.
import { registerAction } from "../floor/actions";
import { text } from "../i18n";
import { startMachineLoad } from "../machine/store";
import { startShellDialogs } from "../shell/dialogs";
import { windowState } from "../windows/context";
import { openDialog } from "./dialogs";
import { followShellEditCommands } from "./editCommands";

// The Recent Projects popup's two actions, over a window that has a project. Answers the teardown.
function startRecentProjects(): () => void {
  const hasProject = () => windowState.get().context.projectId !== null;
  return registerAction(
    (
      [
        ["welcome.recentProjects", "recentProjects.action"],
        ["file.openRecent", "openRecent.action"],
      ] as const
    ).map(([id, key]) => ({
      id,
      get title() {
        return text(key);
      },
      enabled: hasProject,
      run: () => openDialog("recent"),
    })),
  );
}

// Answers the teardown.
export function startFrameLater(): () => void {
  const stops = [startShellDialogs(), startMachineLoad(), followShellEditCommands(), startRecentProjects()];
  return () => stops.forEach((stop) => stop());
}
