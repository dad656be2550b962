// A thread with a 94-character name, made by New Thread in a project opened the README's way, with
// the Commit window beside its stage: at 1100 × 720 and at 800 × 600 with the window at 150 % the
// session tab cuts the name with an ellipsis and names it whole in its tooltip, its Restart Session
// and Stop Session stay whole and hit where a click lands, the session header keeps the name in view,
// and the terminal keeps at least five rows.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import {
  answerFolderPicker,
  newThreadOnProjectFolder,
  openWindow,
  reachable,
  serverForFile,
  startBrowser,
  until,
} from "./harness.mjs";
import { installQuietAgent, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;
const NAME = "Rates across every currency the ledger has ever settled in, kept apart per shop and per season";

describe("a thread whose name is longer than its stage", () => {
  let browser;
  let page;
  let work;
  const rail = () => page.getByRole("complementary", { name: "Threads" });
  const strip = () => page.getByRole("tablist", { name: NAME, exact: true });
  const sessionTab = () => strip().getByRole("tab").first();
  const zoomed = () => page.evaluate(() => document.documentElement.style.zoom || "1");

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-long-name-"));
    await installQuietAgent(server, work);
    const root = join(work, "shop");
    await makeProject(root, { id: "e2e-long-name", name: "Shop", externals: ["."], files: { "README.md": "shop\n" } });
    ({ page } = await openWindow(browser.context, server.url));
    await page.setViewportSize({ width: 1100, height: 720 });
    await answerFolderPicker(page, () => root);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await newThreadOnProjectFolder(page, NAME, { timeoutMs: STEP_MS });
    await rail().getByRole("row", { name: NAME }).click();
    await sessionTab().waitFor({ timeout: STEP_MS });
    // The Commit window beside the stage, as a person committing would have it.
    await page
      .getByRole("navigation", { name: "Right tool window bar" })
      .getByRole("button", { name: "Commit" })
      .click();
    await page.getByRole("textbox", { name: "Commit message" }).waitFor({ timeout: STEP_MS });
    await page.locator(".session-terminal:not([hidden]) .xterm-rows").waitFor({ timeout: STEP_MS });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  // What the stage shows of the name, its buttons and the terminal at the window's present size.
  const shown = async (what) => {
    assert.equal(NAME.length, 94);
    const tab = sessionTab();
    const label = tab.locator(".tk-tab-label");
    const cut = await label.evaluate((el) => ({
      cut: el.scrollWidth > el.clientWidth,
      ellipsis: getComputedStyle(el).textOverflow,
      tooltip: el.querySelector("[data-tooltip]")?.getAttribute("data-tooltip") ?? null,
    }));
    assert.deepEqual(cut, { cut: true, ellipsis: "ellipsis", tooltip: NAME }, `${what}: the tab's title`);
    const stripBox = await strip().boundingBox();
    for (const name of ["Restart Session", "Stop Session"]) {
      const button = tab.getByRole("button", { name, exact: true });
      assert.equal(await reachable(button), true, `${what}: ${name} under the pointer`);
      const box = await button.boundingBox();
      assert.ok(
        box.x >= stripBox.x - 0.5 && box.x + box.width <= stripBox.x + stripBox.width + 0.5,
        `${what}: ${name} at ${JSON.stringify(box)} inside the strip ${JSON.stringify(stripBox)}`,
      );
    }
    const name = page.locator(".session-bar .session-bar-name");
    const nameBox = await name.boundingBox();
    assert.ok(nameBox && nameBox.width >= 40, `${what}: the header's name ${JSON.stringify(nameBox)}`);
    const rows = await page.evaluate(() => {
      const host = document.querySelector(".session-terminal:not([hidden]) .session-terminal-host");
      if (!host) return 0;
      const bottom = host.getBoundingClientRect().bottom;
      return [...host.querySelectorAll(".xterm-rows > div")].filter((r) => {
        const box = r.getBoundingClientRect();
        return box.height > 0 && box.bottom <= bottom + 0.5;
      }).length;
    });
    assert.ok(rows >= 5, `${what}: ${rows} terminal rows shown`);
  };

  it("at 1100 × 720 cuts the session tab's name and keeps its buttons, the header's name and the terminal", async () => {
    await until(async () => (await zoomed()) === "1", "the window at 100 %", STEP_MS);
    await shown("1100 × 720");
  });

  it("at 800 × 600 and 150 % keeps them too", async () => {
    // The Commit window hidden again: the window as it opens.
    await page
      .getByRole("navigation", { name: "Right tool window bar" })
      .getByRole("button", { name: "Commit" })
      .click();
    await page.getByRole("textbox", { name: "Commit message" }).waitFor({ state: "hidden", timeout: STEP_MS });
    await page.setViewportSize({ width: 800, height: 600 });
    await page.evaluate(() =>
      window.__ipc.invoke("editor_settings_set", { scope: "global", key: "appearance.zoom", value: 150 }),
    );
    await until(async () => (await zoomed()) === "1.5", "the window at 150 %", STEP_MS, zoomed);
    await until(
      async () => {
        try {
          await shown("800 × 600 at 150 %");
          return true;
        } catch {
          return false;
        }
      },
      "the stage laid out again",
      STEP_MS,
    ).catch(() => {});
    await shown("800 × 600 at 150 %");
  });
});
