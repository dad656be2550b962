// What the run configurations put in the workbench: the run widget of the title bar, the editor
// dialog, the Run and Build tool windows, Run Anything, and the actions of the Run and Build menus.
import { listenForKeys } from "../components";
import { actionsChanged, registerAction } from "../floor/actions";
import { lazyDialog, registerDialog } from "../floor/dialogs";
import { lazyView } from "../floor/lazyView";
import { registerTitleBarWidget } from "../floor/titleBarWidgets";
import { registerToolWindow, storeVisibility } from "../floor/toolWindows";
import { useStore } from "../state";
import { text } from "../i18n";
import { builds, buildWindow, isBuilding, startBuild, startBuilds, stopBuild } from "./build";
import { threadsState } from "../threads/store";
import { ChooserWithoutWidget } from "./Chooser";
import { openRunAnything, RunAnything } from "./RunAnything";
import { DoubleControl } from "./runAnything";
import { RunQuestionDialog } from "./RunQuestionDialog";
import { RunIndicator } from "./RunIndicator";
import { RunWidget } from "./RunWidget";
import {
  activeSession,
  isRunning,
  rerunActive,
  runSelected,
  runSessions,
  runWindow,
  startSessions,
  stopSelected,
  threadSessions,
} from "./sessions";
import { openEditor, reloadRunConfigs, runConfigs, runningIds, startRunConfigs, toggleChooser } from "./store";
import "./runconfigs.css";
import "./runWindows.css";

const haveThread = () => runConfigs.get().threadId !== null;

// The Run and Build windows and the configurations' editor come with their first showing.
const RunWindow = lazyView(() => import("./RunWindow").then((m) => m.RunWindow));
const BuildWindow = lazyView(() => import("./BuildWindow").then((m) => m.BuildWindow));
const EditorDialog = lazyDialog(
  runConfigs,
  (s) => s.editor !== null,
  () => import("./EditorDialog").then((m) => m.EditorDialog),
);

registerTitleBarWidget("run.widget", RunWidget);
registerTitleBarWidget("run.indicator", RunIndicator);
registerDialog({ id: "runconfigs.editor", order: 60, View: EditorDialog });

registerAction({
  id: "run.chooseConfig",
  title: text("run.chooseConfig"),
  enabled: haveThread,
  run: () => toggleChooser(),
});
registerAction({
  id: "run.editConfigs",
  title: text("run.editConfigs"),
  enabled: haveThread,
  // The menus pass no argument; a caller that names a configuration opens the editor on it.
  run: () => openEditor(),
});
registerAction({
  id: "run.reloadConfigs",
  title: text("run.reloadConfigs"),
  enabled: haveThread,
  run: () => void reloadRunConfigs(),
});

registerToolWindow({
  id: "run",
  anchor: "bottom",
  order: 5,
  title: () => text("toolwindow.run"),
  icon: "terminal",
  stripe: "onUse",
  ownHeader: true,
  visibility: storeVisibility(
    runWindow,
    (w) => w.shown,
    (w, shown) => ({ ...w, shown }),
  ),
  useBadge: () => useStore(runSessions).sessions.filter(isRunning).length,
  View: RunWindow,
});
registerToolWindow({
  id: "build",
  anchor: "bottom",
  order: 6,
  title: () => text("toolwindow.build"),
  icon: "tasks",
  stripe: "onUse",
  ownHeader: true,
  visibility: storeVisibility(
    buildWindow,
    (w) => w.shown,
    (w, shown) => ({ ...w, shown }),
  ),
  // The errors of a failed build of the active thread.
  useBadge: () => {
    const run = useStore(builds)[useStore(threadsState).active ?? ""];
    return run?.status === "failed" ? run.messages.filter((m) => m.severity === "error").length || null : null;
  },
  useBadgeTone: () => "error",
  View: BuildWindow,
});
registerDialog({ id: "runconfigs.question", order: 61, View: RunQuestionDialog });
registerDialog({ id: "runconfigs.runAnything", order: 62, View: RunAnything });
registerDialog({ id: "runconfigs.chooser", order: 64, View: ChooserWithoutWidget });

const selected = () => runConfigs.get().configs.some((c) => c.id === runConfigs.get().selectedId);
const anyRunning = () => threadSessions(runConfigs.get().threadId).some(isRunning);

registerAction([
  { id: "run.run", title: text("run.run"), enabled: selected, run: () => runSelected() },
  // There is no debugger: Debug starts the selected configuration exactly as Run does.
  { id: "run.debug", title: text("run.debug"), enabled: selected, run: () => runSelected() },
  { id: "run.stop", title: text("run.stop"), enabled: anyRunning, run: () => stopSelected() },
  {
    id: "run.rerun",
    title: text("run.rerun"),
    enabled: () => activeSession(runConfigs.get().threadId) !== null || selected(),
    run: () => rerunActive(),
  },
  { id: "run.runAnything", title: text("run.runAnything"), enabled: haveThread, run: () => openRunAnything() },
  {
    id: "build.buildProject",
    title: text("build.buildProject"),
    enabled: () => haveThread() && !isBuilding(),
    run: () => void startBuild(),
  },
  {
    id: "build.rebuildProject",
    title: text("build.rebuildProject"),
    enabled: () => haveThread() && !isBuilding(),
    run: () => void startBuild({ rebuild: true }),
  },
  { id: "build.stop", title: text("build.stop"), enabled: () => isBuilding(), run: () => stopBuild() },
]);

startRunConfigs();
startSessions();
startBuilds();

// Control pressed twice opens Run Anything.
const doubleControl = new DoubleControl();
const onKey = (e: KeyboardEvent) => {
  if (e.repeat) return;
  if (doubleControl.key(e as KeyboardEvent & { type: "keydown" | "keyup" }, performance.now())) openRunAnything();
};
listenForKeys(window, "keydown", onKey, true);
listenForKeys(window, "keyup", onKey, true);
window.addEventListener("pointerdown", () => doubleControl.click(), { capture: true, passive: true });

// The actions above are enabled by the thread, the selection and what runs: the menus and the toolbar
// draw them again when those change.
let shown = { threadId: runConfigs.get().threadId, selectedId: runConfigs.get().selectedId };
runConfigs.subscribe(() => {
  const { threadId, selectedId } = runConfigs.get();
  if (threadId === shown.threadId && selectedId === shown.selectedId) return;
  shown = { threadId, selectedId };
  actionsChanged();
});
runningIds.subscribe(() => actionsChanged());
