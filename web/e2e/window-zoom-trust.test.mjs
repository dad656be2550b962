// The window's zoom and the trust question under --serve. Settings › Appearance › Zoom zooms the
// page at once, after a reload and after a restart, from the back end's setting alone; and the status
// bar's "Trust Folder" and "Don't Trust" stay whole where a click lands on them, with a file open (the
// editor's widgets on the bar) and a status message, at the window's sizes and at 150 %; so does the
// title bar's Close, its other widgets giving way. A screenshot of each is kept for the reader.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe } from "node:test";
import { goToFile } from "./editor-fixture.mjs";
import { openReadmeProjectThread } from "./fixtures.mjs";
import { titleBarShown } from "./title-bar-shown.mjs";
import {
  attachIpc,
  browserForSuite,
  expandSettingsNode,
  openSettingsWindow,
  openWindow,
  serverForFile,
  startServer,
  until,
} from "./harness.mjs";

const SHOTS = process.env.TARNWICK_SHOTS || join(dirname(fileURLToPath(import.meta.url)), "shots");
const WAIT = { timeout: 30_000 };
const TEST_TIMEOUT_MS = 180_000;
const { server, it } = await serverForFile({ testTimeoutMs: TEST_TIMEOUT_MS });
const MESSAGE = "Say what the shop sells and where it ships on its front page";

// The width and height in pixels of a PNG, from its header.
const pngSize = (png) => ({ width: png.readUInt32BE(16), height: png.readUInt32BE(20) });

