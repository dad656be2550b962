// An agent's request to install a plugin, filed through the real tarnwick-mcp: the window queues its
// dialog with what the package brings, and declining it writes the outcome the agent reads.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { mcpClient } from "./fixtures.mjs";
import { openWindow, pageCall, serverForFile, startBrowser } from "./harness.mjs";
import { SCRIBE_JS, SCRIBE_MANIFEST, pluginFolder } from "./plugins-fixture.mjs";

const scratch = await mkdtemp(join(tmpdir(), "tarnwick-e2e-plugin-agents-"));
const scribe = pluginFolder(scratch, { id: "scribe", name: "Scribe", manifest: SCRIBE_MANIFEST, js: SCRIBE_JS });

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP = { timeout: 30_000 };

describe("agents' plugin requests", () => {
  let browser;
  let page;
  let mcp;

  before(async () => {
    browser = await startBrowser();
    ({ page } = await openWindow(browser.context, server.url));
    mcp = mcpClient(server, {});
    await mcp.start();
  });
  after(async () => {
    mcp?.stop();
    await browser?.stop();
    await server.stop?.();
    await rm(scratch, { recursive: true, force: true });
  });

  it("asks in a dialog and writes the rejection the agent reads", async () => {
    const filed = await mcp.call("plugin_install", { path: scribe });
    assert.equal(typeof filed.request, "string");
    const dialog = page.getByRole("dialog", { name: "Install plugin requested by an agent" });
    await dialog.getByText("Scribe 1.0.0").waitFor(STEP);
    await dialog.getByText(scribe).waitFor();
    await dialog.getByText("Contains code").waitFor();
    await dialog.getByText("Insert text into the active editor").waitFor();
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached", ...STEP });
    const answer = await mcp.call("plugin_request", { request: filed.request, wait_seconds: 30 });
    assert.equal(answer.state, "rejected");
    const listed = await pageCall(page)("plugin_list");
    assert.equal(
      listed.plugins.some((p) => p.id === "scribe"),
      false,
    );
  });
});
