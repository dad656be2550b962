// The workbench window's frame: starts what the window follows (its context, projects, threads,
// settings, machine load, the MCP switch, UI state, the shell's close requests and edit commands) and lays out the
// title bar, the body, the status bar, the balloons, the pop-up menu and the dialog around the root view.
import { useEffect, useState, type ReactNode } from "react";
import { Alert } from "../components";
import { text } from "../i18n";
import { callTogether } from "../ipc";
import { startMcpSwitch } from "../mcp/switch";
import { onProjectsChanged } from "../projects/api";
import { startProjects } from "../projects/store";
import { followNotificationSettings, globalSetting, globalSettings, startGlobalSettings } from "../settings/store";
import { startShellState } from "../shell/store";
import { useStore } from "../state";
import { startThreads, threadsState } from "../threads/store";
import { startUiState } from "../uistate/store";
import { afterFrameOut } from "./afterFrame";
import { followCloseRequests } from "./closing";
import { startWindowContext, windowState } from "../windows/context";
import { Disconnected } from "./Disconnected";
import { FrameDialogs, FramePopup } from "./FrameDialogs";
import { Balloons } from "../floor/Balloons";
import { followScopeMessages, startNotifications } from "../floor/notifications";
import { projectTint } from "../floor/projectTint";
import { startShownTheme, useShownProject, useWelcome } from "./shown";
import { followShownThread } from "./shownScope";
import { StatusBar } from "./StatusBar";
import { TitleBar } from "./TitleBar";
import { followZoom } from "./zoom";
import "./frame.css";

// What the frame follows for the life of the window, from its start: what the splash and the first
// screen wait on, and what a click on that screen reads. Answers the teardown.
function startFrame(): () => void {
  const stops = [
    startNotifications(),
    startShownTheme(),
    startWindowContext(onProjectsChanged),
    startProjects(),
    startThreads(),
    startShellState(),
    startGlobalSettings(),
    followNotificationSettings(),
    followZoom(),
    startMcpSwitch(),
    startUiState(),
    followCloseRequests(),
    followScopeMessages(),
    followShownThread(),
  ];
  return () => stops.forEach((stop) => stop());
}

// The frame started by the window's entry before its first render: answers already in then reach the
// stores in the microtasks before React's first render, which draws the first screen with the frame
// instead of in a commit of its own after it. The frame's mount takes it over. What its stores ask
// for then goes out in one request once the frame is mounted: none of it is drawn by the first
// screen, and the request would cost the page's thread just before that render.
let startedEarly: (() => void) | null = null;
let mounted: (() => void) | null = null;

export function startFrameEarly(): void {
  if (startedEarly) return;
  startedEarly = callTogether(startFrame, new Promise<void>((done) => (mounted = done)));
}

function takeFrame(): () => void {
  const stop = startedEarly ?? startFrame();
  startedEarly = null;
  mounted?.();
  mounted = null;
  return stop;
}

// What no first screen draws (./later), fetched and started once the frame that draws the first screen
// is out. Answers the teardown, which also stops a start whose code is still coming.
function startFrameLater(failed: (error: unknown) => void): () => void {
  let stop: (() => void) | null = null;
  let gone = false;
  import("./later").then(({ startFrameLater }) => {
    if (!gone) stop = startFrameLater();
  }, failed);
  return () => {
    gone = true;
    stop?.();
  };
}

// True from the first frame after the window's body can be drawn.
function useFirstScreenOut(): boolean {
  const { context } = useStore(windowState);
  const { ready } = useStore(threadsState);
  const [out, setOut] = useState(false);
  const drawable = context.ready && ready;
  useEffect(() => (drawable && !out ? afterFrameOut(() => setOut(true)) : undefined), [drawable, out]);
  return out;
}

export function AppFrame({ children }: { children: ReactNode }) {
  useEffect(() => takeFrame(), []);
  const later = useFirstScreenOut();
  // A failed fetch of that code goes to the crash boundary, as a failed load of the window's view does.
  const [failure, setFailure] = useState<{ error: unknown } | null>(null);
  useEffect(() => (later ? startFrameLater((error) => setFailure({ error })) : undefined), [later]);
  const project = useShownProject();
  const welcome = useWelcome();
  const { context } = useStore(windowState);
  const tinted = globalSetting(useStore(globalSettings), "appearance.projectColorsInToolbar") !== false;
  if (failure) throw failure.error;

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
