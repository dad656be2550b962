// The MCP switch in a real browser against the real program and the real tarnwick-mcp beside it: the
// Agents menu starts the server, the status bar's "MCP" item says so, the choice is saved with the
// window's UI state and restored in the next window, and the menu stops it again.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { makeProject, openProjectWithThreadByCommand } from "./fixtures.mjs";
import { browserForSuite, openWindow, serverForFile, until } from "./harness.mjs";

const TEST_TIMEOUT_MS = 120_000;
const FILE_TIMEOUT_MS = 6 * 60_000;

const { server, it } = await serverForFile({ testTimeoutMs: TEST_TIMEOUT_MS, fileTimeoutMs: FILE_TIMEOUT_MS });

describe("the MCP switch", { timeout: FILE_TIMEOUT_MS }, () => {
  const browser = browserForSuite(server, { timeoutMs: TEST_TIMEOUT_MS });
  let page;
  let work;

  const call = (cmd, args = {}) =>
    page.evaluate(
      ([cmd, args]) =>
        window.__ipc.invoke(cmd, args).then(
          (value) => ({ ok: true, value }),
          (error) => ({ ok: false, error: typeof error === "string" ? error : (error?.message ?? String(error)) }),
        ),
      [cmd, args],
    );
  const indicator = () => page.locator(".frame-statusbar [data-mcp-state]");
  const openAgentsMenu = async () => {
    await page.locator("[id^=menu-trigger-]", { hasText: "Agents" }).click();
  };
  const savedChoice = async () => {
    const loaded = await call("ui_state_load");
    assert.ok(loaded.ok, JSON.stringify(loaded));
    return loaded.value?.mcp ?? null;
  };

  // A window with a project and a thread, so that it shows the menu bar.
  before(
    async () => {
      if (server.skip) return;
      ({ page } = await openWindow(browser.context, server.url));
      work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-mcp-"));
      const [app] = await makeProject(work, { id: "mcp-project", name: "Mcp", repos: ["app"] });
      await openProjectWithThreadByCommand(call, { root: work, projectId: "mcp-project", name: "Mcp work", repo: app });
      await page.close();
      ({ page } = await openWindow(browser.context, server.url));
      await page.locator("#menu-trigger-0").waitFor();
    },
    { timeout: TEST_TIMEOUT_MS },
  );
  after(async () => {
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("starts from the menu, shows in the status bar, survives a new window and stops again", async () => {
    await indicator().waitFor();
    assert.equal(await indicator().getAttribute("data-mcp-state"), "off");
    assert.equal(await indicator().getAttribute("data-tooltip"), null);

    await openAgentsMenu();
    await page.getByRole("menuitem", { name: "Start MCP Server" }).click();
    await page.locator(".frame-statusbar [data-mcp-state=active]").waitFor();
    const tip = await indicator().getAttribute("aria-label");
    assert.match(
      tip,
      /^MCP server active: new agent sessions get it registered\. Sessions already open are not affected\. .*tarnwick-mcp/,
    );
    assert.equal(await indicator().getAttribute("data-tooltip"), tip);
    await until(async () => JSON.stringify(await savedChoice()) === '{"enabled":true}', "the saved choice");

    // A new window restores the choice on its own.
    await page.close();
    ({ page } = await openWindow(browser.context, server.url));
    await page.locator(".frame-statusbar [data-mcp-state=active]").waitFor();

    await openAgentsMenu();
    await page.getByRole("menuitem", { name: "Stop MCP Server" }).click();
    await page.locator(".frame-statusbar [data-mcp-state=off]").waitFor();
    await until(async () => (await savedChoice()) === null, "the choice removed");
    const status = await call("mcp_status");
    assert.equal(status.value?.state, "off", JSON.stringify(status));
    await openAgentsMenu();
    await page.getByRole("menuitem", { name: "Start MCP Server" }).waitFor();
    await page.keyboard.press("Escape");
  });
});
