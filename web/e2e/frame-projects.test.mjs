// The frame's ways to projects under --serve, clicked and typed: the welcome screen's Manage gear,
// the gear's Settings… and keymap list, the Recent Projects popup from File › Open Recent › Manage
// Projects… opening another project in this window, and the project widget's popup with its typed
// search, Clone Repository…, row menu and removal from the recent list.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { writeProjectFile } from "./fixtures.mjs";
import { attachIpc, browserForSuite, openWindow, pageCall, serverCall, serverForFile, until } from "./harness.mjs";

const TEST_TIMEOUT_MS = 60_000;
const FILE_TIMEOUT_MS = 6 * 60_000;

const { server, it } = await serverForFile({ testTimeoutMs: TEST_TIMEOUT_MS, fileTimeoutMs: FILE_TIMEOUT_MS });

describe("projects from the frame", { timeout: FILE_TIMEOUT_MS }, () => {
  const browser = browserForSuite(server, { timeoutMs: TEST_TIMEOUT_MS });
  let page;
  let work;
  let call;
  const roots = {};

  // What the page asked the back end, in order.
  const asked = [];

  before(
    async () => {
      work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-frame-projects-"));
      for (const [id, name] of [
        ["fp-alpha", "Alpha"],
        ["fp-beta", "Beta"],
        ["fp-gamma", "Gamma"],
      ]) {
        roots[name] = join(work, id);
        await writeProjectFile(roots[name], { id, name });
      }
      // Beta and Gamma were opened before and are recent projects now.
      const outside = serverCall(server);
      for (const name of ["Beta", "Gamma"]) {
        const opened = await outside("project_open", { root: roots[name] });
        await outside("project_close", { id: opened.id, confirmLive: false });
      }
      ({ page } = await openWindow(browser.context, server.url));
      call = pageCall(page);
      page.on("request", (r) => {
        if (r.url().includes("/__ipc/invoke")) asked.push(r.postDataJSON());
      });
    },
    { timeout: TEST_TIMEOUT_MS },
  );
  after(async () => {
    if (work) await rm(work, { recursive: true, force: true });
  });

  const askedFor = (cmd) => asked.filter((a) => a?.cmd === cmd);
  // A plugin theme's sheet as the page applies one: a rule on the marked root.
  const applyThemeTokens = (tokens) =>
    page.evaluate((tokens) => {
      const sheet = document.createElement("style");
      sheet.textContent = `:root[data-plugin-theme]:not([data-plugin-theme=""]) {${Object.entries(tokens)
        .map(([k, v]) => `${k}: ${v};`)
        .join("")}}`;
      document.head.append(sheet);
      document.documentElement.dataset.pluginTheme = "e2e-tokens";
    }, tokens);
  const computed = (selector, property) =>
    page
      .locator(selector)
      .first()
      .evaluate((el, p) => getComputedStyle(el).getPropertyValue(p), property);
  const titleBar = () => page.locator(".tk-titlebar");
  const widget = () => titleBar().locator("[data-entry='project']");

  it("the welcome screen's Manage gear offers Settings…, Keymap… and About Tarnwick", async () => {
    await page.getByText("Welcome to Tarnwick").first().waitFor();
    // The welcome screen's own tokens are the ones a theme sets.
    await applyThemeTokens({ "--tk-welcome-bg-island": "rgb(1, 2, 3)" });
    assert.equal(await computed(".welcome", "background-color"), "rgb(1, 2, 3)");
    const manage = page.getByRole("button", { name: "Manage" });
    await manage.click();
    const menu = page.getByRole("menu");
    assert.deepEqual(await menu.getByRole("menuitem").allTextContents(), ["Settings…", "Keymap…", "About Tarnwick"]);
    await menu.getByRole("menuitem", { name: "About Tarnwick" }).click();
    const about = page.getByRole("dialog", { name: "About Tarnwick" });
    await about.waitFor();
    await about.getByRole("button", { name: "Close" }).last().click();
    await about.waitFor({ state: "detached" });

    const before = askedFor("window_open_settings").length;
    await manage.click();
    await page.getByRole("menu").getByRole("menuitem", { name: "Keymap…" }).click();
    await until(() => askedFor("window_open_settings").length > before, "the settings window asked for");
    assert.deepEqual(askedFor("window_open_settings").at(-1).args, { page: "keymap" });
  });

  it("the gear opens the settings, lists the keymaps with the one in force checked and switches it", async () => {
    await call("window_open_project", { root: roots.Alpha, newWindow: false });
    await page.reload();
    await attachIpc(page);
    await widget().filter({ hasText: "Alpha" }).waitFor();
    const gear = titleBar().getByRole("button", { name: "IDE and Project Settings", exact: true });

    const before = askedFor("window_open_settings").length;
    await gear.click();
    await page.getByRole("menuitem", { name: "Settings…" }).click();
    await until(() => askedFor("window_open_settings").length > before, "the settings window asked for");
    assert.deepEqual(askedFor("window_open_settings").at(-1).args, {});

    await gear.click();
    await page.getByRole("menuitem", { name: "Keymap" }).click();
    const vscode = page.getByRole("menuitemcheckbox", { name: "Visual Studio Code (Windows)" });
    await vscode.waitFor();
    assert.equal(await vscode.getAttribute("aria-checked"), "false");
    assert.equal(
      await page.getByRole("menuitemcheckbox", { name: "IntelliJ IDEA (Windows)" }).getAttribute("aria-checked"),
      "true",
    );
    await vscode.click();
    const storedKeymap = async () => (await call("editor_settings_get", { threadId: null }))?.global?.values?.keymap;
    await until(async () => (await storedKeymap()) === "vscode-windows", "the keymap stored", 20_000, storedKeymap);
    await gear.click();
    await page.getByRole("menuitem", { name: "Keymap" }).click();
    await until(async () => (await vscode.getAttribute("aria-checked")) === "true", "the check on the chosen keymap");
    const sub = page.getByRole("menuitem", { name: "Configure Keymap…" });
    const asking = askedFor("window_open_settings").length;
    await sub.click();
    await until(() => askedFor("window_open_settings").length > asking, "the keymap page asked for");
    assert.deepEqual(askedFor("window_open_settings").at(-1).args, { page: "keymap" });
  });

  it("Manage Projects… shows the Recent Projects popup, which opens another project in this window", async () => {
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^File$/ }).click();
    await page.getByRole("menuitem", { name: "Open Recent" }).click();
    await page.getByRole("menuitem", { name: "Manage Projects…" }).click();
    const popup = page.getByRole("dialog", { name: "Recent Projects" });
    await popup.waitFor();
    const rows = popup.getByRole("option");
    // Not this window's own project; each with how long ago it was opened.
    await until(async () => (await rows.count()) === 2, "two recent projects");
    assert.deepEqual(await popup.locator(".recent-projects-name").allTextContents(), ["Gamma", "Beta"]);
    assert.deepEqual(await popup.locator(".recent-projects-when").allTextContents(), ["just now", "just now"]);
    await rows.filter({ hasText: "Gamma" }).click({ button: "right" });
    const rowMenu = page.getByRole("menu");
    assert.deepEqual(await rowMenu.getByRole("menuitem").allTextContents(), [
      "Open",
      "Open in New Window",
      "Show in Files",
      "Copy Path",
      "Remove from Recent Projects…",
    ]);
    await page.keyboard.press("Escape");
    await rowMenu.waitFor({ state: "detached" });
    await popup.getByRole("searchbox").fill("bet");
    await until(async () => (await rows.count()) === 1, "one match");
    await page.keyboard.press("Enter");
    // The open policy asks where, then to close this window's project.
    const where = page.getByRole("dialog", { name: "Open Project" });
    await where.getByRole("button", { name: "This Window" }).click();
    await page.getByRole("button", { name: "Close Project" }).click();
    await widget().filter({ hasText: "Beta" }).waitFor();
    await popup.waitFor({ state: "detached" });
  });

  it("the project widget's popup searches by typing, clones, offers its row menu and removes a recent row", async () => {
    await applyThemeTokens({ "--tk-pw-bg-popup": "rgb(4, 5, 6)" });
    await widget().click();
    const popup = page.getByRole("listbox", { name: "Projects" });
    await popup.waitFor();
    assert.equal(await computed(".project-popup", "background-color"), "rgb(4, 5, 6)");
    const labels = () => popup.locator(".project-popup-row, .project-popup-header").allTextContents();
    await until(
      async () => JSON.stringify(await labels()).includes("Alpha"),
      "Alpha among the recent",
      20_000,
      async () => JSON.stringify(await labels()),
    );
    const shown = await labels();
    assert.deepEqual(shown.slice(0, 3), ["Open…", "Clone Repository…", "Recent Projects"]);
    assert.ok(!shown.some((l) => l.startsWith("Beta")), JSON.stringify(shown));

    // Typing builds the query at the top and hides the two actions; Backspace and Escape take it back.
    await page.keyboard.type("gam");
    await popup.locator(".project-popup-query", { hasText: "gam" }).waitFor();
    assert.deepEqual(await popup.locator(".project-popup-name").allTextContents(), ["Gamma"]);
    assert.equal(await popup.getByText("Clone Repository…").count(), 0);
    await page.keyboard.type("zz");
    await popup.getByText("No project matches gamzz").waitFor();
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Backspace");
    await popup.locator(".project-popup-query", { hasText: /^gam$/ }).waitFor();
    await page.keyboard.press("Escape");
    await popup.getByText("Clone Repository…").waitFor();

    // The row menu of a recent project, and removing it from the list.
    await popup.locator(".project-popup-row", { hasText: "Gamma" }).click({ button: "right" });
    const menu = page.getByRole("menu");
    assert.deepEqual(await menu.getByRole("menuitem").allTextContents(), [
      "Open",
      "Open in New Window",
      "Show in Files",
      "Copy Path",
      "Remove from Recent Projects…",
    ]);
    await menu.getByRole("menuitem", { name: "Remove from Recent Projects…" }).click();
    await page
      .getByRole("alertdialog", { name: "Remove from Recent Projects" })
      .getByRole("button", { name: "Remove" })
      .click();
    await until(
      async () => !(await call("projects_recent")).some((p) => p.id === "fp-gamma"),
      "Gamma forgotten by the back end",
    );
    assert.equal(await popup.locator(".project-popup-row", { hasText: "Gamma" }).count(), 0);

    // Clone Repository… opens the dialog that makes a project from a repository.
    await popup.getByText("Clone Repository…").click();
    const clone = page.getByRole("dialog", { name: "New Project from a Repository" });
    await clone.waitFor();
    await page.keyboard.press("Escape");
    await clone.waitFor({ state: "detached" });

    // Escape with no query closes the popup.
    await widget().click();
    await popup.waitFor();
    await page.keyboard.press("Escape");
    await popup.waitFor({ state: "detached" });
  });

  it("View › Project shows and hides the Project tool window and is checked while it shows", async () => {
    const viewMenu = () => page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^View$/ }).click();
    const item = page.getByRole("menuitemcheckbox", { name: "Project", exact: true });
    await viewMenu();
    const was = (await item.getAttribute("aria-checked")) === "true";
    await item.click();
    await viewMenu();
    await until(async () => (await item.getAttribute("aria-checked")) === String(!was), "the check to follow");
    await page.keyboard.press("Escape");
    // The tool window's own stripe button says the same.
    assert.equal(await page.locator("[data-tool-window-button=project]").getAttribute("aria-pressed"), String(!was));
  });

  it("closing a window that shows a project beside another window asks to close the project first", async () => {
    await call("window_new");
    await page.getByRole("button", { name: "Close the Window", exact: true }).click();
    const confirm = page.getByRole("alertdialog", { name: "Close Beta?" });
    await confirm.waitFor();
    await confirm.getByRole("button", { name: "Cancel" }).click();
    await confirm.waitFor({ state: "detached" });
    assert.equal((await call("window_context")).projectId, "fp-beta");
    assert.ok((await call("projects_list")).find((p) => p.id === "fp-beta")?.open);
  });
});
