// The frame's dialogs and the later part of its start come apart from the welcome screen's code: none
// of their files is asked for before the welcome screen is usable, and a dialog opened while its code
// is still on the way opens once it is in, with the focus in it and given back where it was.
import assert from "node:assert/strict";
import { after, before, describe } from "node:test";
import { serverForFile, startBrowser, until } from "./harness.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 60_000 });

// The chunks a welcome screen does not draw, by the name the build gives each.
const DEFERRED = /\/assets\/(FrameDialogView|ProjectDialogs|later)-[^/]+\.js$/;

const welcomeUsable = (page) =>
  page
    .getByRole("region", { name: "Projects" })
    .getByRole("button", { name: "Open" })
    .first()
    .waitFor({ timeout: 30_000 });

describe("the welcome screen's deferred code", () => {
  let browser;
  before(async () => {
    browser = await startBrowser();
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("asks for none of the dialogs' files before the welcome screen is usable", async () => {
    const page = await browser.context.newPage();
    const asked = [];
    page.on("request", (request) => {
      if (DEFERRED.test(new URL(request.url()).pathname)) asked.push(request.url());
    });
    // The moment the Open button came, in the page, and the deferred files asked for by then.
    await page.addInitScript(() => {
      const seen = new MutationObserver(() => {
        const open = [...document.querySelectorAll('section.welcome-main[aria-label="Projects"] button')].some(
          (b) => b.textContent.trim() === "Open",
        );
        if (!open) return;
        window.__askedAtUsable = performance
          .getEntriesByType("resource")
          .map((entry) => new URL(entry.name).pathname)
          .filter((path) => /\/assets\/(FrameDialogView|ProjectDialogs|later)-/.test(path));
        seen.disconnect();
      });
      seen.observe(document, { childList: true, subtree: true });
    });
    await page.goto(server.url);
    await welcomeUsable(page);
    await page.waitForFunction(() => window.__askedAtUsable !== undefined);
    assert.deepEqual(await page.evaluate(() => window.__askedAtUsable), []);
    // They do come once the welcome screen is out, so a first open seldom waits.
    await page.locator("[data-areas]").waitFor({ timeout: 30_000 });
    await page.waitForFunction(
      () =>
        performance
          .getEntriesByType("resource")
          .some((entry) => /\/assets\/FrameDialogView-/.test(new URL(entry.name).pathname)),
      null,
      { timeout: 30_000 },
    );
    assert.ok(asked.length > 0, "the dialogs' code was never fetched");
    await page.close();
  });

  it("opens the About dialog whose code was still coming, focus in it and back on Manage", async () => {
    const page = await browser.context.newPage();
    // The dialogs' code held until the dialog has been asked for.
    let release;
    const released = new Promise((resolve) => (release = resolve));
    let held = 0;
    await page.route(/\/assets\/FrameDialogView-[^/]+\.js/, async (route) => {
      held++;
      await released;
      await route.continue();
    });
    await page.goto(server.url);
    await welcomeUsable(page);
    const manage = page.getByRole("button", { name: "Manage" });
    await manage.focus();
    await page.keyboard.press("Enter");
    await page.getByRole("menuitem", { name: "About Tarnwick" }).click();
    const dialog = page.getByRole("dialog", { name: "About Tarnwick" });
    await until(() => held > 0, "the dialogs' code asked for");
    assert.equal(await dialog.count(), 0, "the dialog was drawn without its code");
    release();
    await dialog.waitFor({ timeout: 30_000 });
    await page.waitForFunction(() => document.querySelector('[role="dialog"]')?.contains(document.activeElement));
    await dialog.getByRole("button", { name: "Close" }).last().click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(
      await page.evaluate(() => document.activeElement?.getAttribute("aria-label")),
      "Manage",
      "the focus did not go back to Manage",
    );
    await page.close();
  });
});
