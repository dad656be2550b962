// A key typed in the editor repaints the editor, not the window around it: the stage, the status bar,
// the stripes and the editor area's tab strip and navigation bars are each painted as a whole (a
// stacking context of their own, whose last painting the browser copies), and the tool-window areas
// and the title bar too while keys go in. At rest a tool window's popup drawn in place still covers
// the editor, and the title bar's menu covers the window below it at any time. The caret's blink is held while the caret moves (each
// start of it is an animation the browser draws frames for) and goes on from where it stands. The view
// is laid out on its own at all times, its tooltips drawn in a layer of the page outside it. Nothing
// in the window listens for an animation's iterations, for which the browser draws every frame before
// each iteration of the caret's blink.
import assert from "node:assert/strict";
import { after, before, describe } from "node:test";
import { reachable, serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

// Each part around the editor, and whether it is painted as a whole at rest too.
const PARTS = [
  [".stage", true],
  [".frame-statusbar", true],
  [".tw-stripe", true],
  [".tw-area", false],
  [".frame-titlebar", false],
  [".editor-tabs-bar", true],
  [".editor-navbar", true],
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
  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for (.*/)?${name.replace(/\./g, "\\.")}$`) });
  const lineText = () =>
    page.evaluate(
      () => document.activeElement?.closest?.(".cm-editor")?.querySelector(".cm-activeLine")?.textContent ?? null,
    );

  before(async () => {
    ({ browser, page } = await editorWindow(server, {
      id: "e2e-editor-typing-paint",
      files: {
        "main.c": "int main(void) {\n  return 0;\n}\n",
        "long.c": Array.from({ length: 120 }, (_, i) => `int value_${i} = ${i};\n`).join(""),
        "notes.md": "A wrongg word here.\n\nAnother line.\n",
      },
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
  it("draws the title bar's menu over the window below it while keys go in", async () => {
    const editor = page.getByRole("textbox", { name: /^Editor for .*main\.c$/ });
    await editor.locator(".cm-line").first().click();
    const barWhole = () =>
      page.evaluate(() => getComputedStyle(document.querySelector(".frame-titlebar")).isolation === "isolate");
    // The mark as keys set it, held here so that the typing's pause cannot end it meanwhile.
    await page.evaluate(() => (document.documentElement.dataset.typing = ""));
    try {
      assert.equal(await barWhole(), true, "the title bar painted as a whole while keys go in");
      await page.locator(".tk-menubar-trigger").first().click();
      const panel = page.locator(".tk-menubar-panel");
      await panel.waitFor({ timeout: STEP_MS });
      assert.equal(await barWhole(), false, "the bar with its menu open is painted with the window");
      const hit = await page.evaluate(() => {
        const panel = document.querySelector(".tk-menubar-panel");
        const r = panel.getBoundingClientRect();
        const below = document.querySelector(".frame-body").getBoundingClientRect();
        const y = Math.max(r.top, below.top) + (Math.min(r.bottom, below.bottom) - Math.max(r.top, below.top)) / 2;
        return panel.contains(document.elementFromPoint(r.left + r.width / 2, y));
      });
      assert.equal(hit, true, "the menu covers the window below the title bar");
      await page.keyboard.press("Escape");
      await panel.waitFor({ state: "detached", timeout: STEP_MS });
      assert.equal(await barWhole(), true, "painted as a whole again once the menu is closed");
    } finally {
      await page.evaluate(() => delete document.documentElement.dataset.typing);
    }
  });

  it("holds the caret's blink while keys move it and goes on with the blink from where it stands", async () => {
    await goToFile(page, "main.c", { timeoutMs: STEP_MS });
    const editor = page.getByRole("textbox", { name: /^Editor for .*main\.c$/ });
    await editor.waitFor({ timeout: STEP_MS });
    await editor.locator(".cm-line").first().click();
    // Each change of the caret layer's hold, with what the layer shows then; each key's time; each
    // move of the caret; each start of the blink. A key's time is its input: on a busy machine the
    // key's text can come well after its keydown. A move's time is when the view takes it, which on a
    // busy machine can come tens of milliseconds after the input: the blink stands where the move put it.
    await page.evaluate(() => {
      const layer = document.querySelector(".editor-area .cm-editor.cm-focused .cm-cursorLayer");
      window.__caret = { period: parseFloat(layer.style.animationDuration), keys: [], moves: [], holds: [], starts: 0 };
      document.addEventListener("input", () => window.__caret.keys.push(performance.now()), true);
      const view = layer.closest(".cm-editor").querySelector(".cm-content").cmTile.root.view;
      const update = view.update.bind(view);
      view.update = (transactions) => {
        if (transactions.some((tr) => tr.selection)) window.__caret.moves.push(performance.now());
        return update(transactions);
      };
      layer.addEventListener("animationstart", () => window.__caret.starts++);
      new MutationObserver(() => {
        const held = layer.classList.contains("cm-tk-caretHeld");
        const last = window.__caret.holds.at(-1);
        if (last && last.held === held) return;
        const style = getComputedStyle(layer);
        window.__caret.holds.push({
          held,
          at: performance.now(),
          name: style.animationName,
          opacity: style.opacity,
          blinks: layer.getAnimations().map((a) => a.currentTime),
        });
      }).observe(layer, { attributes: true, attributeFilter: ["class"] });
    });
    const caret = () => page.evaluate(() => window.__caret);
    // The click's own hold ends first, so that the keys start from a blinking caret.
    await until(
      () =>
        page.evaluate(
          () => !document.querySelector(".editor-area .cm-cursorLayer").classList.contains("cm-tk-caretHeld"),
        ),
      "the click's hold over",
      STEP_MS,
    );
    // The blink the click's hold let go of reports its start at a later frame: on a busy machine
    // after this point, where it would be counted as the keys' own.
    await page.evaluate(async () => {
      const layer = document.querySelector(".editor-area .cm-cursorLayer");
      await Promise.all(layer.getAnimations().map((a) => a.ready));
      for (let i = 0; i < 3; i++) await new Promise((done) => requestAnimationFrame(done));
    });
    await page.evaluate(() => {
      window.__caret.holds = [];
      window.__caret.moves = [];
      window.__caret.starts = 0;
    });

    await page.keyboard.type("abcdefgh");
    await until(
      async () => {
        const { keys, holds, starts } = await caret();
        const lets = holds.filter((h) => !h.held).length;
        return keys.length === 8 && lets > 0 && !holds.at(-1).held && holds.at(-1).at > keys.at(-1) && starts >= lets;
      },
      "the caret held for the keys and let go after them",
      STEP_MS,
    );
    const { period, keys, moves, holds, starts } = await caret();
    assert.ok(period > 0, `the caret blinks (${period} ms a blink)`);
    assert.ok(moves.length >= keys.length, `a move for each key (${moves.length} moves, ${keys.length} keys)`);
    for (const h of holds.filter((h) => h.held)) {
      assert.equal(h.name, "none", "no blink while held");
      assert.equal(h.opacity, "1", "the caret shown while held");
      assert.deepEqual(h.blinks, [], "no blink animation while held");
    }
    const lets = holds.filter((h) => !h.held);
    for (const h of lets) {
      const lastMove = moves.filter((m) => m < h.at).at(-1);
      assert.notEqual(h.name, "none", "blinking again");
      assert.equal(h.blinks.length, 1, "one blink animation");
      const stands = (h.at - lastMove) % period;
      assert.ok(h.at - lastMove >= period / 2, `let go half a blink after the last move (${h.at - lastMove} ms)`);
      assert.ok(
        Math.abs(h.blinks[0] - stands) < 50,
        `the blink goes on where it stands: ${h.blinks[0]} ms into it, ${stands} ms since the move`,
      );
    }
    assert.equal(starts, lets.length, "the blink started once a hold, not at every key");
  });
  it("listens for no animation's iterations anywhere in the window, its roots' and portals' listeners included", async () => {
    await goToFile(page, "main.c", { timeoutMs: STEP_MS });
    const editor = page.getByRole("textbox", { name: /^Editor for .*main\.c$/ });
    await editor.locator(".cm-line").first().click();
    const blinks = () =>
      page.evaluate(() =>
        document
          .querySelector(".editor-area .cm-cursorLayer")
          .getAnimations()
          .map((a) => a.playState),
      );
    await until(async () => (await blinks()).join() === "running", "the caret blinking", STEP_MS);
    // A menu drawn in the portals' layer: React listens on that layer too once it draws there.
    await page.locator(".tk-menubar-trigger").first().click();
    await page.locator(".tk-menubar-panel").first().waitFor({ timeout: STEP_MS });
    const cdp = await page.context().newCDPSession(page);
    try {
      const typesOn = async (expression, depth) => {
        const { result } = await cdp.send("Runtime.evaluate", { expression });
        const { listeners } = await cdp.send("DOMDebugger.getEventListeners", {
          objectId: result.objectId,
          depth,
          pierce: true,
        });
        return listeners.map((l) => l.type);
      };
      const root = await typesOn("document.getElementById('root')", 0);
      const portals = await typesOn("document.querySelector('.tk-portals')", 0);
      assert.ok(root.includes("animationstart") && root.includes("keydown"), "React listens on its root");
      assert.ok(portals.includes("animationstart"), "React listens on the portals' layer");
      const all = [...(await typesOn("document", -1)), ...(await typesOn("window", 0))];
      assert.deepEqual(
        all.filter((t) => /animationiteration/i.test(t)),
        [],
        "no listener for an animation's iterations",
      );
    } finally {
      await cdp.detach();
      await page.keyboard.press("Escape");
    }
  });
  it("lays the view out on its own, its tooltips drawn in the page's layer over the window below", async () => {
    const layerBoxes = () => page.evaluate(() => document.querySelectorAll("body > .editor-tooltips > div").length);
    await goToFile(page, "long.c", { timeoutMs: STEP_MS });
    const editor = editorOf("long.c");
    await editor.waitFor({ timeout: STEP_MS });
    // The Terminal tool window below the editor, a list at the editor's last line reaching over it.
    await page.keyboard.press("Alt+F12");
    await page.locator(".terminal-pane").first().waitFor({ timeout: STEP_MS });
    await editor.locator(".cm-line").first().click();
    const contain = () =>
      page.evaluate(() => getComputedStyle(document.querySelector(".editor-area .cm-editor")).contain);
    assert.equal(await contain(), "size layout", "the view laid out on its own");

    // Zoomed in: the list takes the view's font size, as it did inside the view.
    await page.keyboard.press("Alt+Shift+.");
    await until(
      async () => (await editor.evaluate((e) => getComputedStyle(e.closest(".cm-editor")).fontSize)) !== "13px",
      "the editor zoomed in",
      STEP_MS,
    );
    await page.keyboard.press("Control+End");
    await page.keyboard.type("valu");
    const list = page.locator(".cm-tooltip-autocomplete");
    await list.waitFor({ timeout: STEP_MS });
    assert.equal(await contain(), "size layout", "still while the list is shown");
    const drawn = await list.evaluate((e) => {
      const view = document.querySelector(".editor-area .cm-editor");
      const r = e.getBoundingClientRect();
      const host = view.parentElement.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + 5, r.bottom - 3);
      const themed = [...view.classList].filter((c) => c.startsWith("ͼ"));
      return {
        inView: !!e.closest(".cm-editor"),
        inLayer: !!e.closest("body > .editor-tooltips"),
        position: getComputedStyle(e).position,
        themed: themed.length > 0 && themed.every((c) => e.parentElement.classList.contains(c)),
        font: [getComputedStyle(e).fontSize, getComputedStyle(view).fontSize],
        below: r.bottom - host.bottom,
        shown: !!hit && e.contains(hit),
      };
    });
    assert.equal(drawn.inView, false, "the list outside the view");
    assert.equal(drawn.inLayer, true, "in the page's tooltip layer");
    assert.equal(drawn.position, "fixed");
    assert.ok(drawn.themed, "its container has the view's theme classes");
    assert.equal(drawn.font[0], drawn.font[1], "the view's font size");
    assert.ok(drawn.below > 0, `the list reaches below the editor (${drawn.below} px)`);
    assert.ok(drawn.shown, "and is drawn there, over the tool window");

    // The list closed, the next key goes into the editor.
    const closedThenTyped = async (close, key, line) => {
      await close();
      await list.waitFor({ state: "detached", timeout: STEP_MS });
      await page.keyboard.type(key);
      await until(async () => (await lineText()) === line, `"${line}" typed`, STEP_MS, lineText);
    };
    // A click on an option takes it; Escape closes the list.
    await closedThenTyped(() => list.locator("li").filter({ hasText: "value_118" }).click(), "x", "value_118x");
    await page.keyboard.press("Shift+Home");
    await page.keyboard.press("Backspace");
    await page.keyboard.type("valu");
    await list.waitFor({ timeout: STEP_MS });
    await closedThenTyped(() => page.keyboard.press("Escape"), "e", "value");
    await page.keyboard.press("Shift+Home");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Alt+F12");
    await page.keyboard.press("Alt+Shift+,");

    // A hover stays while the pointer goes into it, and goes with it leaving.
    await goToFile(page, "notes.md", { timeoutMs: STEP_MS });
    const typo = editorOf("notes.md").locator(".cm-tk-typo").filter({ hasText: "wrongg" });
    await typo.waitFor({ timeout: STEP_MS });
    await typo.hover();
    const hover = page.locator(".cm-tooltip-hover");
    await hover.waitFor({ timeout: STEP_MS });
    assert.equal(await hover.evaluate((e) => !e.closest(".cm-editor") && !!e.closest(".editor-tooltips")), true);
    // A tooltip is made above the window's top and placed at the view's next measure.
    await until(
      () => reachable(hover),
      "the hover placed where the pointer reaches it",
      STEP_MS,
      async () => JSON.stringify(await hover.boundingBox()),
    );
    const from = await typo.boundingBox();
    const to = await hover.boundingBox();
    await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 8 });
    await page.mouse.move(to.x + to.width / 2 + 4, to.y + to.height / 2, { steps: 2 });
    assert.equal(await hover.count(), 1, "kept with the pointer in it");
    await page.mouse.move(from.x, from.y + 200, { steps: 4 });
    await hover.waitFor({ state: "detached", timeout: STEP_MS });

    // A tooltip that stays without the focus (the problem's description) goes with its view: the tab
    // hidden, then the other closed. The caret put on the typo by keys: a pointer resting there brings
    // the hover up too, whenever its answer comes, and the description then stands above it, over the
    // tabs.
    await page.keyboard.press("Control+Home");
    for (let i = 0; i < 4; i++) await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Control+F1");
    const description = page.locator(".cm-tk-error-description");
    await description.waitFor({ timeout: STEP_MS });
    // One box in the layer for each view in the page.
    const views = () => page.evaluate(() => document.querySelectorAll(".editor-area .cm-editor").length);
    assert.equal(await layerBoxes(), await views());
    await page.locator(".editor-tab").filter({ hasText: "long.c" }).click();
    await description.waitFor({ state: "detached", timeout: STEP_MS });
    await editorOf("long.c").waitFor({ timeout: STEP_MS });
    assert.equal(await layerBoxes(), await views(), "the hidden tab's box gone with its view");
    await page.locator(".editor-tab").filter({ hasText: "long.c" }).click({ button: "middle" });
    await editorOf("long.c").waitFor({ state: "detached", timeout: STEP_MS });
    await until(
      async () => (await layerBoxes()) === (await views()),
      "the closed view's box gone",
      STEP_MS,
      async () => `${await layerBoxes()} boxes, ${await views()} views`,
    );
    assert.equal(await page.locator(".editor-tooltips .cm-tooltip").count(), 0, "no tooltip left in the layer");
  });

  it("keeps the selected option in the list's view as keys move it past the list's edge and back", async () => {
    await goToFile(page, "long.c", { timeoutMs: STEP_MS });
    const editor = editorOf("long.c");
    await editor.waitFor({ timeout: STEP_MS });
    await editor.locator(".cm-line").first().click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("valu");
    const list = page.locator(".cm-tooltip-autocomplete");
    await list.waitFor({ timeout: STEP_MS });
    // The selected option's place among the options drawn, whether it is whole inside the list's
    // box, and how far the list is scrolled (none while the list is closed).
    const selection = () =>
      page.evaluate(() => {
        const ul = document.querySelector(".cm-tooltip-autocomplete ul");
        if (!ul) return { index: -1, label: null, shown: false, scrolled: 0 };
        const options = [...ul.querySelectorAll("li")];
        const selected = ul.querySelector("[aria-selected]");
        const box = ul.getBoundingClientRect();
        const r = selected?.getBoundingClientRect();
        return {
          index: options.indexOf(selected),
          label: selected?.querySelector(".cm-completionLabel")?.textContent ?? null,
          shown: !!r && r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5,
          scrolled: ul.scrollTop,
        };
      });
    const selectedShown = (index, what) =>
      until(
        async () => {
          const s = await selection();
          return s.index === index && s.shown;
        },
        what,
        STEP_MS,
        async () => JSON.stringify(await selection()),
      );
    // The list takes no keys in its first moment open: the first arrow that moves its selection.
    await until(
      async () => {
        if (!(await list.isVisible())) {
          await page.keyboard.press("Backspace");
          await page.keyboard.type("u");
          return false;
        }
        if ((await selection()).index !== 0) await page.keyboard.press("ArrowUp");
        await page.keyboard.press("ArrowDown");
        return (await selection()).index === 1;
      },
      "the second option selected",
      STEP_MS,
      async () => JSON.stringify(await selection()),
    );
    for (let i = 2; i <= 30; i++) {
      await page.keyboard.press("ArrowDown");
      await selectedShown(i, `option ${i} selected and in view`);
    }
    assert.ok((await selection()).scrolled > 0, "the list scrolled down to it");
    await page.keyboard.press("PageDown");
    await until(
      async () => {
        const s = await selection();
        return s.index > 30 && s.shown;
      },
      "a page further down, in view",
      STEP_MS,
      async () => JSON.stringify(await selection()),
    );
    for (let i = (await selection()).index - 1; i >= 0; i--) {
      await page.keyboard.press("ArrowUp");
      await selectedShown(i, `option ${i} selected and in view`);
    }
    assert.equal((await selection()).scrolled, 0, "back at the list's top");

    // Scrolled down, a letter typed draws the list anew: the option selected stays selected and in
    // view while the list still holds it, else the first is selected at the list's top.
    for (let i = 1; i <= 20; i++) await page.keyboard.press("ArrowDown");
    await selectedShown(20, "option 20 selected again");
    const kept = (await selection()).label;
    await page.keyboard.type("e");
    await until(
      async () =>
        (await editor.locator(".cm-line").last().textContent()).endsWith(";value") &&
        (await selection()).label === kept,
      `${kept} still selected`,
      STEP_MS,
      async () =>
        JSON.stringify({ ...(await selection()), line: await editor.locator(".cm-line").last().textContent() }),
    );
    await selectedShown(20, `${kept} in view`);
    await page.keyboard.type("_1");
    await until(
      async () => {
        const s = await selection();
        return s.index === 0 && s.shown && s.scrolled === 0 && (s.label ?? "").startsWith("value_1");
      },
      "the first option of the new list selected at its top",
      STEP_MS,
      async () => JSON.stringify(await selection()),
    );
    await page.keyboard.press("Escape");
    await list.waitFor({ state: "detached", timeout: STEP_MS });
    for (const _ of "value_1") await page.keyboard.press("Backspace");
  });
});
