// The areas whose menu items, menus, tool windows and status-bar items the workbench shows: each registers them in the
// floor's registries when loaded here. A new area adds its line.
import "../applog/contributions";
import "../conversations/contributions";
import "../developments/contributions";
import "../editor/contributions";
import "../engineruns/contributions";
import "../governance/contributions";
import "../goto/contributions";
import "../initiatives/contributions";
import "../keymap/contributions";
import "../machine/contributions";
import "../mcp/contributions";
import "../profiles/contributions";
import "../projects/contributions";
import "../projecttree/contributions";
import "../questions/contributions";
import "../runconfigs/contributions";
import "../sessions/contributions";
import "../settings/contributions";
import "./settingsPages";
import "../shell/contributions";
import "../tasks/contributions";
import "../terminal/contributions";
import "../threads/contributions";
import "../toolwindows/contributions";
import "../vcs/contributions";
import "../windows/contributions";
