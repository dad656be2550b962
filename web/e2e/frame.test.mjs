// The workbench window's frame in a real browser: the welcome bar, the full title bar with its menus
// and toolbar, the status bar, keyboard use of the menus, the theme switch across a reload, the
// dialogs' focus and inertness, and a picture of the window in each theme.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, describe } from "node:test";
import { makeProject, openProjectWithThreadByCommand } from "./fixtures.mjs";
import { attachIpc, browserForSuite, openWindow, serverForFile, tarnwickBinary, until } from "./harness.mjs";

const TEST_TIMEOUT_MS = 60_000;
const FILE_TIMEOUT_MS = 8 * 60_000;
const ARTIFACTS = join(dirname(dirname(tarnwickBinary())), "test-artifacts");

const { server, it } = await serverForFile({ testTimeoutMs: TEST_TIMEOUT_MS, fileTimeoutMs: FILE_TIMEOUT_MS });

describe("the window frame", { timeout: FILE_TIMEOUT_MS }, () => {
  const browser = browserForSuite(server, { timeoutMs: TEST_TIMEOUT_MS });
  let page;
  let work;

  before(
    async () => {
      ({ page } = await openWindow(browser.context, server.url));
    },
    { timeout: TEST_TIMEOUT_MS },
  );
  after(async () => {
    if (work) await rm(work, { recursive: true, force: true });
  });

  const call = (cmd, args = {}) =>
    page.evaluate(
      ([cmd, args]) =>
        window.__ipc.invoke(cmd, args).then(
          (value) => ({ ok: true, value }),
          (error) => ({ ok: false, error: typeof error === "string" ? error : (error?.message ?? String(error)) }),
        ),
      [cmd, args],
    );

  // Reloads the window and waits for its frame.
  const reload = async () => {
    await page.reload();
    await attachIpc(page);
    await page.waitForSelector(".tk-titlebar");
  };

  const inert = (selector) => page.$eval(selector, (el) => el.hasAttribute("inert"));
  const focusedLabel = () =>
    page.evaluate(() => {
      const el = document.activeElement;
      return (el?.querySelector(".tk-menu-item-label") ?? el)?.textContent ?? null;
    });
  const darkItem = () => page.getByRole("menuitemcheckbox", { name: "Dark Theme" });

  it("a window without project or thread shows the welcome bar and the status bar", async () => {
    await page.waitForSelector(".tk-titlebar");
    const bar = page.locator(".tk-titlebar");
    await bar.getByText("Welcome to Tarnwick").waitFor();
    assert.equal(await page.locator(".tk-menubar").count(), 0);
    // A tab is neither minimized nor maximized: this shell says so, and only the close is drawn.
    await bar.getByRole("button", { name: "Close the Window", exact: true }).waitFor();
    for (const name of ["Minimize", "Maximize"]) {
      assert.equal(await bar.getByRole("button", { name, exact: true }).count(), 0, name);
    }
    assert.equal(await page.locator("[data-status-message]").textContent(), "");
    assert.equal(await bar.getAttribute("data-tarnwick-drag-region"), "");
    const status = page.locator("footer.tk-statusbar");
    await status.waitFor();
    assert.match(await status.textContent(), /0 sessions/);
    assert.equal(await page.locator("[data-machine-load]").getAttribute("aria-label"), "Machine load");
  });

  it("with a project and a thread the title bar has the menus and the main toolbar", async () => {
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-frame-"));
    const [app] = await makeProject(work, { id: "frame-project", name: "Frame", repos: ["app"] });
    await openProjectWithThreadByCommand(call, {
      root: work,
      projectId: "frame-project",
      name: "Frame work",
      repo: app,
    });
    await reload();

    const triggers = page.locator(".tk-menubar [id^=menu-trigger-]");
    await triggers.first().waitFor();
    assert.deepEqual(await triggers.allTextContents(), [
      "File",
      "Edit",
      "Governance",
      "View",
      "Navigate",
      "Build",
      "Run",
      "Git",
      "Agents",
      "Help",
    ]);
    // The branch widget shows once the thread's repository is read.
    await page.locator(".frame-toolbar--left [data-entry='vcs.branch']", { hasText: "main" }).waitFor();
    const left = await page.$$eval(".frame-toolbar--left [data-entry]", (els) => els.map((e) => e.dataset.entry));
    const right = await page.$$eval(".frame-toolbar--right [data-entry]", (els) => els.map((e) => e.dataset.entry));
    assert.deepEqual(left, ["project", "vcs.branch"]);
    assert.deepEqual(right, ["build.project", "run.widget"]);
    assert.equal(await page.locator(".frame-titlebar .frame-spacer").getAttribute("data-tarnwick-drag-region"), "");
  });

  it("a menu opens and is walked with the keyboard", async () => {
    await page.focus("#menu-trigger-0");
    await page.keyboard.press("ArrowDown");
    const panel = page.locator("#menu-panel-0");
    await panel.waitFor();
    assert.equal(await focusedLabel(), "New Window");
    await page.keyboard.press("ArrowDown");
    assert.equal(await focusedLabel(), "New");
    // A submenu opens to the right with the focus on its first enabled item; Left closes it and
    // gives the focus back.
    await page.keyboard.press("ArrowRight");
    const sub = page.locator("#menu-subpanel-New");
    await sub.waitFor();
    assert.notEqual(await sub.getByRole("menuitem", { name: "New Project…" }).getAttribute("aria-disabled"), "true");
    assert.equal(await focusedLabel(), "New Project…");
    await page.keyboard.press("ArrowLeft");
    assert.equal(await focusedLabel(), "New");
    // Up from the first enabled item wraps to the last one.
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowUp");
    assert.equal(await focusedLabel(), "Exit");
    // Disabled items are shown, marked, and skipped.
    assert.equal(
      await panel.getByRole("menuitem", { name: "Move to Stellwort…" }).getAttribute("aria-disabled"),
      "true",
    );
    await page.keyboard.press("ArrowRight");
    await page.locator("#menu-panel-1").waitFor();
    assert.equal(await page.locator("#menu-panel-0").count(), 0);
    await page.keyboard.press("Escape");
    assert.equal(await page.locator("[role=menu]").count(), 0);
    assert.equal(await page.evaluate(() => document.activeElement.id), "menu-trigger-1");
  });

  it("the theme switches from the View menu, repaints and survives a reload", async () => {
    const background = () => page.$eval(".frame-body", (el) => getComputedStyle(el).backgroundColor);
    const light = await background();
    await page.click("#menu-trigger-3");
    await darkItem().click();
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    assert.notEqual(await background(), light);
    assert.equal(await page.evaluate(() => localStorage.getItem("tarnwick.theme")), "dark");
    // The view is saved with the window's UI state a moment after the change.
    await until(async () => (await call("ui_state_load")).value?.view?.theme === "dark", "the saved dark view");
    assert.equal((await call("ui_state_load")).value?.view?.theme, "dark");

    // The boot page's cached theme says light: only the restored view can make the window dark.
    await page.evaluate(() => localStorage.setItem("tarnwick.theme", "light"));
    await reload();
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    assert.equal(await page.evaluate(() => localStorage.getItem("tarnwick.theme")), "dark");
    await page.click("#menu-trigger-3");
    assert.equal(await darkItem().getAttribute("aria-checked"), "true");
    await page.keyboard.press("Escape");
  });

  it("File › New › New Project… opens the governance area's dialog", async () => {
    await page.focus("#menu-trigger-0");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowRight");
    await page.locator("#menu-subpanel-New").getByRole("menuitem", { name: "New Project…" }).click();
    const dialog = page.getByRole("dialog", { name: "New Project" });
    await dialog.waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });

  it("the about dialog keeps Tab inside and gives focus back to its menu", async () => {
    await page.focus("#menu-trigger-9");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "About Tarnwick" });
    await dialog.waitFor();
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press(i % 2 ? "Shift+Tab" : "Tab");
      assert.ok(
        await dialog.evaluate((d) => d.contains(document.activeElement)),
        `focus left the dialog at press ${i}`,
      );
    }
    assert.equal(await inert("#root"), true);
    // Focus ends on the header's close button, whose tooltip shows after its delay; the first Escape
    // takes the tooltip down, so wait for it rather than race it.
    const tooltip = page.getByRole("tooltip");
    await tooltip.waitFor();
    await page.keyboard.press("Escape");
    await tooltip.waitFor({ state: "hidden" });
    assert.equal(await dialog.count(), 1, "Escape takes the tooltip down first");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement.id), "menu-trigger-9");
    assert.equal(await inert("#root"), false);
  });

  it("nested dialogs put inertness back as it was", async () => {
    // An element that was inert before any dialog stays inert.
    await page.evaluate(() => {
      const el = document.createElement("div");
      el.id = "inert-before";
      el.setAttribute("inert", "");
      document.body.appendChild(el);
    });
    await page.click(".frame-titlebar .frame-spacer", { button: "right" });
    await page.getByRole("menuitem", { name: "Customize Toolbar…" }).click();
    const outer = page.getByRole("dialog", { name: "Customize Main Toolbar" });
    await outer.waitFor();
    await outer.getByRole("button", { name: "Add…" }).click();
    const inner = page.getByRole("dialog", { name: "Search Actions" });
    await inner.waitFor();
    const outerInert = () => page.$eval(".frame-customize", (el) => el.parentElement.hasAttribute("inert"));
    assert.equal(await inert("#root"), true);
    assert.equal(await outerInert(), true);

    await page.keyboard.press("Escape");
    await inner.waitFor({ state: "detached" });
    assert.equal(await outer.count(), 1, "Escape closes only the inner dialog");
    assert.equal(await inert("#root"), true);
    assert.equal(await outerInert(), false);

    await page.keyboard.press("Escape");
    await outer.waitFor({ state: "detached" });
    assert.equal(await inert("#root"), false);
    assert.equal(await inert("#inert-before"), true);
    assert.equal(
      await page.$$eval("[inert]", (els) => els.map((e) => e.id)).then((ids) => ids.join(",")),
      "inert-before",
    );
  });

  it("the title bar's context menu hides a toolbar widget and brings it back", async () => {
    await page.click(".frame-titlebar .frame-spacer", { button: "right" });
    const item = page.getByRole("menuitemcheckbox", { name: "Run Widget" });
    assert.equal(await item.getAttribute("aria-checked"), "true");
    await item.click();
    await page.locator(".frame-toolbar--right [data-entry='run.widget']").waitFor({ state: "detached" });
    await page.click(".frame-titlebar .frame-spacer", { button: "right" });
    assert.equal(await item.getAttribute("aria-checked"), "false");
    await page.getByRole("menuitem", { name: "Restore Default Toolbar" }).click();
    await page.locator(".frame-toolbar--right [data-entry='run.widget']").waitFor();
  });

  it("the machine load shows valid samples and ignores one without a memory total", async () => {
    await page.evaluate(() => {
      window.__loads = [];
      const el = document.querySelector("[data-machine-load]");
      new MutationObserver(() => window.__loads.push(el.textContent)).observe(el, {
        childList: true,
        characterData: true,
        subtree: true,
      });
    });
    const send = (payload) => page.evaluate((p) => window.__ipc.emit("machine_load", p), payload);
    const GiB = 1024 ** 3;
    await send({ cpuPercent: 12.4, memUsedBytes: 2 * GiB, memTotalBytes: 8 * GiB });
    await send({ cpuPercent: 4321, memUsedBytes: GiB, memTotalBytes: 0 });
    await send({ cpuPercent: 50.5, memUsedBytes: 3.25 * GiB, memTotalBytes: 8 * GiB });
    await page.waitForFunction(() => window.__loads.includes("CPU 51% · 3.3/8.0 GB"));
    const seen = await page.evaluate(() => window.__loads);
    assert.ok(seen.includes("CPU 12% · 2.0/8.0 GB"), seen.join(" | "));
    assert.ok(!seen.some((t) => t.startsWith("CPU 4321%")), seen.join(" | "));
  });

  it("closing the only window, and File > Exit, ask to close the application", async () => {
    const dialog = page.getByRole("alertdialog", { name: "Close application?" });
    await page.getByRole("button", { name: "Close the Window", exact: true }).click();
    await dialog.waitFor();
    assert.match(
      await dialog.textContent(),
      /There are active agent sessions that will be terminated\. Unsaved work may be lost\./,
    );
    await dialog.getByRole("button", { name: "Cancel", exact: true }).click();
    await dialog.waitFor({ state: "detached" });

    // A menu opened by the pointer gives the focus back to what had it before (here the button the
    // first question went back to); one opened by keys, to its trigger.
    await page.click("#menu-trigger-0");
    await page.getByRole("menuitem", { name: "Exit" }).click();
    await dialog.waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Close the Window");
    await page.focus("#menu-trigger-0");
    await page.keyboard.press("Enter");
    await page.getByRole("menuitem", { name: "Exit" }).click();
    await dialog.waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement.id), "menu-trigger-0");
  });

  it("a picture of the main window in each theme", async () => {
    await mkdir(ARTIFACTS, { recursive: true });
    await page.setViewportSize({ width: 1280, height: 800 });
    for (const theme of ["light", "dark"]) {
      const now = await page.evaluate(() => document.documentElement.dataset.theme ?? "light");
      if (now !== theme) {
        await page.click("#menu-trigger-3");
        await darkItem().click();
        await page.waitForFunction((t) => (document.documentElement.dataset.theme ?? "light") === t, theme);
      }
      await page.mouse.move(640, 500);
      await page.screenshot({ path: join(ARTIFACTS, `main-${theme}.png`) });
    }
  });
});
