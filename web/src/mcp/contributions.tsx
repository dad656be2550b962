// What the MCP area puts in the workbench: Agents › Start/Stop MCP Server and the switch's indicator on
// the status bar.
import { menuItem, registerMenuItems } from "../floor/menus";
import { registerStatusItem } from "../floor/statusItems";
import { text } from "../i18n";
import { McpIndicator } from "./McpIndicator";
import { mcpSwitch, toggleMcpSwitch } from "./switch";

registerMenuItems({
  menu: "agents",
  slot: "mcp",
  order: 10,
  watch: [mcpSwitch],
  items: () => {
    const { status, pending } = mcpSwitch.get();
    return [
      menuItem(
        "agents.mcp",
        text(status.state === "active" ? "menu.agents.mcpStop" : "menu.agents.mcpStart"),
        () => toggleMcpSwitch(),
        {
          disabled: pending === true,
        },
      ),
    ];
  },
});
registerStatusItem({ id: "mcp", side: "right", priority: 20, render: () => <McpIndicator /> });
