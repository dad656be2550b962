// The window whole at the sizes a user meets it in a browser (1280 × 720, and a small 800 × 560):
// every window button where a click lands on it, no title or status bar that scrolls, and every text
// cut short ending in an ellipsis with its whole text as its tooltip. A screenshot of each size is
// kept for the reader.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe } from "node:test";
import { git, installQuietAgent, makeProject } from "./fixtures.mjs";
import { answerFolderPicker, browserForSuite, createQuietThread, openWindow, serverForFile } from "./harness.mjs";

const SHOTS = process.env.TARNWICK_SHOTS || join(dirname(fileURLToPath(import.meta.url)), "shots");
const WAIT = { timeout: 30_000 };
const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });

const LONG_THREAD = "Edit Work on the checkout flow and its many payment providers";
const LONG_BRANCH = "long-branch-name-for-the-branches-pane-of-the-log";

// What a page shows that breaks the rules: each finding a line.
const findings = (page) =>
  page.evaluate(() => {
    const out = [];
    for (const bar of document.querySelectorAll(".tk-titlebar, .tk-statusbar"))
      if (bar.scrollWidth > bar.clientWidth + 1)
        out.push(`${bar.className} scrolls: ${bar.scrollWidth} > ${bar.clientWidth}`);
    // A button of the title bar is hit where it is drawn, inside the window.
    for (const button of document.querySelectorAll(".tk-titlebar button")) {
      const r = button.getBoundingClientRect();
      if (r.width === 0) continue;
      const x = r.left + r.width / 2;
      const y = r.top + r.height / 2;
      const hit = document.elementFromPoint(x, y);
      if (x > window.innerWidth || !hit || !button.contains(hit))
        out.push(`title bar button ${button.getAttribute("aria-label") ?? button.textContent} is not hit`);
    }
    // Every text cut short by its box: an ellipsis, and its whole text as the tooltip of it or a
    // box around it.
    const cut = [
      ".tk-statusbar .frame-status-thread",
      ".vcs-log-branch-tree .tk-tree-label",
      ".vcs-log-ref",
      ".rail-note",
      ".frame-widget-name",
      ".frame-widget .tk-id",
    ];
    // Cut by its own box, or by a box around it that clips it: the box that draws the ellipsis.
    const clippedBy = (el) => {
      const r = el.getBoundingClientRect();
      for (let up = el.parentElement; up; up = up.parentElement) {
        // A box drawn as its contents only clips nothing.
        if (getComputedStyle(up).overflowX === "visible" || getComputedStyle(up).display === "contents") continue;
        const box = up.getBoundingClientRect();
        // Wholly outside the box that clips it (a widget that wrapped out of the bar): not drawn, not cut.
        if (r.top >= box.bottom - 1 || r.bottom <= box.top + 1) return null;
        if (r.right > box.right + 1 || r.left < box.left - 1) return up;
      }
      return null;
    };
    // And every text of the status bar's items.
    const texts = [...document.querySelectorAll(".tk-statusbar *")].filter((el) =>
      [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim()),
    );
    const listed = new Set(document.querySelectorAll(cut.join(",")));
    for (const el of new Set([...listed, ...texts])) {
      const r = el.getBoundingClientRect();
      if (r.width === 0) continue;
      const own = el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1;
      const by = own ? el : clippedBy(el);
      if (!by) continue;
      // A status bar text clipped by a box around it: that box draws the ellipsis.
      const drawer = listed.has(el) ? el : by;
      const whole = el.textContent.trim();
      const style = getComputedStyle(drawer);
      const tip = el.closest("[title], [data-tooltip]");
      const tipText = tip?.getAttribute("title") ?? tip?.getAttribute("data-tooltip") ?? "";
      if (style.textOverflow !== "ellipsis") out.push(`${el.className} "${whole}" is cut with no ellipsis`);
      if (!tipText.includes(whole)) out.push(`${el.className} "${whole}" has no tooltip with its whole text`);
    }
    return out;
  });

describe("the window at its first sizes", () => {
  const browser = browserForSuite(server, { timeoutMs: 180_000 });
  let work;
  let page;
  before(
    async () => {
      work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-first-size-"));
      await mkdir(SHOTS, { recursive: true });
      await installQuietAgent(server, work);
      const project = join(work, "shop");
      const [app] = await makeProject(project, {
        id: "e2e-first-size",
        name: "Shop with a Rather Long Project Name",
        externals: ["app"],
        files: { "README.md": "shop\n" },
      });
      git(app, "branch", LONG_BRANCH);
      ({ page } = await openWindow(browser.context, server.url));
      await page.setViewportSize({ width: 1280, height: 720 });
      await answerFolderPicker(page, () => project);
      await page.getByRole("button", { name: "Open", exact: true }).click();
      await page.getByRole("complementary", { name: "Threads" }).waitFor(WAIT);
      const { row } = await createQuietThread(
        page,
        { name: LONG_THREAD, projectId: "e2e-first-size", repo: app },
        30_000,
      );
      await row.click();
      // The Git log with its branches pane.
      await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^Git$/ }).click();
      await page.getByRole("menuitem", { name: "Show Git Log" }).click();
      await page.getByRole("tree", { name: "Branches" }).getByText(LONG_BRANCH).waitFor(WAIT);
    },
    { timeout: 180_000 },
  );
  after(async () => {
    if (work) await rm(work, { recursive: true, force: true });
  });

  for (const [width, height] of [
    [1280, 720],
    [800, 560],
  ])
    it(`at ${width} × ${height} every control is reachable and every cut text readable`, async () => {
      await page.setViewportSize({ width, height });
      await page.locator(".tk-statusbar .frame-status-thread").waitFor(WAIT);
      // Laid out at the new size before it is looked at.
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      await page.screenshot({ path: join(SHOTS, `window-${width}x${height}.png`) });
      const found = await findings(page);
      if (found.length > 0)
        found.push(
          ...(await page.evaluate(() =>
            [...document.querySelectorAll(".tk-titlebar > *, .frame-toolbar > *, .run-widget > *")].map(
              (e) =>
                `${e.className} ${Math.round(e.getBoundingClientRect().left)}+${Math.round(e.getBoundingClientRect().width)}`,
            ),
          )),
        );
      assert.deepEqual(found, []);
      // The status bar's trust question: "Trust Folder" whole inside the bar, where a click lands on it.
      const trust = page.locator(".tk-statusbar .projects-trust").getByRole("button", { name: "Trust Folder" });
      await trust.waitFor(WAIT);
      assert.deepEqual(
        await trust.evaluate((button) => {
          const r = button.getBoundingClientRect();
          const bar = button.closest(".tk-statusbar").getBoundingClientRect();
          const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return {
            whole: r.left >= bar.left && r.right <= bar.right && r.right <= window.innerWidth,
            hit: !!at && button.contains(at),
          };
        }),
        { whole: true, hit: true },
      );
      // The window's own button takes a click: closing asks first, and Cancel keeps the window.
      await page.locator(".tk-titlebar").getByRole("button", { name: "Close the Window" }).click();
      // The only window: closing it closes the application, which asks first.
      const confirm = page.getByRole("alertdialog", { name: "Close application?" });
      await confirm.waitFor(WAIT);
      await confirm.getByRole("button", { name: "Cancel" }).click();
      await confirm.waitFor({ state: "detached", ...WAIT });
    });
});
