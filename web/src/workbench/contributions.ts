// The areas whose menu items, menus, tool windows and status-bar items the workbench shows: each registers them in the
// floor's registries when loaded here. A new area adds its line.
// First the whole text catalog: the page's first script holds only the first screen's texts.
import "../i18n/whole";
import "../applog/contributions";
import "../conversations/contributions";
import "../developments/contributions";
import "../editor/contributions";
import "../runs/contributions";
import "../governance/contributions";
import "../goto/contributions";
import "../keymap/contributions";
import "../machine/contributions";
import "../mcp/contributions";
import "../mobile/contributions";
import "../plugins/contributions";
import "./pluginEditor";
import "../profiles/contributions";
import "../projects/contributions";
import "../projecttree/contributions";
import "../questions/contributions";
import "../runconfig/contributions";
import "../sessions/contributions";
import "../settings/contributions";
import { setSettingsPagesLoader } from "../floor/settingsPages";
import "./stageFiles";
import "../shell/contributions";
import "../stellwort/contributions";
import "../tasks/contributions";
import "../term/contributions";
import "../threads/contributions";
import "../toolwindows/contributions";
import "../vcs/contributions";
import "../windows/contributions";

// The settings pages come with the settings dialog of this window, the first time it opens.
setSettingsPagesLoader(() => import("./settingsPages"));
