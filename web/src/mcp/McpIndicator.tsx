// The status bar's "MCP" item: the switch's state, with a warning icon when the server is not there.
import { Icon } from "../components";
import { text } from "../i18n";
import { useStore } from "../state";
import { mcpIndicatorTip, mcpSwitch } from "./switch";

export function McpIndicator() {
  const { status } = useStore(mcpSwitch);
  const tip = mcpIndicatorTip(status);
  return (
    <span
      className="frame-status-item frame-mcp"
      data-mcp-state={status.state}
      role="status"
      aria-label={tip ?? text("mcp.indicator")}
      data-tooltip={tip ?? undefined}
    >
      {status.state === "unavailable" && <Icon name="warn" small />}
      {text("mcp.indicator")}
    </span>
  );
}
