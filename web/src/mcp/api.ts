// The MCP switch's two commands.
import { invoke } from "../ipc";

type McpReasonCode = "notFound" | "spawnFailed" | "noAnswer" | "wrongAnswer";

export interface McpSwitchStatus {
  state: "off" | "active" | "unavailable";
  server?: string;
  reason?: { code: McpReasonCode; path: string; detail?: string | null };
}

export const mcpSetEnabled = (enabled: boolean) => invoke<McpSwitchStatus>("mcp_set_enabled", { enabled });
