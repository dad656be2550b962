// The workbench window's frame: starts what the window follows (its context, projects, threads,
// settings, machine load, the MCP switch, UI state, the shell's close requests and edit commands) and lays out the
// title bar, the body, the status bar, the balloons, the pop-up menu and the dialog around the root view.
import { useEffect, type ReactNode } from "react";
import { Alert } from "../components";
import { text } from "../i18n";
import { startMachineLoad } from "../machine/store";
import { startMcpSwitch } from "../mcp/switch";
import { onProjectsChanged } from "../projects/api";
import { startProjects } from "../projects/store";
import { followNotificationSettings, globalSetting, globalSettings, startGlobalSettings } from "../settings/store";
import { startShellDialogs } from "../shell/dialogs";
import { startShellState } from "../shell/store";
import { useStore } from "../state";
import { startThreads } from "../threads/store";
import { startUiState } from "../uistate/store";
import { followCloseRequests } from "./closing";
import { startWindowContext, windowState } from "../windows/context";
import { followShellEditCommands } from "./editCommands";
import { Disconnected } from "./Disconnected";
import { FrameDialogs, FramePopup } from "./FrameDialogs";
import { startRecentProjects } from "./RecentProjectsDialog";
import { Balloons } from "../floor/Balloons";
import { startNotifications } from "../floor/notifications";
import { projectTint } from "../floor/projectTint";
import { startShownTheme, useShownProject, useWelcome } from "./shown";
import { StatusBar } from "./StatusBar";
import { TitleBar } from "./TitleBar";
import "./frame.css";

// Everything the frame follows for the life of the window. Answers the teardown.
function startFrame(): () => void {
  const stops = [
    startNotifications(),
    startShownTheme(),
    startWindowContext(onProjectsChanged),
    startProjects(),
    startThreads(),
    startShellState(),
    startShellDialogs(),
    startMachineLoad(),
    startGlobalSettings(),
    followNotificationSettings(),
    startMcpSwitch(),
    startUiState(),
    followShellEditCommands(),
    followCloseRequests(),
    startRecentProjects(),
  ];
  return () => stops.forEach((stop) => stop());
}

export function AppFrame({ children }: { children: ReactNode }) {
  useEffect(() => startFrame(), []);
  const project = useShownProject();
  const welcome = useWelcome();
  const { context } = useStore(windowState);
  const tinted = globalSetting(useStore(globalSettings), "appearance.projectColorsInToolbar") !== false;

  return (
    <div
      className="app"
      style={
        project && tinted ? ({ "--tk-project-tint": projectTint(project.name) } as React.CSSProperties) : undefined
      }
    >
      <TitleBar />
      <div className="frame-body">
        <Disconnected />
        {context.error && welcome && (
          <Alert tone="warning" selectable>
            {text("window.contextUnreadable")} {context.error}
          </Alert>
        )}
        {children}
      </div>
      <StatusBar />
      <Balloons />
      <FramePopup />
      <FrameDialogs />
    </div>
  );
}
