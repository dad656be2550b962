// The notices a person meets pop up as balloons above the status bar as the Notifications settings
// say: a failing Reformat Code (a system message) and a run whose before-launch task fails (Run and
// Debug), raised by keys in the editor, which keeps the focus; the settings changed by clicks on the
// Notifications page of the settings window.
import assert from "node:assert/strict";
import { rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { PATH_WITHOUT_NPM_TOOLS, openSettingsWindow, pageCall, serverForFile } from "./harness.mjs";
import {
  activeThreadStored,
  applySettings,
  editorWindow,
  goToFile,
  saveRunConfigs,
  shellRunConfig,
  until,
} from "./editor-fixture.mjs";

// No TypeScript server on the path: the external formatter is the one asked.
const { server, it } = await serverForFile({ testTimeoutMs: 180_000, env: { PATH: PATH_WITHOUT_NPM_TOOLS } });
const STEP_MS = 30_000;
const WAIT = { timeout: STEP_MS };

const FORMAT_FAILED = "prettier could not format this file, so it was left as it is.";
const PRETTIER_WORDS = "[error] app.ts: SyntaxError: Unexpected token (1:9)";
const RUN_FAILED = "'main' was not started";
const FAILING_PRETTIER = `process.stderr.write(${JSON.stringify(`${PRETTIER_WORDS}\n`)});\nprocess.exit(2);\n`;

describe("notification balloons and their settings", () => {
  let browser;
  let page;
  let settings;
  let work;
  let tree;

  const editor = () => page.getByRole("textbox", { name: /^Editor for .*\/app\.ts$/ });
  const balloons = () => page.locator(".tk-balloons");
  const balloon = (title) => balloons().getByRole("alert", { name: title });
  const noticesButton = () => page.locator("[data-tool-window-button=notifications]");
  const badge = () => noticesButton().locator(".tw-badge");
  const notices = () => page.getByRole("region", { name: "Notifications" });
  const editorHasFocus = () => page.evaluate(() => document.activeElement?.closest(".cm-editor") != null);
  // The short tones Web Audio has started in the window.
  const beeps = () => page.evaluate(() => window.__beeps ?? 0);

  // Reformat Code in the editor, which the failing prettier refuses.
  const reformat = () => page.keyboard.press("Control+Alt+l");
  const runMain = () => page.keyboard.press("Shift+F10");

  async function clearNotices() {
    for (const close of await balloons().getByRole("button", { name: "Dismiss" }).all()) await close.click();
    if ((await badge().count()) === 0) return;
    if ((await noticesButton().getAttribute("aria-pressed")) !== "true") await noticesButton().click();
    await notices().getByRole("button", { name: "Clear All" }).click();
    await noticesButton().click();
    await badge().waitFor({ state: "detached", ...WAIT });
    await editor().click();
  }

  // Raises the failure until the window follows the settings just applied, as `followed` (run once
  // the notice is in) tells: the settings window's writes reach this window a moment later.
  async function raiseUntil(followed, what) {
    await until(
      async () => {
        await clearNotices();
        await reformat();
        // A refusal that is not in by then is asked again: a notice of an earlier round may come
        // after the list was cleared, and a key pressed as the settings land may find no editor.
        const shown = await balloon(FORMAT_FAILED)
          .or(badge())
          .first()
          .waitFor({ timeout: 10_000 })
          .then(() => true)
          .catch(() => false);
        return shown && followed();
      },
      what,
      STEP_MS * 3,
    );
  }

  const nav = () => settings.getByRole("navigation", { name: "Settings pages" });
  const row = (group) => ({
    popup: settings.getByLabel(`${group} popup type`),
    logged: settings.getByRole("checkbox", { name: `Show ${group} in tool window` }),
  });

  before(async () => {
    let threadId;
    ({ browser, page, work, tree, threadId } = await editorWindow(server, {
      id: "e2e-notification-balloons",
      files: { "web/app.ts": "const   x = 1\n" },
      timeoutMs: STEP_MS,
    }));
    const call = pageCall(page);
    await call("editor_settings_set", { threadId: null, scope: "global", key: "files.autoSave", value: false });
    const prettier = join(work, "failing-prettier.js");
    await writeFile(prettier, FAILING_PRETTIER);
    await call("editor_settings_set", {
      threadId: null,
      scope: "global",
      key: "languages.prettier",
      value: { path: prettier, runOnSave: false },
    });
    // A run whose before-launch task names a configuration that is not there.
    await saveRunConfigs(page, threadId, tree, [
      shellRunConfig("main", tree, "true", { beforeLaunch: [{ kind: "run", target: "gone" }] }),
    ]);
    await page.locator(".run-widget-chooser").click();
    const chooser = page.getByRole("dialog", { name: "Run Configurations" });
    await chooser.getByRole("option", { name: /^main/ }).click();
    await until(async () => (await page.locator(".run-widget-chooser").textContent()) === "main", "main chosen");
    await page.evaluate(() => {
      const start = OscillatorNode.prototype.start;
      OscillatorNode.prototype.start = function (...args) {
        window.__beeps = (window.__beeps ?? 0) + 1;
        return start.apply(this, args);
      };
    });
    await goToFile(page, "web/app.ts", { timeoutMs: STEP_MS });
    await editor().waitFor(WAIT);
    await editor().click();

    await activeThreadStored(server, "e2e-notification-balloons", threadId);
    settings = await openSettingsWindow(browser.context, page);
    await settings.locator(".tk-set-window-body").waitFor(WAIT);
    const opener = nav().getByRole("button", { name: "Expand Appearance & Behavior" });
    if (await opener.count()) await opener.click();
    await nav().getByRole("button", { name: "Notifications", exact: true }).click();
    await settings.locator(".tk-set-breadcrumb", { hasText: "Notifications" }).waitFor(WAIT);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("pops up a failure with its texts and close button, keeps the focus in the editor, and goes by itself", async () => {
    await reformat();
    const shown = balloon(FORMAT_FAILED);
    await shown.getByText(PRETTIER_WORDS).waitFor(WAIT);
    assert.equal(await editorHasFocus(), true);
    // The notice is in the Notifications window too; no sound unless asked for.
    await badge().filter({ hasText: /^1$/ }).waitFor(WAIT);
    assert.equal(await beeps(), 0);
    // Typing goes on in the editor while it shows.
    await page.keyboard.press("Control+End");
    await page.keyboard.type("//");
    await until(async () => (await editor().textContent()).includes("1//"), "the typed text in the editor");
    await shown.waitFor({ state: "detached", timeout: 60_000 });

    // Closed with the mouse, the focus stays where the user types.
    await reformat();
    await balloon(FORMAT_FAILED).getByRole("button", { name: "Dismiss" }).click();
    await balloon(FORMAT_FAILED).waitFor({ state: "detached", ...WAIT });
    assert.equal(await editorHasFocus(), true);
    // It stays in the Notifications window.
    await noticesButton().click();
    await notices().getByText(FORMAT_FAILED).waitFor(WAIT);
    await noticesButton().click();
    await editor().click();
  });

  it("a sticky balloon with sound stays while another group's balloon goes; Escape in it gives the focus back", async () => {
    await row("System Messages").popup.selectOption({ label: "Sticky balloon" });
    await settings.getByRole("checkbox", { name: "Play sound" }).check();
    await applySettings(settings);
    // The sound says this window has the new settings.
    await raiseUntil(async () => (await beeps()) > 0, "a balloon with its sound");
    const sticky = balloon(FORMAT_FAILED);
    await sticky.waitFor(WAIT);
    // A Run and Debug balloon, raised after it, goes by itself; the sticky one stays.
    const before = await beeps();
    await runMain();
    const run = balloon(RUN_FAILED);
    await run.getByText("Before launch: Run 'gone'").waitFor(WAIT);
    assert.equal(await beeps(), before + 1);
    await run.waitFor({ state: "detached", timeout: 60_000 });
    assert.equal(await sticky.count(), 1);
    // Reached by the keyboard, Escape closes it and the editor has the focus again.
    await sticky.getByRole("button", { name: "Dismiss" }).focus();
    await page.keyboard.press("Escape");
    await sticky.waitFor({ state: "detached", ...WAIT });
    assert.equal(await editorHasFocus(), true);
  });

  it("No popup, Show in tool window and Display balloon notifications take effect", async () => {
    const system = row("System Messages");
    await system.popup.selectOption({ label: "No popup" });
    await settings.getByRole("checkbox", { name: "Play sound" }).uncheck();
    await applySettings(settings);
    await raiseUntil(async () => (await balloon(FORMAT_FAILED).count()) === 0, "the notice listed without a balloon");
    await noticesButton().click();
    await notices().getByText(FORMAT_FAILED).waitFor(WAIT);
    await noticesButton().click();

    // Back to Balloon and out of the tool window: it pops up, and neither the list nor its badge has it.
    await system.popup.selectOption({ label: "Balloon" });
    await system.logged.uncheck();
    await applySettings(settings);
    await raiseUntil(
      async () => (await balloon(FORMAT_FAILED).count()) === 1 && (await badge().count()) === 0,
      "a balloon without a listed notice",
    );
    await noticesButton().click();
    await notices().getByText("No notifications").waitFor(WAIT);
    await noticesButton().click();
    await editor().click();

    // Balloons off: listed again, nothing pops up.
    await system.logged.check();
    await settings.getByRole("checkbox", { name: "Display balloon notifications" }).uncheck();
    await applySettings(settings);
    await raiseUntil(
      async () => (await balloon(FORMAT_FAILED).count()) === 0 && (await badge().count()) === 1,
      "the notice listed with balloons off",
    );
    await runMain();
    await badge().filter({ hasText: /^2$/ }).waitFor(WAIT);
    assert.equal(await balloons().count(), 0);
  });
});
