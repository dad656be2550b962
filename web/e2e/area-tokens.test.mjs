// The areas' own tokens as a plugin theme sets them: the project tree, the branches popup opened
// from the title bar's branch widget, and the settings window each draw with the theme's value,
// and with the value they always had when no theme sets one.
import assert from "node:assert/strict";
import { rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { editorWindow, until } from "./editor-fixture.mjs";
import { openSettingsWindow, serverForFile } from "./harness.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 30_000;

// A plugin theme's sheet as the page applies one: a rule on the marked root.
const applyThemeTokens = (page, tokens) =>
  page.evaluate((tokens) => {
    const sheet = document.createElement("style");
    sheet.textContent = `:root[data-plugin-theme]:not([data-plugin-theme=""]) {${Object.entries(tokens)
      .map(([k, v]) => `${k}: ${v};`)
      .join("")}}`;
    document.head.append(sheet);
    document.documentElement.dataset.pluginTheme = "e2e-tokens";
  }, tokens);
const computed = (locator, property) =>
  locator.first().evaluate((el, p) => getComputedStyle(el).getPropertyValue(p), property);

describe("area tokens", () => {
  let browser;
  let page;
  let work;
  let tree;

  before(async () => {
    ({ browser, page, work, tree } = await editorWindow(server, {
      id: "e2e-area-tokens",
      files: { "notes.txt": "notes\n", "lib/x.txt": "x\n" },
      timeoutMs: STEP_MS,
    }));
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const projectTree = () => page.getByRole("tree", { name: "Project" });
  const row = (label) => projectTree().getByRole("treeitem", { name: label, exact: true });

  it("the project tree draws with its tokens and the kind colours", async () => {
    await row("notes.txt").waitFor({ timeout: STEP_MS });
    await writeFile(join(tree, "notes.txt"), "notes, changed\n");
    const modified = projectTree().locator(".pt-state-modified .pt-label");
    await modified.first().waitFor({ timeout: STEP_MS });
    const twisty = row("lib").locator(".pt-twisty");
    // Unthemed, the sizes are the ones the tree always had.
    assert.equal(await computed(twisty, "width"), "16px");
    assert.equal(await computed(row("notes.txt"), "padding-right"), "8px");

    await applyThemeTokens(page, {
      "--tk-pt-chevron": "21px",
      "--tk-pt-pad": "13px",
      "--tk-vcs-modified": "rgb(4, 5, 6)",
      "--tk-pt-row-h": "30px",
      "--tk-pt-indent": "27px",
      "--tk-pt-icon": "18px",
      "--tk-pt-inset": "3px",
      "--tk-pt-radius-selection": "4px",
      "--tk-pt-fg-strong": "rgb(7, 8, 9)",
    });
    assert.equal(await computed(twisty, "width"), "21px");
    assert.equal(await computed(row("notes.txt"), "padding-right"), "13px");
    assert.equal(await computed(modified, "color"), "rgb(4, 5, 6)");
    // The rows the tree lays out itself take the theme's height and indent once it is applied.
    await until(async () => (await computed(row("notes.txt"), "height")) === "30px", "rows 30 px high", STEP_MS);
    const cases = [
      [row("lib").locator("svg.tk-icon").nth(1), "width", "18px"],
      [row("lib"), "left", "3px"],
      [row("lib"), "border-radius", "4px"],
      [projectTree(), "color", "rgb(7, 8, 9)"],
    ];
    for (const [target, property, want] of cases) assert.equal(await computed(target, property), want, property);
    const [root, lib] = await Promise.all([
      projectTree()
        .getByRole("treeitem")
        .first()
        .evaluate((el) => parseFloat(getComputedStyle(el).paddingLeft)),
      row("lib").evaluate((el) => parseFloat(getComputedStyle(el).paddingLeft)),
    ]);
    assert.equal(lib - root, 27, "one level deeper by the theme's indent");
  });

  it("the branches popup from the branch widget draws with the version-control tokens", async () => {
    const widget = page.locator(".frame-toolbar--left [data-entry='vcs.branch']");
    await widget.waitFor({ timeout: STEP_MS });
    await widget.click();
    const popup = page.getByRole("dialog", { name: "Git Branches" });
    await popup.waitFor({ timeout: STEP_MS });
    const options = popup.getByRole("listbox").getByRole("option");
    await options.first().waitFor({ timeout: STEP_MS });
    assert.equal(await computed(popup, "width"), "440px");
    const rowHeight = await computed(options, "min-height");
    assert.equal(rowHeight, "24px");

    await applyThemeTokens(page, {
      "--tk-vcs-branch-popup-width": "333px",
      "--tk-vcs-branch-row-height": "31px",
      "--tk-vcs-branch-widget-height": "33px",
      "--tk-vcs-branch-widget-max": "222px",
      "--tk-vcs-branch-current-soft": "rgb(1, 2, 3)",
    });
    assert.equal(await computed(popup, "width"), "333px");
    assert.equal(await computed(options, "min-height"), "31px");
    const button = page.locator(".vcs-branch-widget");
    assert.equal(await computed(button, "height"), "33px");
    assert.equal(await computed(button, "max-width"), "222px");
    assert.equal(await computed(popup.locator(".vcs-branch-row.is-current"), "background-color"), "rgb(1, 2, 3)");
    await page.keyboard.press("Escape");
    await popup.waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("the settings window draws with its size tokens", async () => {
    const settings = await openSettingsWindow(browser.context, page, server);
    const sidebar = settings.locator(".tk-set-tree");
    await sidebar.waitFor({ timeout: STEP_MS });
    await settings.getByRole("navigation", { name: "Settings pages" }).waitFor({ timeout: STEP_MS });
    assert.equal(await computed(sidebar, "flex-basis"), "240px");
    const before = (await sidebar.boundingBox()).width;

    await applyThemeTokens(settings, {
      "--tk-set-sidebar-w": "300px",
      "--tk-set-header-h": "51px",
      "--tk-set-row-h": "37px",
    });
    assert.equal(await computed(sidebar, "flex-basis"), "300px");
    assert.equal(await computed(settings.locator(".tk-set-header"), "min-height"), "51px");
    assert.equal(await computed(settings.locator(".tk-set-row"), "min-height"), "37px");
    await until(
      async () => (await sidebar.boundingBox())?.width === before + 60,
      "the sidebar 60 pixels wider",
      STEP_MS,
    );
  });
});
