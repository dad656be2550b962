// What stays in reach in a 1280×720 window, measured by the boxes the page draws: the thread's
// header over a dragged editor area, the rail's rows with the Terminal tool window open and the rail
// short, the Keymap page's action list down to the page's bottom, the Keymap page of a settings tab
// loaded with no workbench tab open, and Compare Directories' filter beside its check box.
import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { after, before, describe } from "node:test";
import { attachIpc, openSettingsWindow, reachable, serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 30_000;

const showKeymap = async (settings) => {
  await settings
    .getByRole("navigation", { name: "Settings pages" })
    .getByRole("button", { name: "Keymap", exact: true })
    .click();
  await settings
    .getByRole("list", { name: "Actions", exact: true })
    .locator('[data-action="GotoFile"]')
    .waitFor({ timeout: STEP_MS });
};

describe("what stays in reach of the pointer", () => {
  let browser;
  let page;
  let work;

  before(async () => {
    ({ browser, page, work } = await editorWindow(server, {
      id: "e2e-layout-reach",
      files: { "src/main.rs": "fn main() {}\n", "docs/a.md": "# A\n" },
      timeoutMs: STEP_MS,
    }));
    assert.deepEqual(page.viewportSize(), { width: 1280, height: 720 });
    await goToFile(page, "src/main.rs", { exact: true, timeoutMs: STEP_MS });
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("stops the editor area's divider below the thread's header, whose Show changes stays clickable", async () => {
    const divider = page.getByRole("separator", { name: "Height of the editor area" });
    const header = page.locator(".session-bar");
    const changes = page.getByRole("button", { name: /^Show changes/ });
    const from = await divider.boundingBox();
    const top = await header.boundingBox();
    // Dragged to the middle of the header: not the window's top, which gives the area the whole height.
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + from.width / 2, top.y + top.height / 2, { steps: 8 });
    await page.mouse.up();
    const area = await page.getByRole("region", { name: "Editor", exact: true }).boundingBox();
    assert.ok(
      area.y >= top.y + top.height - 1,
      `the editor area starts at ${area.y}, over the header ending at ${top.y + top.height}`,
    );
    assert.equal(await reachable(changes), true, "Show changes under the pointer");
    // Back to half the height.
    await divider.focus();
    for (let i = 0; i < 20 && (await divider.getAttribute("aria-valuenow")) > 50; i++)
      await page.keyboard.press("ArrowDown");
  });

  it("keeps the editor area below the thread's header in a smaller window and with its height kept from before", async () => {
    const divider = page.getByRole("separator", { name: "Height of the editor area" });
    const header = page.locator(".session-bar");
    const editor = page.getByRole("region", { name: "Editor", exact: true });
    const below = async (what) => {
      const top = await header.boundingBox();
      const area = await editor.boundingBox();
      assert.ok(
        area.y >= top.y + top.height - 1,
        `${what}: the editor area starts at ${area.y}, over the header ending at ${top.y + top.height}`,
      );
    };
    // As high as it goes at the window's size.
    const toTheHeader = async () => {
      const from = await divider.boundingBox();
      const top = await header.boundingBox();
      await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
      await page.mouse.down();
      await page.mouse.move(from.x + from.width / 2, top.y + top.height / 2, { steps: 8 });
      await page.mouse.up();
    };
    const smaller = async () => {
      await page.setViewportSize({ width: 1280, height: 420 });
      await until(async () => (await editor.boundingBox())?.height < 400, "the window smaller", STEP_MS);
    };
    await toTheHeader();
    // Kept with the window's state.
    await attachIpc(page);
    await until(
      async () =>
        page.evaluate(async () => {
          const state = JSON.stringify(await window.__ipc.invoke("ui_state_load"));
          const shares = [...state.matchAll(/"editorAreas":\{[^}]*"share":([0-9.]+)/g)].map((m) => Number(m[1]));
          return shares.some((share) => share > 0.8);
        }),
      "the editor area's height kept",
      STEP_MS,
    );
    try {
      // Loaded in a smaller window: the height kept from the larger one.
      await page.setViewportSize({ width: 1280, height: 420 });
      await page.reload();
      await editor.waitFor({ timeout: STEP_MS });
      await below("its height kept, loaded in a smaller window");
      // The window made smaller under an area as high as it goes.
      await page.setViewportSize({ width: 1280, height: 720 });
      await until(async () => (await editor.boundingBox())?.height > 400, "the window larger", STEP_MS);
      await toTheHeader();
      await smaller();
      await below("the window made smaller");
    } finally {
      await page.setViewportSize({ width: 1280, height: 720 });
    }
    await divider.focus();
    for (let i = 0; i < 20 && (await divider.getAttribute("aria-valuenow")) > 50; i++)
      await page.keyboard.press("ArrowDown");
  });

  it("keeps a thread row of the rail reachable with the Terminal tool window open and the rail short", async () => {
    await page
      .getByRole("navigation", { name: "Tool window bar" })
      .getByRole("button", { name: "Terminal", exact: true })
      .click();
    await page.getByRole("region", { name: "Terminal" }).waitFor({ timeout: STEP_MS });
    // The split between the project tree and the rail, dragged down as far as it goes.
    const split = page.getByRole("separator", { name: "Resize the split" });
    const box = await split.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2, 700, { steps: 8 });
    await page.mouse.up();
    const row = page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name: "Edit Work" });
    await row.scrollIntoViewIfNeeded({ timeout: STEP_MS });
    assert.equal(await reachable(row), true, "the thread's row under the pointer");
    await row.click({ timeout: STEP_MS });
    await page
      .getByRole("navigation", { name: "Tool window bar" })
      .getByRole("button", { name: "Terminal", exact: true })
      .click();
  });

  it("puts Compare Directories' name filter apart from Show identical files", async () => {
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^View$/ }).click();
    await page.getByRole("menuitem", { name: "Compare Directories…" }).click();
    const dialog = page.getByRole("dialog", { name: "Compare Directories" });
    await dialog.waitFor({ timeout: STEP_MS });
    try {
      const filter = await dialog.getByRole("textbox", { name: "Filter by name" }).boundingBox();
      const check = await dialog.locator("label", { hasText: "Show identical files" }).boundingBox();
      // Apart by a gap, not touching.
      const gap = Math.max(
        filter.x - (check.x + check.width),
        check.x - (filter.x + filter.width),
        filter.y - (check.y + check.height),
        check.y - (filter.y + filter.height),
      );
      assert.ok(gap >= 4, `the filter ${JSON.stringify(filter)} runs into the check box ${JSON.stringify(check)}`);
    } finally {
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    }
  });

  it("draws the Keymap page's action list down to the settings page's bottom", async () => {
    const settings = await openSettingsWindow(browser.context, page);
    await showKeymap(settings);
    // The list ends where the page's scrolling content ends, with no empty band below it.
    const measured = await settings.getByRole("list", { name: "Actions", exact: true }).evaluate((list) => {
      let pane = list.parentElement;
      while (pane && getComputedStyle(pane).overflowY !== "auto" && getComputedStyle(pane).overflowY !== "scroll")
        pane = pane.parentElement;
      const l = list.getBoundingClientRect();
      const p = pane.getBoundingClientRect();
      return { listBottom: l.bottom, paneBottom: p.bottom, clipped: list.scrollHeight > list.clientHeight };
    });
    assert.ok(measured.clipped, "the list scrolls its actions");
    assert.ok(
      measured.paneBottom - measured.listBottom < 48,
      `${Math.round(measured.paneBottom - measured.listBottom)} px empty below the list: ${JSON.stringify(measured)}`,
    );
  });

  // Last: the workbench tab is closed.
  it("lists the actions on the Keymap page of a settings tab loaded while no workbench tab is open", async () => {
    const settings = await openSettingsWindow(browser.context, page);
    await page.close({ runBeforeUnload: false });
    await settings.reload();
    await attachIpc(settings);
    await showKeymap(settings);
    assert.equal(
      await settings.getByRole("list", { name: "Actions", exact: true }).getByText("Nothing to show").count(),
      0,
    );
    await settings.close();
  });
});
