// Go to File and Go to Symbol in the workbench: their dialogs and the two actions.
import { registerAction } from "../floor/actions";
import { registerDialog } from "../floor/dialogs";
import { activeThreadId } from "../editor/area";
import { text } from "../i18n";
import { goToDialog, GoToFileDialog, GoToSymbolDialog } from "./GoToDialog";

registerDialog({ id: "goto.file", order: 52, View: GoToFileDialog });
registerDialog({ id: "goto.symbol", order: 53, View: GoToSymbolDialog });

const hasThread = () => activeThreadId() !== null;

registerAction([
  {
    id: "GotoFile",
    get title() {
      return text("editor.action.goToFile");
    },
    chord: "Ctrl+Shift+N",
    enabled: hasThread,
    run: () => goToDialog.set("file"),
  },
  {
    id: "GotoSymbol",
    get title() {
      return text("keymap.action.GotoSymbol");
    },
    chord: "Ctrl+Alt+Shift+N",
    enabled: hasThread,
    run: () => goToDialog.set("symbol"),
  },
]);
