// The UI language from the page: a pack dropped in the maker's folder is offered in the settings
// window, choosing it switches every open window, and a pack written while the program runs shows up.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { openWindow, serverForFile, startBrowser } from "./harness.mjs";

const { server, it } = await serverForFile({ fileTimeoutMs: 120_000 });

const WAIT = { timeout: 15_000 };

async function writePack(id, pack) {
  const folder = join(server.quorrel, "languages");
  await mkdir(folder, { recursive: true });
  await writeFile(join(folder, `${id}.json`), JSON.stringify(pack));
}

describe("UI language", () => {
  let browser;
  let main;
  let settings;
  before(async () => {
    await writePack("qx-QX", {
      name: "Quixotic",
      strings: { "language.title": "Zunge", "error.languageNotFound": "Kein Paket {0}" },
    });
    browser = await startBrowser();
    ({ page: main } = await openWindow(browser.context, server.url));
    ({ page: settings } = await openWindow(browser.context, `${server.url}&label=settings-main`));
    // The language section is on the View page.
    const pages = settings.getByRole("navigation", { name: "Settings pages" });
    await pages.getByRole("button", { name: "Expand tarnwick" }).click();
    await pages.getByRole("button", { name: "View", exact: true }).click();
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("choosing a pack in the settings window switches the other window too", async () => {
    const select = settings.locator("[data-language-select]");
    await settings.waitForSelector('[data-language-select] option[value="qx-QX"]', { state: "attached", ...WAIT });
    assert.equal(await settings.textContent("#tk-language-title"), "Language");
    assert.equal(await settings.locator('option[value="qx-QX"]').textContent(), "Quixotic");

    await select.selectOption("qx-QX");
    await settings.waitForFunction(
      () => document.querySelector("#tk-language-title")?.textContent === "Zunge",
      null,
      WAIT,
    );
    await main.waitForFunction(() => document.documentElement.lang === "qx-QX", null, WAIT);
    // The other window reads its texts from the pack, here through an error's text.
    const shown = await main.evaluate(() =>
      window.__ipc.errorText({ kind: "languageNotFound", message: "m", data: { 0: "zz" } }),
    );
    assert.equal(shown, "Kein Paket zz");
    assert.deepEqual(await main.evaluate(() => window.__ipc.invoke("language_get")), { id: "qx-QX" });

    // And back to English everywhere.
    await select.selectOption("en-US");
    await main.waitForFunction(() => document.documentElement.lang === "en-US", null, WAIT);
    await settings.waitForFunction(
      () => document.querySelector("#tk-language-title")?.textContent === "Language",
      null,
      WAIT,
    );
  });

  it("a pack written while running is offered after the folder changes, a broken one disabled", async () => {
    await writePack("qy-QY", { name: "Quirky", strings: {} });
    await settings.waitForSelector('[data-language-select] option[value="qy-QY"]', { state: "attached", ...WAIT });
    const folder = join(server.quorrel, "languages");
    await writeFile(join(folder, "qz-QZ.json"), "{ not json");
    const broken = settings.locator('option[value="qz-QZ"]');
    await broken.waitFor({ state: "attached", ...WAIT });
    assert.equal(await broken.isDisabled(), true);
    assert.match(await broken.textContent(), /^qz-QZ — cannot be read: /);
  });
});
