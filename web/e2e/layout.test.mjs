// The layout a project window saves is what the next run of the program hands back.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { openWindow, requireProgramAndBrowser, startBrowser, startServer, stopEverythingAfter } from "./harness.mjs";

const TEST_TIMEOUT_MS = 90_000;
const FILE_TIMEOUT_MS = 10 * 60_000;

requireProgramAndBrowser();
stopEverythingAfter(FILE_TIMEOUT_MS, null);

describe("layout across a restart", { timeout: FILE_TIMEOUT_MS }, () => {
  let browser;
  let folders;
  let work;
  const servers = [];
  before(
    async () => {
      browser = await startBrowser();
      folders = {
        home: await mkdtemp(join(tmpdir(), "tarnwick-e2e-home-")),
        quorrel: await mkdtemp(join(tmpdir(), "tarnwick-e2e-quorrel-")),
      };
      work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-layout-"));
    },
    { timeout: TEST_TIMEOUT_MS },
  );
  after(
    async () => {
      await browser?.stop();
      for (const server of servers) await server.stop?.();
      for (const folder of [folders?.home, folders?.quorrel, work]) {
        if (folder) await rm(folder, { recursive: true, force: true });
      }
    },
    { timeout: TEST_TIMEOUT_MS },
  );

  test(
    "a project window saves its layout and gets it back from ui_state_load after a restart",
    { timeout: TEST_TIMEOUT_MS },
    async () => {
      const layout = {
        panelSizes: { rail: 312, railCollapsed: true },
        view: { theme: "dark" },
        projectTree: { expanded: { "e2e-alpha": ["src", "src/lib"] } },
      };
      // Each window saves what it shows a while after it changed, and on a busy machine that can come
      // after the record this test saves for it; a window that took the saved theme from the other
      // one saves it too. The windows' own saves are answered here and not kept, so the record the
      // program keeps is the test's.
      await browser.context.route("**/__ipc/invoke", async (route) => {
        const body = route.request().postDataJSON();
        if (body?.cmd === "ui_state_save" && JSON.stringify(body.args?.state) !== JSON.stringify(layout))
          await route.fulfill({ status: 200, contentType: "application/json", body: "null" });
        else await route.fallback();
      });
      const first = await startServer(folders);
      servers.push(first);
      const { page: main } = await openWindow(browser.context, first.url);

      // main shows a project, so window_new records project-1; the page connecting as project-1 is it.
      const root = join(work, "alpha");
      await mkdir(join(root, ".tarnwick"), { recursive: true });
      await writeFile(join(root, ".tarnwick", "project.json"), JSON.stringify({ id: "e2e-alpha", name: "Alpha" }));
      await main.evaluate((r) => window.__ipc.invoke("window_open_project", { root: r, newWindow: false }), root);
      assert.equal(await main.evaluate(() => window.__ipc.invoke("window_new")), null);
      const { page: second } = await openWindow(browser.context, `${first.url}&label=project-1&window=opened`);
      assert.equal((await second.evaluate(() => window.__ipc.invoke("window_context"))).label, "project-1");

      await second.evaluate((state) => window.__ipc.invoke("ui_state_save", { state }), layout);
      await second.close();
      await main.close();
      await first.stop();

      const again = await startServer(folders);
      servers.push(again);
      const { page } = await openWindow(browser.context, again.url);
      const loaded = await page.evaluate(() => window.__ipc.invoke("ui_state_load"));
      assert.deepEqual(loaded.panelSizes, layout.panelSizes);
      assert.equal(loaded.view?.theme, "dark");
      assert.deepEqual(loaded.projectTree?.expanded, layout.projectTree.expanded);
      await page.close();
    },
  );
});