describe("the window's zoom and the trust question", () => {
  const browser = browserForSuite(server, { timeoutMs: TEST_TIMEOUT_MS });
  let work;
  let page;
  let serving = server;
  // The known control's size in screen pixels at 100 %.
  let plain;
  before(
    async () => {
      work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-zoom-trust-"));
      await mkdir(SHOTS, { recursive: true });
      let worktree;
      ({ page, worktree } = await openReadmeProjectThread(browser, server, work, {
        id: "e2e-zoom-trust",
        files: { "README.md": "shop\n", "notes.txt": "notes\n" },
        thread: "Front Page Work",
        viewport: { width: 1100, height: 720 },
        timeoutMs: WAIT.timeout,
      }));
      // A file open: the editor's widgets on the bar.
      await goToFile(page, "notes.txt", { timeoutMs: WAIT.timeout });
      await page.getByRole("textbox", { name: /^Editor for (.*\/)?notes\.txt$/ }).waitFor(WAIT);
      // A status message: a commit from the Commit window says what it committed.
      await writeFile(join(worktree, "README.md"), "shop, selling\n");
      await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^Git$/ }).click();
      await page.getByRole("menuitem", { name: "Commit…" }).click();
      const panel = page.getByRole("complementary", { name: "Commit" });
      await panel
        .getByRole("treeitem")
        .filter({ hasText: /^README\.md/ })
        .waitFor(WAIT);
      await panel.getByRole("textbox", { name: "Commit message" }).fill(MESSAGE);
      await panel.getByRole("button", { name: "Commit", exact: true }).click();
      await page.locator("[data-status-message]", { hasText: MESSAGE }).waitFor(WAIT);
    },
    { timeout: TEST_TIMEOUT_MS },
  );
  after(async () => {
    if (serving !== server) await serving.stop();
    if (work) await rm(work, { recursive: true, force: true });
  });

  // Each answer of the trust question: drawn whole inside the bar and the window, and where a click at
  // its centre lands on it; with what the bar shows beside it.
  const trustAnswers = () =>
    page.evaluate(() => {
      const bar = document.querySelector(".tk-statusbar").getBoundingClientRect();
      const answers = ["Trust Folder", "Don't Trust"].map((name) => {
        const button = [...document.querySelectorAll(".tk-statusbar .projects-trust button")].find(
          (b) => b.textContent === name,
        );
        if (!button) return { name, drawn: false };
        const r = button.getBoundingClientRect();
        const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        const cut = [button, ...button.querySelectorAll("*")].some((el) => el.scrollWidth > el.clientWidth + 1);
        return {
          name,
          drawn: true,
          whole: !cut && r.width > 0 && r.left >= bar.left && r.right <= bar.right && r.right <= innerWidth,
          hit: !!at && button.contains(at),
        };
      });
      return {
        answers,
        editorOpen: !!document.querySelector(".cm-editor"),
        message: document.querySelector(".frame-status-message-text")?.textContent ?? "",
        scrolls:
          document.querySelector(".tk-statusbar").scrollWidth > document.querySelector(".tk-statusbar").clientWidth + 1,
      };
    });
  const titleBar = async () => {
    const { controls, faults, scrolls } = await page.evaluate(titleBarShown);
    return { controls, faults, scrolls };
  };
  const whole = [
    { name: "Trust Folder", drawn: true, whole: true, hit: true },
    { name: "Don't Trust", drawn: true, whole: true, hit: true },
  ];
  const laidOut = () =>
    page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  // The known control: the title bar's Close button, as a screenshot of it measures it.
  const closeButton = () => page.locator(".tk-titlebar").getByRole("button", { name: "Close the Window" });
  const closeSize = async () => pngSize(await closeButton().screenshot());
  const zoomed = () => page.evaluate(() => document.documentElement.style.zoom || "1");
  const expectZoomed = async (what) => {
    await until(async () => (await zoomed()) === "1.5", `${what}: the page at 150 %`, WAIT.timeout);
    await laidOut();
    const size = await closeSize();
    assert.ok(
      Math.abs(size.width - plain.width * 1.5) <= 1 && Math.abs(size.height - plain.height * 1.5) <= 1,
      `${what}: the Close button is ${size.width}×${size.height}, at 100 % ${plain.width}×${plain.height}`,
    );
  };

  // At `width` × `height` with the page at `zoom`: both answers whole and hit beside the open file and
  // the status message, nothing scrolled; the screenshot kept.
  const answersAt = (zoom, width, height) =>
    it(`at ${zoom} % in ${width} × ${height} with a file open and a status message both answers are whole and hit`, async () => {
      await page.setViewportSize({ width, height });
      await until(async () => (await zoomed()) === String(zoom / 100), `the page at ${zoom} %`, WAIT.timeout);
      await laidOut();
      await page.screenshot({ path: join(SHOTS, `trust-${zoom}-${width}x${height}.png`) });
      const shown = await trustAnswers();
      assert.equal(shown.editorOpen, true);
      assert.equal(shown.message.includes(MESSAGE), true, shown.message);
      assert.equal(shown.scrolls, false);
      assert.deepEqual(shown.answers, whole);
    });

  // At `width` × `height` with the page at `zoom`: the title bar's controls whole and hit, the other
  // widgets given way; the screenshot kept. A browser tab is closed, not minimized or maximized.
  const titleBarAt = (zoom, width, height) =>
    it(`at ${zoom} % in ${width} × ${height} the title bar's controls are whole and hit, the other widgets give way`, async () => {
      await page.setViewportSize({ width, height });
      await until(async () => (await zoomed()) === String(zoom / 100), `the page at ${zoom} %`, WAIT.timeout);
      await laidOut();
      await page.screenshot({ path: join(SHOTS, `titlebar-${zoom}-${width}x${height}.png`) });
      const shown = await titleBar();
      assert.deepEqual(shown, {
        controls: [{ name: "Close the Window", whole: true, hit: true }],
        faults: [],
        scrolls: false,
      });
    });

  answersAt(100, 1100, 720);
  answersAt(100, 1280, 720);
  titleBarAt(100, 1100, 720);
  titleBarAt(100, 800, 600);

  it("Settings › Appearance › Zoom 150 % zooms the window at once", async () => {
    await page.setViewportSize({ width: 1100, height: 720 });
    await laidOut();
    plain = await closeSize();
    assert.equal(await zoomed(), "1");
    const settings = await openSettingsWindow(browser.context, page);
    const nav = settings.getByRole("navigation", { name: "Settings pages" });
    await expandSettingsNode(nav, "Appearance & Behavior", WAIT.timeout);
    await nav.getByRole("button", { name: "Appearance", exact: true }).click();
    await settings.getByLabel("Zoom").selectOption("150");
    await settings.getByRole("button", { name: "Apply", exact: true }).click();
    await expectZoomed("at once");
    await settings.close();
  });

  answersAt(150, 1100, 720);
  answersAt(150, 1280, 720);
  answersAt(150, 800, 600);

  titleBarAt(150, 1100, 720);
  titleBarAt(150, 1280, 720);
  titleBarAt(150, 800, 600);

  // The largest zoom in a small window: the answers and the title bar's Close still whole where a
  // click lands on them.
  it("at 300 % in 800 × 600 both answers and the title bar's Close are whole and hit, and back at 150 %", async () => {
    const setZoom = (value) =>
      page.evaluate(
        (v) =>
          window.__ipc.invoke("editor_settings_set", {
            threadId: null,
            scope: "global",
            key: "appearance.zoom",
            value: v,
          }),
        value,
      );
    await page.setViewportSize({ width: 800, height: 600 });
    await setZoom(300);
    try {
      await until(async () => (await zoomed()) === "3", "the page at 300 %", WAIT.timeout);
      await laidOut();
      await page.screenshot({ path: join(SHOTS, "trust-300-800x600.png") });
      const shown = await trustAnswers();
      assert.equal(shown.scrolls, false);
      assert.deepEqual(shown.answers, whole);
      // The title bar's Close too.
      assert.deepEqual(await titleBar(), {
        controls: [{ name: "Close the Window", whole: true, hit: true }],
        faults: [],
        scrolls: false,
      });
    } finally {
      await setZoom(150);
    }
    await until(async () => (await zoomed()) === "1.5", "the page at 150 % again", WAIT.timeout);
  });

  it("after a reload the window is at 150 %", async () => {
    await page.setViewportSize({ width: 1100, height: 720 });
    await page.reload();
    await attachIpc(page);
    await expectZoomed("after a reload");
  });

  // Under the tab's zoom the browser gives pointer positions in the tab's pixels while the page lays
  // out in its own: a menu placed at the click must still open where the pointer is, and a click at
  // a row's centre, as the user sees it, must land on that row.
  it("at 150 % a context menu opens where the pointer is and its item under the pointer is the one clicked", async () => {
    await page.setViewportSize({ width: 1100, height: 720 });
    await until(async () => (await zoomed()) === "1.5", "the page at 150 %", WAIT.timeout);
    await laidOut();
    const row = page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name: "Front Page Work" });
    const box = await row.boundingBox();
    const at = { x: Math.round(box.x + box.width / 3), y: Math.round(box.y + box.height / 2) };
    await page.mouse.click(at.x, at.y, { button: "right" });
    const menu = page.getByRole("menu", { name: "Actions menu of Front Page Work" });
    await menu.waitFor(WAIT);
    const shown = await menu.boundingBox();
    // A corner of the menu at the pointer (it opens upward or leftward where the window ends), or
    // the menu held at the window's edge.
    const near = (a, b) => Math.abs(a - b) <= 8;
    const where = `the menu at ${shown.x}, ${shown.y} (${shown.width} × ${shown.height}); the click at ${at.x}, ${at.y}`;
    assert.ok(near(shown.x, at.x) || near(shown.x + shown.width, at.x) || shown.x + shown.width >= 1100 - 24, where);
    assert.ok(
      near(shown.y, at.y) || near(shown.y + shown.height, at.y) || shown.y <= 24 || shown.y + shown.height >= 720 - 24,
      where,
    );
    // The page's own hit test, asked at the point the page measures for its first item, finds it.
    const hits = await menu
      .getByRole("menuitem")
      .first()
      .evaluate((item) => {
        const r = item.getBoundingClientRect();
        const found = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return !!found && item.contains(found);
      });
    assert.equal(hits, true);
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "hidden", timeout: WAIT.timeout });
  });

  it("after a restart the window is at 150 %", async () => {
    await page.setViewportSize({ width: 1100, height: 720 });
    server.kill();
    await server.exited();
    serving = await startServer({ home: server.home, quorrel: server.quorrel });
    await page.close();
    ({ page } = await openWindow(browser.context, serving.url));
    await page.setViewportSize({ width: 1100, height: 720 });
    await expectZoomed("after a restart");
    await page.screenshot({ path: join(SHOTS, "zoom-150-restarted.png") });
  });
});
