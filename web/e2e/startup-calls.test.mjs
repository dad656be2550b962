// The window's start: every command the page calls before its welcome screen is usable is sent once
// (the same command with the same arguments never twice), counted from the requests the page makes.
import assert from "node:assert/strict";
import { after, before, describe } from "node:test";
import { serverForFile, startBrowser } from "./harness.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 60_000 });

describe("the window's start", () => {
  let browser;
  before(async () => {
    browser = await startBrowser();
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("sends no command twice before the welcome screen is usable", async () => {
    const page = await browser.context.newPage();
    const calls = [];
    page.on("request", (request) => {
      if (!request.url().includes("/__ipc/invoke")) return;
      const body = request.postDataJSON();
      calls.push(`${body?.cmd} ${JSON.stringify(body?.args ?? {})}`);
    });
    await page.goto(server.url);
    // Usable: the welcome screen's project list takes the keyboard.
    await page.getByRole("region", { name: "Projects" }).waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: "Open" }).first().waitFor({ timeout: 30_000 });
    const seen = new Map();
    for (const call of calls) seen.set(call, (seen.get(call) ?? 0) + 1);
    const twice = [...seen].filter(([, n]) => n > 1).map(([call, n]) => `${n}× ${call}`);
    assert.ok(calls.length > 0, "the page called nothing while it started");
    assert.deepEqual(twice, [], `sent more than once during start:\n${twice.join("\n")}`);
  });
});
