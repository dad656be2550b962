// What the run configurations put in the workbench: the run widget of the title bar, the editor
// dialog, and the actions that open the chooser and the editor and reload the configurations.
import { actionsChanged, registerAction } from "../floor/actions";
import { registerDialog } from "../floor/dialogs";
import { registerTitleBarWidget } from "../floor/titleBarWidgets";
import { text } from "../i18n";
import { EditorDialog } from "./EditorDialog";
import { RunWidget } from "./RunWidget";
import { openEditor, reloadRunConfigs, runConfigs, startRunConfigs, toggleChooser } from "./store";
import "./runconfigs.css";

const haveThread = () => runConfigs.get().threadId !== null;

registerTitleBarWidget("run.widget", RunWidget);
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

startRunConfigs();

// The actions above are enabled by the thread: the menus and the toolbar draw them again when it changes.
let shownThread = runConfigs.get().threadId;
runConfigs.subscribe(() => {
  if (runConfigs.get().threadId === shownThread) return;
  shownThread = runConfigs.get().threadId;
  actionsChanged();
});
