// A window whose settings window cannot be made shows the settings as a dialog of its own: the dialog
// and its pages come with the first opening (a window that never shows them does not hold their
// script), and the page tree and the pages' bodies are there the first time.
import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { after, before, describe } from "node:test";
import { editorWindow } from "./editor-fixture.mjs";
import { expandSettingsNode, serverForFile } from "./harness.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP = { timeout: 30_000 };

describe("the settings dialog of a window", () => {
  let browser;
  let main;
  let work;

  before(async () => {
    ({
      browser,
      page: main,
      work,
    } = await editorWindow(server, {
      id: "e2e-settings-window-dialog",
      files: { "notes.txt": "notes\n" },
      timeoutMs: STEP.timeout,
    }));
    // No settings window can be made: the window falls back to its own dialog.
    await main.route("**/__ipc/invoke", async (route) => {
      if (route.request().postDataJSON()?.cmd !== "window_open_settings") return route.fallback();
      await route.fulfill({
        status: 400,
        contentType: "application/json",
        body: JSON.stringify({ error: "no settings window here" }),
      });
    });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("opens the Editor Tools page by its action before the pages ever came", async () => {
    // The action is the window's from its start; the pages come with the dialog it opens.
    assert.ok((await main.evaluate(() => window.__tarnwickKeys.actions())).includes("OpenEditorTools"));
    assert.equal(await main.evaluate(() => window.__tarnwickKeys.run("OpenEditorTools", "manual")), true);
    const dialog = main.getByRole("dialog", { name: /Settings/ });
    await dialog.locator('.tk-set-page[data-page="languages.servers"]').waitFor(STEP);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached", ...STEP });
  });

  it("opens with its pages the first time, and again after it was closed", async () => {
    const dialog = main.getByRole("dialog", { name: /Settings/ });
    for (let round = 0; round < 2; round++) {
      await main.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^View$/ }).click();
      await main.getByRole("menuitem", { name: "Settings…" }).click();
      await dialog.waitFor(STEP);
      const nav = dialog.getByRole("navigation", { name: "Settings pages" });
      await expandSettingsNode(nav, "Appearance & Behavior", STEP.timeout);
      await nav.locator('[data-page-id="general"]').click();
      const general = dialog.locator('.tk-set-page[data-page="general"]');
      await general.getByRole("textbox", { name: "Default project folder" }).waitFor(STEP);
      // A page another area contributes is in the tree too: the terminal's.
      await expandSettingsNode(nav, "Tools", STEP.timeout);
      await nav.locator('[data-page-id="tools.terminal"]').click();
      await dialog.locator('.tk-set-page[data-page="tools.terminal"]').waitFor(STEP);
      await dialog.getByRole("button", { name: "Cancel" }).click();
      await dialog.waitFor({ state: "detached", ...STEP });
    }
    assert.equal(await dialog.count(), 0);
  });
});
