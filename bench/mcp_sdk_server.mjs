// The official SDK's minimal stdio server, the reference of bench/mcp_list_tasks.py: one tool,
// list_tasks, answering the newest 50 tasks of the list it read once at its start, in the shape
// tarnwick-mcp answers. What a call costs here is the SDK's own round trip.
//
//   node bench/mcp_sdk_server.mjs <app.jsonl>
import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
// The SDK that tests/interop installs (scripts/deps).
const sdk = (path) =>
  import(
    pathToFileURL(
      join(
        root,
        "tests/interop/node_modules/@modelcontextprotocol/sdk/dist/esm",
        path,
      ),
    ).href
  );
const { McpServer } = await sdk("server/mcp.js");
const { StdioServerTransport } = await sdk("server/stdio.js");

const added = [];
for (const line of readFileSync(process.argv[2], "utf8").split("\n")) {
  if (!line) continue;
  const entry = JSON.parse(line);
  if (entry.op === "add")
    added.push({
      id: added.length + 1,
      title: entry.text,
      state: "pending",
      by: entry.by,
      has_description: false,
    });
}
const newest = added.slice(-50).reverse();

const server = new McpServer({ name: "sdk-minimal", version: "0" });
server.registerTool(
  "list_tasks",
  { description: "The newest tasks." },
  async () => {
    const answer = {
      ok: true,
      tasks: newest,
      total: added.length,
      truncated: added.length > 50,
    };
    return {
      content: [{ type: "text", text: JSON.stringify(answer) }],
      structuredContent: answer,
    };
  },
);
await server.connect(new StdioServerTransport());
