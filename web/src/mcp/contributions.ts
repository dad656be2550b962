// What the MCP area puts in the workbench: Agents › Start/Stop MCP Server.
import { menuItem, registerMenuItems } from "../floor/menus";
import { text } from "../i18n";
import { mcpSwitch, toggleMcpSwitch } from "./switch";

registerMenuItems({
  menu: "agents",
  slot: "mcp",
  order: 10,
  watch: [mcpSwitch],
  items: () => {
    const { status, pending } = mcpSwitch.get();
    return [
      menuItem("agents.mcp", text(status.state === "active" ? "menu.agents.mcpStop" : "menu.agents.mcpStart"), () => toggleMcpSwitch(), {
        disabled: pending === true,
      }),
    ];
  },
});
