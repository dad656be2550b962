// Texts of the MCP switch: its status-bar indicator and its failures.
export default (): Record<string, string> => ({
  "mcp.indicator": "MCP",
  "mcp.status.active":
    "MCP server active: new agent sessions get it registered. Sessions already open are not affected. {server}",
  "mcp.status.unavailable.notFound": "MCP server not available (notFound): there is no server at {path}",
  "mcp.status.unavailable.spawnFailed": "MCP server not available (spawnFailed): {path} could not be started",
  "mcp.status.unavailable.noAnswer": "MCP server not available (noAnswer): {path} did not answer in time",
  "mcp.status.unavailable.wrongAnswer": "MCP server not available (wrongAnswer): {path} did not answer as tarnwick",
  "mcp.status.detail": "{text} — {detail}",
  "mcp.startFailed": "The MCP server could not be started",
  "mcp.stopFailed": "The MCP server could not be stopped",
});
