// Where windows are browser tabs, a folder picker asked for in the settings tab is drawn in that tab,
// not in the tab of the window the settings belong to, and what is chosen there lands in the field.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { editorWindow } from "./editor-fixture.mjs";
import { expandSettingsNode, openSettingsWindow, serverForFile, until } from "./harness.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP = { timeout: 30_000 };

describe("a settings tab's folder picker", () => {
  let browser;
  let main;
  let work;

  before(async () => {
    ({
      browser,
      page: main,
      work,
    } = await editorWindow(server, {
      id: "e2e-settings-folder-picker",
      files: { "notes.txt": "notes\n" },
      timeoutMs: STEP.timeout,
    }));
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("opens in the settings tab and fills in the chosen folder", async () => {
    const projects = join(work, "projects");
    await mkdir(projects, { recursive: true });
    const settings = await openSettingsWindow(browser.context, main, server);
    await expandSettingsNode(settings.getByRole("navigation", { name: "Settings pages" }), "Appearance & Behavior");
    await settings.locator('[data-page-id="general"]').click();
    const page = settings.locator('.tk-set-page[data-page="general"]');
    await page.getByRole("button", { name: "Browse…" }).click();
    const picker = settings.getByRole("dialog", { name: "Choose the Default Project Folder" });
    await picker.waitFor(STEP);
    assert.equal(await main.getByRole("dialog", { name: "Choose the Default Project Folder" }).count(), 0);
    await picker.getByLabel("Folder", { exact: true }).fill(projects);
    await picker.getByRole("button", { name: "Go" }).click();
    await picker.getByText("Nothing here.").waitFor(STEP);
    await picker.getByRole("button", { name: "Choose" }).click();
    await picker.waitFor({ state: "detached", ...STEP });
    // The choice reaches the field once the picker's answer is handled, after the picker has gone.
    const field = page.getByRole("textbox", { name: "Default project folder" });
    await until(async () => (await field.inputValue()) === projects, "the chosen folder in the field", STEP.timeout);
    assert.equal(await field.inputValue(), projects);
  });
});
