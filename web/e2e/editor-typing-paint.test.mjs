// A key typed in the editor repaints the editor, not the window around it: the stage, the status bar
// and the stripes are each painted as a whole (a stacking context of their own, whose last painting
// the browser copies), and the tool-window areas too while keys go in. At rest a tool window's popup
// drawn in place still covers the editor.
import assert from "node:assert/strict";
import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

// Each part around the editor, and whether it is painted as a whole at rest too.
const PARTS = [
  [".stage", true],
  [".frame-statusbar", true],
  [".tw-stripe", true],
  [".tw-area", false],
];

describe("painting around the editor while typing", () => {
  let browser;
  let page;

  const selectors = PARTS.map(([s]) => s);
  // The page's own record of each change of the typing mark, with each part's count and how many of
  // them are painted as a whole at that change: a loaded machine may read the window only after the
  // pause has ended the mark.
  const recordTyping = () =>
    page.evaluate((selectors) => {
      window.__partsNow = () =>
        selectors.map((s) => {
          const all = [...document.querySelectorAll(s)];
          return [s, all.length, all.filter((el) => getComputedStyle(el).isolation === "isolate").length];
        });
      window.__typingChanges = [];
      new MutationObserver(() =>
        window.__typingChanges.push({
          typing: "typing" in document.documentElement.dataset,
          parts: window.__partsNow(),
        }),
      ).observe(document.documentElement, { attributes: true, attributeFilter: ["data-typing"] });
    }, selectors);
  const typingChanges = () => page.evaluate(() => window.__typingChanges);
  const isolation = () => page.evaluate(() => window.__partsNow());
  const typing = () => page.evaluate(() => "typing" in document.documentElement.dataset);

  before(async () => {
    ({ browser, page } = await editorWindow(server, {
      id: "e2e-editor-typing-paint",
      files: { "main.c": "int main(void) {\n  return 0;\n}\n" },
      timeoutMs: STEP_MS,
    }));
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("paints the parts around the editor as wholes, the tool-window areas only while keys go in", async () => {
    await goToFile(page, "main.c", { timeoutMs: STEP_MS });
    const editor = page.getByRole("textbox", { name: /^Editor for .*main\.c$/ });
    await editor.waitFor({ timeout: STEP_MS });
    await editor.locator(".cm-line").first().click();
    await until(async () => !(await typing()), "the window at rest before the keys", STEP_MS);

    await recordTyping();
    await page.keyboard.type("x");
    await until(async () => (await typingChanges()).length >= 2, "the typing mark set and ended", STEP_MS);
    const [during, after] = await typingChanges();
    assert.equal(during.typing, true, "the window marked as typed into");
    for (const [selector, count, whole] of during.parts) {
      assert.ok(count > 0, `${selector} is in the window`);
      assert.equal(whole, count, `${selector} painted as a whole while keys go in`);
    }
    assert.equal(after.typing, false, "the typing's pause");
    const atRest = new Map(after.parts.map(([s, count, whole]) => [s, whole === count ? "whole" : whole]));
    for (const [selector, always] of PARTS)
      assert.equal(atRest.get(selector), always ? "whole" : 0, `${selector} at rest`);
    assert.deepEqual(await isolation(), after.parts, "the window at rest stays as the pause left it");

    // A popup a tool window draws in place, over the editor: at rest it is above the editor.
    const hit = await page.evaluate(() => {
      const content = document.querySelector(".editor-area .cm-content").getBoundingClientRect();
      const popup = document.createElement("div");
      popup.className = "e2e-popup";
      Object.assign(popup.style, {
        position: "fixed",
        zIndex: "var(--tk-z-popover)",
        left: `${content.left + 10}px`,
        top: `${content.top + 10}px`,
        width: "40px",
        height: "40px",
        background: "red",
      });
      document.querySelector(".tw-area .tw-window").append(popup);
      const at = document.elementFromPoint(content.left + 30, content.top + 30);
      popup.remove();
      return at?.className;
    });
    assert.equal(hit, "e2e-popup", "a tool window's popup covers the editor at rest");
  });
});
