// A recent project inside the home folder is listed from "~" on the welcome screen, the very first
// time its row is drawn: the Projects page waits for the home folder as well as the recent list.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { serverCall, serverForFile, startBrowser, until } from "./harness.mjs";

const { server, it } = await serverForFile();
const call = serverCall(server);

describe("the welcome screen under the home folder", () => {
  let browser;
  before(async () => {
    browser = await startBrowser();
    const root = join(server.home, "code", "near");
    await mkdir(join(root, ".tarnwick"), { recursive: true });
    await writeFile(join(root, ".tarnwick", "project.json"), JSON.stringify({ id: "near", name: "near" }));
    await call("window_open_project", { root, newWindow: false, replace: true, confirmLive: true });
    for (const project of await call("projects_list"))
      await call("project_close", { id: project.id, confirmLive: true });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("draws the row's path from ~ at once, and finds the row by that path", async () => {
    const page = await browser.context.newPage();
    // Every path text the rows ever showed, from the page's first mutation on.
    await page.addInitScript(() => {
      window.__pathsShown = [];
      new MutationObserver(() => {
        for (const path of document.querySelectorAll(".welcome-row-path")) {
          const shown = path.textContent;
          if (window.__pathsShown.at(-1) !== shown) window.__pathsShown.push(shown);
        }
      }).observe(document, { childList: true, subtree: true, characterData: true });
    });
    await page.goto(server.url);
    const row = page.locator(".welcome-row", { hasText: "near" });
    await row.waitFor();
    assert.deepEqual(await page.evaluate(() => window.__pathsShown), ["~/code/near"]);

    await page.getByRole("searchbox").fill("~/code");
    await until(
      async () => (await page.locator(".welcome-row-path").allTextContents()).join() === "~/code/near",
      "the row found by its path from ~",
    );
    await page.close();
  });
});
