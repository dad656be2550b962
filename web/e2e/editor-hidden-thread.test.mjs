// A thread's editor while another thread is shown: its view is destroyed and made again on return
// from what the tab kept (text not saved, caret, undo, scroll), and nothing keeps the destroyed view
// alive. Code vision's widgets stay in the kept state, and the change markers follow the root's git
// status for as long as the page lives: either holding the view kept every hidden thread's editor,
// DOM and all. Its Find Usages searches and its colours come back with it.
import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { createQuietThread, serverForFile } from "./harness.mjs";
import { documentServerReady, editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 60_000;
const ID = "e2e-editor-hidden-thread";

// Enough functions for code vision's lines and for a scroll well past the first screen; no two
// lines alike, so the line at the top says where the editor stands.
const MAIN_C = Array.from(
  { length: 120 },
  (_, i) => `static int function_${i}(int a) {\n  int x = a * ${i};\n  return x + ${i};\n} /* ${i} */\n`,
).join("");

// The first line drawn below a scroller's top edge. Run in the page.
function lineAtTop(scroller) {
  const top = scroller.getBoundingClientRect().top;
  return [...scroller.querySelectorAll(".cm-line")].find((l) => l.getBoundingClientRect().bottom > top + 1)
    ?.textContent;
}

// Records the line each scroll of the thread's editor puts at its top, from now until
// `window.__linesScrolledTo()` answers them. Run in the page.
function recordLinesScrolledTo(lineAtTop, path) {
  const lines = [];
  const record = (e) => {
    const s = e.target;
    if (s instanceof Element && s.matches(".cm-scroller") && s.querySelector(`.cm-content[aria-label$="${path}"]`))
      lines.push(lineAtTop(s));
  };
  document.addEventListener("scroll", record, true);
  window.__linesScrolledTo = () => {
    document.removeEventListener("scroll", record, true);
    return lines;
  };
}

describe("an editor of a thread that is not shown", () => {
  let browser;
  let page;
  let work;

  const rail = () => page.getByRole("complementary", { name: "Threads" });
  const editor = () => page.getByRole("textbox", { name: /^Editor for (.*\/)?main\.c$/ });
  const scroller = () => page.locator(".cm-scroller").filter({ has: editor() });
  const topLine = () => scroller().evaluate(lineAtTop);
  // Once the page has drawn what it changed: the frame after the next, as a correction asked while
  // one frame is drawn is written in the next.
  const drawn = () =>
    page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  const firstLine = () => editor().locator(".cm-line").first().textContent();
  // The line at the editor's top once scrolled down, read once the page has drawn it: between a
  // change of code vision's lines and the next frame the editor has not yet put the line at the top
  // back in place.
  const scrolledTop = async () => {
    let atTop;
    await until(
      async () => {
        atTop = await topLine();
        await drawn();
        return /\d/.test(atTop ?? "") && atTop !== "static int function_0(int a) {" && (await topLine()) === atTop;
      },
      "the editor scrolled",
      STEP_MS,
    );
    return atTop;
  };
  const show = async (name) => {
    await rail().getByRole("row", { name }).click();
    await page.getByRole("region", { name: `Session of ${name}`, exact: true }).waitFor({ timeout: STEP_MS });
  };
  // "Edit Work" shown again, its editor with `line` at its top; `seen` says what stood there instead.
  const shownAgainAt = async (line, seen) => {
    await show("Edit Work");
    await editor().waitFor({ timeout: STEP_MS });
    await until(async () => (await topLine()) === line, "the scroll kept", STEP_MS, seen);
  };

  before(async () => {
    ({ browser, page, work } = await editorWindow(server, {
      id: ID,
      files: { "main.c": MAIN_C },
      timeoutMs: STEP_MS,
    }));
    await createQuietThread(page, { name: "Other Work", projectId: ID, repo: join(work, "shop", "app") }, STEP_MS);
    await show("Edit Work");
    await goToFile(page, "main.c", { exact: true, timeoutMs: STEP_MS });
    await editor().waitFor({ timeout: STEP_MS });
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("comes back with its text, caret, undo and scroll, and lets the view it had go", async () => {
    // Code vision has drawn its lines: its widgets are in the state the tab keeps.
    await editor().locator(".cm-lsp-vision").first().waitFor({ timeout: STEP_MS });
    await editor().click();
    await page.keyboard.press("Control+Home");
    // One input: one step of the undo history.
    await page.keyboard.insertText("int added;\n");
    await until(async () => (await firstLine()) === "int added;", "the edit", STEP_MS);
    await scroller().evaluate((s) => (s.scrollTop = 900));
    const shownAtTop = await scrolledTop();
    // The view's content, held weakly: only something else keeps it once the view is destroyed.
    await editor().evaluate((content) => (window.__hiddenContent = new WeakRef(content)));

    // Work goes on in the other thread's editor: what showed the hidden one (the status bar, the
    // navigation bar) has been drawn again for another view since.
    await show("Other Work");
    await goToFile(page, "main.c", { exact: true, timeoutMs: STEP_MS });
    await until(
      async () =>
        await page.evaluate(
          () => !window.__hiddenContent.deref()?.isConnected && document.activeElement?.closest(".cm-content") !== null,
        ),
      "the other thread's editor to take the focus",
      STEP_MS,
    );
    const cdp = await page.context().newCDPSession(page);
    await until(
      async () => {
        await cdp.send("HeapProfiler.collectGarbage");
        return page.evaluate(() => window.__hiddenContent.deref() === undefined);
      },
      "the destroyed view to be collected",
      STEP_MS,
    );
    await cdp.detach();

    await page.evaluate(`(${recordLinesScrolledTo})(${lineAtTop}, "/edit-work/main.c")`);
    // The same line at the top, though the lines above the screen are estimated anew and code vision's
    // lines are drawn again by the new view.
    await shownAgainAt(shownAtTop, async () => {
      const seen = await page.evaluate(() => ({
        scrolls: window.__linesScrolledTo(),
        focused: document.activeElement?.className ?? null,
        visible: document.visibilityState,
      }));
      return `(${JSON.stringify(await topLine())} at the top, not ${JSON.stringify(shownAtTop)}; ${JSON.stringify(seen)})`;
    });
    // Nor did the view stand elsewhere on the way: put back by an estimate of the heights above, or
    // moved again by the editor's own correction for heights measured in the same frame.
    assert.deepEqual(
      [...new Set(await page.evaluate(() => window.__linesScrolledTo()))],
      [shownAtTop],
      "each scroll of the view made again put the kept line at its top",
    );
    // The focus given from elsewhere in the page, not by the editor: the browser scrolls the editor to
    // the first text it holds, and the view is put back where it stood by the frames drawn after.
    await rail().getByRole("row", { name: "Edit Work" }).focus();
    await editor().focus();
    await page.locator(".frame-statusbar").getByText("Ln 2, Col 1", { exact: true }).waitFor({ timeout: STEP_MS });
    await drawn();
    assert.equal(await topLine(), shownAtTop, "the place held until the user moves the view");
    await page.keyboard.press("Control+Home");
    await until(async () => (await firstLine()) === "int added;", "the text not saved kept", STEP_MS);
    await page.keyboard.press("Control+z");
    await until(async () => (await firstLine()) === "static int function_0(int a) {", "the edit undone", STEP_MS);
    assert.equal(await editor().locator(".cm-line").nth(1).textContent(), "  int x = a * 0;");
  });
  it("brings back the thread's Find Usages searches when it is shown again", async () => {
    await show("Edit Work");
    await editor().waitFor({ timeout: STEP_MS });
    await editor().focus();
    // The view was made again: Alt+F7 waits for the page to hold its server ready for it.
    await documentServerReady(page, "clangd", STEP_MS);
    await page.keyboard.press("Control+Home");
    // Into the name of the first function: past "static" and "int".
    await page.keyboard.press("Control+ArrowRight");
    await page.keyboard.press("Control+ArrowRight");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Alt+F7");
    const usages = page.getByRole("region", { name: "Find Usages" });
    const search = usages.getByRole("tab", { name: "Usages of 'function_0'" });
    await search.waitFor({ timeout: STEP_MS });

    // The other thread has no search of its own: the window goes with the thread.
    await show("Other Work");
    await usages.waitFor({ state: "detached", timeout: STEP_MS });
    await show("Edit Work");
    await search.waitFor({ timeout: STEP_MS });
  });

  it("colours its text by its language again when shown", async () => {
    const keyword = () =>
      editor()
        .locator(".cm-line")
        .first()
        .locator("span", { hasText: /^static$/ });
    await show("Edit Work");
    await keyword().first().waitFor({ timeout: STEP_MS });
    await show("Other Work");
    await editor().waitFor({ timeout: STEP_MS });
    await show("Edit Work");
    await editor().waitFor({ timeout: STEP_MS });
    // A keyword no language server marks: only the language's own parse colours it.
    await keyword().first().waitFor({ timeout: STEP_MS });
    const [coloured, plain] = await keyword()
      .first()
      .evaluate((span) => [getComputedStyle(span).color, getComputedStyle(span.closest(".cm-line")).color]);
    assert.notEqual(coloured, plain, "the keyword coloured apart from the line's text");
  });

  it("keeps the line at its top when the heights above change and another update comes before it measures", async () => {
    await show("Edit Work");
    await editor().waitFor({ timeout: STEP_MS });
    // By the wheel, as the user: the view made again holds the place it was left at until then. Once
    // it is laid out and has put that place back, which a wheel turned before would not move.
    await until(
      async () => await scroller().evaluate((s) => s.scrollHeight - s.clientHeight > 900),
      "the editor laid out",
      STEP_MS,
    );
    await drawn();
    // Turned again while the view has not moved: on a busy machine the first turn can come before
    // the page takes wheels over the editor.
    let shownAtTop;
    await until(
      async () => {
        if ((await scroller().evaluate((s) => s.scrollTop)) < 100) {
          await scroller().hover();
          await page.mouse.wheel(0, 900);
        }
        shownAtTop = await topLine();
        await drawn();
        return (
          /\d/.test(shownAtTop ?? "") &&
          shownAtTop !== "static int function_0(int a) {" &&
          (await topLine()) === shownAtTop
        );
      },
      "the editor scrolled by the wheel",
      STEP_MS,
      async () => JSON.stringify({ atTop: await topLine(), scrollTop: await scroller().evaluate((s) => s.scrollTop) }),
    );
    // Three lines above the screen, as another writer's text arrives, and a second update in the same
    // task: the editor's own keeping of the line at the top takes the line the first update left there,
    // three rows higher up in the text.
    await editor().evaluate((content) => {
      // The view of the content, as EditorView.findFromDOM finds it.
      const view = content.cmTile.root.view;
      view.dispatch({ changes: { from: 0, insert: "// one\n// two\n// three\n" } });
      view.dispatch({});
    });
    // Once the page has drawn it and what the edit sets off has come (the back end's answers can move
    // the heights above again on a busy machine): the line the editor keeps at the top is the same one.
    await drawn();
    await until(
      async () => (await topLine()) === shownAtTop,
      "the same line at the top after the lines above came",
      STEP_MS,
      async () => `(${JSON.stringify(await topLine())} at the top, not ${JSON.stringify(shownAtTop)})`,
    );

    await show("Other Work");
    await goToFile(page, "main.c", { exact: true, timeoutMs: STEP_MS });
    await shownAgainAt(shownAtTop, async () => `(${JSON.stringify(await topLine())} at the top)`);
  });
});
