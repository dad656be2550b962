// The windows a user opens, in a browser: under --serve every window is a tab that the page which
// asked opens from the click. Settings…, New Window and Open in New Window each open one; closing a
// project window asks first and closes that tab alone; a window whose tab never opened comes up when
// its project is opened again; a tab on a label no window has is a working window.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { makeProject } from "./fixtures.mjs";
import { attachIpc, browserForSuite, openWindow, serverForFile } from "./harness.mjs";

const TEST_TIMEOUT_MS = 60_000;
const FILE_TIMEOUT_MS = 6 * 60_000;
const WAIT = { timeout: 20_000 };

const { server, it } = await serverForFile({ testTimeoutMs: TEST_TIMEOUT_MS, fileTimeoutMs: FILE_TIMEOUT_MS });

const labelOf = (page) => new URL(page.url()).searchParams.get("label");

describe("windows as tabs", { timeout: FILE_TIMEOUT_MS }, () => {
  const browser = browserForSuite(server, { timeoutMs: TEST_TIMEOUT_MS });
  let work;
  let main;
  const one = { id: "e2e-win-one", name: "Window One" };
  const two = { id: "e2e-win-two", name: "Window Two" };

  const call = (page, cmd, args = {}) =>
    page.evaluate(
      ([cmd, args]) =>
        window.__ipc.invoke(cmd, args).then(
          (value) => ({ ok: true, value }),
          (error) => ({ ok: false, error: typeof error === "string" ? error : (error?.message ?? String(error)) }),
        ),
      [cmd, args],
    );

  // The tab the gesture opens, once it shows its window's view.
  const tabFrom = async (gesture) => {
    const opened = browser.context.waitForEvent("page", WAIT);
    await gesture();
    const tab = await opened;
    await tab.waitForURL((url) => url.searchParams.has("label"), WAIT);
    await attachIpc(tab);
    return tab;
  };

  const menu = async (page, name, item) => {
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: new RegExp(`^${name}$`) }).click();
    await page.getByRole("menuitem", { name: item }).click();
  };

  before(
    async () => {
      work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-window-tabs-"));
      one.root = join(work, "one");
      two.root = join(work, "two");
      await makeProject(one.root, one);
      await makeProject(two.root, two);
      ({ page: main } = await openWindow(browser.context, server.url));
      // Two shows in main first, then One replaces it: both are recent, One is main's.
      assert.ok((await call(main, "window_open_project", { root: two.root, newWindow: false })).ok);
      const replaced = await call(main, "window_open_project", {
        root: one.root,
        newWindow: false,
        replace: true,
        confirmLive: false,
      });
      assert.ok(replaced.ok, JSON.stringify(replaced));
      await main.reload();
      await attachIpc(main);
      await main.locator(".tk-titlebar .tk-menubar").waitFor(WAIT);
    },
    { timeout: TEST_TIMEOUT_MS },
  );
  after(async () => {
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("a tab draws no control its window cannot carry out: no Minimize or Maximize", async () => {
    const bar = main.locator(".tk-titlebar");
    await bar.getByRole("button", { name: "Close the Window" }).waitFor(WAIT);
    assert.equal(await bar.getByRole("button", { name: "Minimize" }).count(), 0);
    assert.equal(await bar.getByRole("button", { name: "Maximize" }).count(), 0);
  });

  it("View › Settings… opens the settings window in a tab, which closes with its dialog", async () => {
    const settings = await tabFrom(() => menu(main, "View", "Settings…"));
    assert.equal(labelOf(settings), "settings-main");
    const dialog = settings.getByRole("region", { name: "Settings" });
    await dialog.getByRole("navigation", { name: "Settings pages" }).waitFor(WAIT);
    const closed = settings.waitForEvent("close", WAIT);
    await dialog.getByRole("button", { name: "Cancel", exact: true }).click();
    await closed;
    assert.ok(!main.isClosed());
  });

  it("the gear's Settings… opens it too", async () => {
    // Right after the case before, the shell may still be closing that settings window: the click
    // then brings forward the closing window, whose tab closes at once; the next click opens anew.
    // The closing window's tab may also close just after it showed: Escape then finds no page, and
    // the gear is asked again.
    let closedByEscape = false;
    for (let tries = 0; tries < 5 && !closedByEscape; tries++) {
      await main.getByRole("button", { name: "IDE and Project Settings", exact: true }).click();
      const tab = await tabFrom(() => main.getByRole("menuitem", { name: "Settings…" }).click());
      const shown = await tab
        .getByRole("navigation", { name: "Settings pages" })
        .waitFor(WAIT)
        .then(() => true)
        .catch(() => false);
      if (!shown || tab.isClosed()) continue;
      assert.equal(labelOf(tab), "settings-main");
      const closed = tab.waitForEvent("close", WAIT);
      const pressed = await tab.keyboard
        .press("Escape")
        .then(() => true)
        .catch(() => false);
      await closed.catch(() => {});
      closedByEscape = pressed && tab.isClosed();
    }
    assert.ok(closedByEscape, "a settings tab that Escape closes");
  });

  let blank;
  let shown;
  it("File › New Window opens a tab on the new window, and Open in New Window one showing the project", async () => {
    blank = await tabFrom(() => menu(main, "File", "New Window"));
    assert.match(labelOf(blank), /^project-\d+$/);
    await blank.locator(".tk-titlebar").getByText("Welcome to Tarnwick").waitFor(WAIT);
    const context = await call(blank, "window_context");
    assert.deepEqual([context.value.projectId, context.value.windows], [null, 2]);

    await blank.getByRole("button", { name: `Actions of ${two.name}` }).click();
    shown = await tabFrom(() => blank.getByRole("menuitem", { name: "Open in New Window" }).click());
    assert.match(labelOf(shown), /^project-\d+$/);
    assert.notEqual(labelOf(shown), labelOf(blank));
    const showing = await call(shown, "window_context");
    assert.deepEqual([showing.value.projectId, showing.value.windows], [two.id, 3]);
    await shown.locator(".tk-titlebar .tk-menubar").waitFor(WAIT);
  });

  it("Close the Window on a project window asks first, then closes that tab and leaves the others", async () => {
    await shown.locator(".tk-titlebar").getByRole("button", { name: "Close the Window" }).click();
    const confirm = shown.getByRole("alertdialog", { name: `Close ${two.name}?` });
    await confirm.waitFor(WAIT);
    // Cancelled: nothing closes.
    await confirm.getByRole("button", { name: "Cancel" }).click();
    await confirm.waitFor({ state: "detached", ...WAIT });
    assert.ok(!shown.isClosed());
    assert.equal((await call(main, "window_context")).value.windows, 3);

    await shown.locator(".tk-titlebar").getByRole("button", { name: "Close the Window" }).click();
    const closed = shown.waitForEvent("close", WAIT);
    await shown
      .getByRole("alertdialog", { name: `Close ${two.name}?` })
      .getByRole("button", { name: "Close Project" })
      .click();
    await closed;
    assert.ok(!main.isClosed() && !blank.isClosed());
    // The tab goes as the window closes; the registry lets it go right after.
    await main.waitForFunction(async () => (await window.__ipc.invoke("window_context")).windows === 2, null, {
      polling: 100,
      ...WAIT,
    });
    assert.equal((await call(main, "window_context")).value.projectId, one.id);
    assert.equal((await call(blank, "window_context")).ok, true);
  });

  it("a window whose tab never opened comes up in a tab when its project is opened again", async () => {
    // Made by a call with no gesture behind it: the window exists, no tab shows it.
    const made = await call(main, "window_open_project", { root: two.root, newWindow: true });
    assert.equal(made.value?.outcome, "opened");
    const tab = await tabFrom(() => blank.locator(".welcome-row-open", { hasText: two.name }).click());
    const context = await call(tab, "window_context");
    assert.equal(context.value.projectId, two.id);
    assert.notEqual(labelOf(tab), labelOf(blank));
    await tab.close();
  });

  it("a tab on a workbench label no window has is a window without a project, not a dead page", async () => {
    const { page } = await openWindow(browser.context, `${server.url}&label=project-77`);
    await page.locator(".tk-titlebar").getByText("Welcome to Tarnwick").waitFor(WAIT);
    const context = await call(page, "window_context");
    assert.equal(context.ok, true, JSON.stringify(context));
    assert.equal(context.value.projectId, null);
    assert.equal(await page.getByText("This window could not tell which project it has").count(), 0);
    await page.close();
  });
});
