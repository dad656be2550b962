// tarnwick-mcp: the MCP server that coding agents start, speaking JSON-RPC over its standard
// streams. It takes no arguments and never connects to the workbench.
#include "mcp/server.h"

int main() { return tarnwick::mcp::run_server(); }
