// Failures the user used to meet in silence now say so: the welcome screen's "reopen last project"
// checkbox that cannot be saved, a "Don't ask again" for where projects open that cannot be
// remembered, and a patch's file dialog that does not open. The commands fail on their way to the
// program, refused by the test.
import assert from "node:assert/strict";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { answerFolderPicker, createQuietThread, openWindow, serverForFile, startBrowser } from "./harness.mjs";
import { installQuietAgent, makeProject, writeProjectFile } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;
const REFUSAL = "refused by the test";

describe("failures the user is told of", () => {
  let browser;
  let page;
  let work;
  let shop;
  let app;
  let other;
  let picked;
  // The commands the test refuses, by a check of their arguments.
  const refusing = new Map();
  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-failures-"));
    await installQuietAgent(server, work);
    shop = join(work, "shop");
    app = join(shop, "app");
    await makeProject(shop, { id: "e2e-failures", name: "Shop", externals: ["app"], files: { "a.txt": "alpha\n" } });
    other = join(work, "other");
    await writeProjectFile(other, { id: "e2e-failures-other", name: "Other", externals: [] });

    ({ page } = await openWindow(browser.context, server.url));
    picked = shop;
    await answerFolderPicker(page, () => picked);
    await page.route("**/__ipc/invoke", async (route) => {
      const body = route.request().postDataJSON();
      if (refusing.get(body?.cmd)?.(body.args ?? {})) {
        const error = { kind: "e2eRefused", message: REFUSAL };
        await route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ error }) });
      } else await route.fallback();
    });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const message = () => page.locator("[data-status-message]");

  it("says so when the welcome screen's reopen choice cannot be saved, and shows it as stored", async () => {
    refusing.set("editor_settings_set", (args) => args.key === "general.reopenLastProject");
    await page.getByRole("button", { name: "Customize" }).click();
    const reopen = page.getByRole("checkbox", { name: "Reopen last project on startup" });
    assert.equal(await reopen.isChecked(), true);
    await reopen.click();
    await message().getByText(`The startup choice could not be saved: ${REFUSAL}`).waitFor({ timeout: STEP_MS });
    assert.equal(await reopen.isChecked(), true);
    await page.getByRole("button", { name: "Projects" }).click();
  });

  it("says so when where projects open cannot be remembered, and still asks the next question", async () => {
    refusing.set("editor_settings_set", (args) => args.key === "general.openProjectIn");
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });

    picked = other;
    await page.getByRole("button", { name: "Projects" }).click();
    await page.getByRole("listbox", { name: "Projects" }).getByRole("option", { name: "Open…" }).click();
    const where = page.getByRole("dialog", { name: "Open Project" });
    await where.getByRole("checkbox", { name: "Don't ask again" }).check();
    await where.getByRole("button", { name: "This Window" }).click();
    await message().getByText(`Where projects open could not be remembered: ${REFUSAL}`).waitFor({ timeout: STEP_MS });
    // Opening goes on: it asks before closing this window's project; kept, the window stays on it.
    const close = page.getByRole("alertdialog", { name: "Close Shop?" });
    await close.getByRole("button", { name: "Cancel" }).click();
    await close.waitFor({ state: "detached", timeout: STEP_MS });
    const context = await page.evaluate(() => window.__ipc.invoke("window_context"));
    assert.equal(context.projectId, "e2e-failures");
  });

  it("says so when the file dialog of a new patch does not open", async () => {
    refusing.set("pick_save_path", () => true);
    await createQuietThread(page, { name: "Patch Work", projectId: "e2e-failures", repo: app }, STEP_MS);
    await page.locator("[id^=menu-trigger-]").filter({ hasText: /^Git$/ }).click();
    await page.getByRole("menuitem", { name: "Commit…" }).click();
    const panel = page.getByRole("complementary", { name: "Commit" });
    await writeFile(join(app, "a.txt"), "alpha, changed\n");
    await page.evaluate(() => window.__ipc.emit("vcs_changed", {}));
    const row = panel.getByRole("treeitem").filter({ hasText: /^a\.txt/ });
    await row.waitFor({ timeout: STEP_MS });
    await row.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Create Patch…" }).click();
    const create = page.getByRole("dialog", { name: "Create Patch" });
    await create.getByRole("button", { name: "Browse…" }).click();
    // The badge of the Notifications window counts the failure while the dialog stays, its file
    // name as it was; the window, opened from its stripe button once the dialog is closed, says why.
    const showNotices = page.locator("[data-tool-window-button=notifications]");
    await showNotices.locator(".tw-badge").filter({ hasText: /^1$/ }).waitFor({ timeout: STEP_MS });
    assert.equal(await create.getByRole("textbox", { name: "Patch file name" }).inputValue(), "");
    await create.getByRole("button", { name: "Cancel" }).click();
    await create.waitFor({ state: "detached", timeout: STEP_MS });
    if ((await showNotices.getAttribute("aria-pressed")) !== "true") await showNotices.click();
    const notices = page.getByRole("region", { name: "Notifications" });
    await notices.getByText("The file dialog could not be opened").waitFor({ timeout: STEP_MS });
    await notices.getByText(REFUSAL).waitFor({ timeout: STEP_MS });
  });
});
