// The areas whose menu items, tool windows and widgets the workbench shows: each registers them in the
// floor's registries when loaded here. A new area adds its line.
import "../applog/contributions";
import "../conversations/contributions";
import "../mcp/contributions";
import "../profiles/contributions";
import "../questions/contributions";
import "../sessions/contributions";
import "../settings/contributions";
import "../tasks/contributions";
import "../vcs/contributions";
