// The box a tab's view is made in: fixed at its place in the flow and sized to its host, so that the
// editor's walks up its ancestors stop at it; the same size as the host through every resize, and back in
// the flow while a box above it is scrolled (a fixed box does not move with it).
import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 60_000;
const ID = "e2e-editor-view-box";

const MAIN_C = Array.from({ length: 80 }, (_, i) => `int value_${i} = ${i};\n`).join("");

// The box the view is made in and its host's, and how the box is placed. Run in the page.
function boxes(content) {
  const view = content.closest(".cm-editor").parentElement;
  const host = view.parentElement;
  const r = (e) => {
    const b = e.getBoundingClientRect();
    return [b.left, b.top, b.width, b.height].map((v) => Math.round(v * 2) / 2);
  };
  return { view: r(view), host: r(host), position: getComputedStyle(view).position };
}

describe("the editor's view box", () => {
  let browser;
  let page;
  let work;

  const editor = () => page.getByRole("textbox", { name: /^Editor for (.*\/)?main\.c$/ });
  const placed = () => editor().evaluate(boxes);
  // Until the view covers its host exactly, placed as `position`; answers the boxes.
  const coversHost = async (position, what) => {
    let seen;
    await until(
      async () => {
        seen = await placed();
        return seen.position === position && seen.view.every((v, i) => Math.abs(v - seen.host[i]) <= 0.5);
      },
      what,
      STEP_MS,
      () => JSON.stringify(seen),
    );
    return seen;
  };

  before(async () => {
    ({ browser, page, work } = await editorWindow(server, { id: ID, files: { "main.c": MAIN_C }, timeoutMs: STEP_MS }));
    await goToFile(page, "main.c", { exact: true, timeoutMs: STEP_MS });
    await editor().waitFor({ timeout: STEP_MS });
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("covers its host through a drag of the editor area's divider and a smaller window", async () => {
    const first = await coversHost("fixed", "the view on its host");
    assert.ok(first.host[2] > 100 && first.host[3] > 100, JSON.stringify(first));

    // The divider above the editor area, dragged down: the host is shorter and lower.
    const divider = await page.locator(".editor-area-divider").boundingBox();
    const x = divider.x + divider.width / 2;
    const y = divider.y + divider.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y + 40, { steps: 4 });
    await page.mouse.up();
    const dragged = await coversHost("fixed", "the view on its host after the drag");
    assert.ok(dragged.host[1] > first.host[1] + 20 && dragged.host[3] < first.host[3] - 20, JSON.stringify(dragged));

    const size = page.viewportSize();
    await page.setViewportSize({ width: size.width - 200, height: size.height - 100 });
    const smaller = await coversHost("fixed", "the view on its host in a smaller window");
    assert.ok(smaller.host[2] < dragged.host[2], JSON.stringify(smaller));

    // What is typed and clicked still lands in the view.
    await editor().click();
    await page.keyboard.press("Control+Home");
    await page.keyboard.type("int typed;\n");
    await until(
      async () => (await editor().locator(".cm-line").first().textContent()) === "int typed;",
      "the typed line",
      STEP_MS,
    );
    await page.setViewportSize(size);
    await coversHost("fixed", "the view on its host at the first size again");
  });

  it("is back in the flow while a box above it is scrolled or could be", async () => {
    const size = page.viewportSize();
    // A window under the frame's least height: the frame's body scrolls (the editor's lower half
    // below it), and the caret typed at the text's end is shown by scrolling it.
    await page.setViewportSize({ width: 400, height: 170 });
    const body = page.locator(".frame-body");
    await until(
      () => body.evaluate((b) => b.scrollHeight > b.clientHeight + 10),
      "the frame's body to overflow",
      STEP_MS,
    );
    await coversHost("static", "the view in the flow in the small window");
    await editor().focus();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("int last;");
    await until(
      () =>
        page.evaluate(() => {
          const caret = document.querySelector(".editor-area .cm-cursor-primary")?.getBoundingClientRect();
          return !!caret && caret.height > 0 && caret.top >= 0 && caret.bottom <= innerHeight;
        }),
      "the caret shown in the small window",
      STEP_MS,
    );
    assert.ok((await body.evaluate((b) => b.scrollTop)) > 0, "the frame's body was not scrolled to the caret");
    await coversHost("static", "the view in the flow while the frame's body is scrolled");

    // The page itself scrolled sideways: the frame's bars shorten their texts rather than grow wider
    // than the window, so a box of the page's own, wider than the window and outside the frame, gives
    // the page its width to scroll.
    await page.setViewportSize({ width: 900, height: size.height });
    await coversHost("fixed", "the view fixed in a window the frame fits");
    const sideways = await page.evaluate(() => {
      const wide = document.createElement("div");
      wide.id = "e2e-wider-than-window";
      wide.style.cssText = "position: absolute; left: 0; top: 0; width: calc(100vw + 200px); height: 1px";
      document.body.append(wide);
      const root = document.scrollingElement;
      root.scrollLeft = 40;
      return root.scrollLeft;
    });
    assert.ok(sideways > 0, "the page did not scroll sideways");
    await coversHost("static", "the view in the flow while the page is scrolled");
    await page.evaluate(() => {
      document.scrollingElement.scrollLeft = 0;
    });
    await coversHost("fixed", "the view fixed once the page is back");
    await page.evaluate(() => document.getElementById("e2e-wider-than-window").remove());
    await page.setViewportSize(size);
    await coversHost("fixed", "the view fixed at the first size");
  });
});
