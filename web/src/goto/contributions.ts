// Go to File, Recent Files and Go to Symbol in the workbench: their dialogs and actions.
import { registerAction } from "../floor/actions";
import { registerDialog } from "../floor/dialogs";
import { activeThreadId, fileSearchScope } from "../editor/area";
import { text } from "../i18n";
import { GoToFileDialog, GoToSymbolDialog, openGoTo } from "./GoToDialog";
import { RecentFilesDialog, recentFilesOpen } from "./RecentFilesDialog";

registerDialog({ id: "goto.file", order: 52, View: GoToFileDialog });
registerDialog({ id: "goto.symbol", order: 53, View: GoToSymbolDialog });
registerDialog({ id: "goto.recentFiles", order: 54, View: RecentFilesDialog });

const hasThread = () => activeThreadId() !== null;
// Go to File also searches the project's own folder through a thread that works on it.
const canSearchFiles = () => fileSearchScope() !== null;

registerAction([
  {
    id: "GotoFile",
    get title() {
      return text("editor.action.goToFile");
    },
    chord: "Ctrl+Shift+N",
    menu: "view",
    enabled: canSearchFiles,
    run: () => openGoTo("file"),
  },
  {
    id: "RecentFiles",
    get title() {
      return text("keymap.action.RecentFiles");
    },
    chord: "Ctrl+E",
    enabled: hasThread,
    run: () => recentFilesOpen.set(true),
  },
  {
    id: "GotoSymbol",
    get title() {
      return text("keymap.action.GotoSymbol");
    },
    chord: "Ctrl+Alt+Shift+N",
    enabled: hasThread,
    run: () => openGoTo("symbol"),
  },
]);
