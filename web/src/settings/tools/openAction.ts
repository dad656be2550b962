// The action that opens the language servers' page. Every workbench window registers it at start
// (the pages themselves come with its settings dialog), and a settings window with its pages, so its
// keymap page lists it; once a page.
import { registerAction } from "../../floor/actions";
import { showFailure } from "../../floor/notifications";
import { text } from "../../i18n";
import { openSettings } from "../open";

export const EDITOR_TOOLS_PAGE = "languages.servers";

let registered = false;

export function registerOpenEditorTools(): void {
  if (registered) return;
  registered = true;
  registerAction({
    id: "OpenEditorTools",
    get title() {
      return text("tools.action.open");
    },
    run: () => void openSettings(EDITOR_TOOLS_PAGE).catch(showFailure),
  });
}
