// The editor area as a person uses it from the first key: Go to File typed into at once, Recent
// Files on Ctrl+E.
import assert from "node:assert/strict";
import { readFile, rm } from "node:fs/promises";
import { after, before, describe } from "node:test";
import { join } from "node:path";
import { attachIpc, pageCall, serverForFile } from "./harness.mjs";
import { activeThreadStored, clickIntoLine, editorWindow, goToFile, until } from "./editor-fixture.mjs";

// Fifty rounds of opening and closing a file take minutes on two loaded cores.
const { server, it } = await serverForFile({ testTimeoutMs: 180_000, fileTimeoutMs: 20 * 60_000 });
const STEP_MS = 30_000;

describe("the editor area", () => {
  let browser;
  let page;
  let work;
  let threadId;
  let tree;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for .*/${name.replace(/\./g, "\\.")}$`) });
  const lines = (name) => editorOf(name).locator(".cm-line").allTextContents();
  const statusBar = () => page.getByRole("contentinfo");
  const area = () => page.getByRole("region", { name: "Editor", exact: true });
  const tab = (name) => area().getByRole("tab", { name: new RegExp(`^${name.replace(/\./g, "\\.")}`) });

  before(async () => {
    ({ browser, page, work, threadId, tree } = await editorWindow(server, {
      id: "e2e-surface",
      files: {
        "src/lib.rs": "pub fn area(w: u32, h: u32) -> u32 {\n    let s = w * h;\n    s\n}\n",
        "web/shape.ts": "export const side = 2;\n",
        "docs/guide.md": "# Guide\n",
        "src/shapes.rs":
          "// region helpers\nfn one() -> u32 {\n    1\n}\n// endregion\nfn main() {\n    let v = vec![1, 2];\n    let s = one() + v[0];\n}\n",
        "notes.txt": "notes\n",
        "draft.txt": "draft\n",
        "docs/code.md": "# Title\n\nSome **bold** text.\n\n```rust\nfn main() { let x = 1; }\n```\n",
        "cmd/main.go": "package main\n\nfunc main() {\n\tx := 1\n\t_ = x\n}\n",
        "web/two.ts": "export function f(a: number) {\n  if (a) {\n    return 1;\n  }\n  return 0;\n}\n",
        "src/long.rs": `fn long_one() -> u32 {\n${Array.from({ length: 80 }, (_, i) => `    let a${i} = ${i};\n`).join("")}    a0\n}\n`,
      },
      timeoutMs: STEP_MS,
    }));
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("keeps every key typed into Go to File at once", async () => {
    await page.keyboard.press("Control+Shift+N");
    await page.keyboard.type("shape.t");
    const dialog = page.getByRole("dialog", { name: "Go to File" });
    const field = dialog.getByLabel("File name or path");
    assert.equal(await field.inputValue(), "shape.t");
    await dialog.getByRole("option").first().filter({ hasText: "web/shape.ts" }).waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });

  it("lists the files opened last on Ctrl+E, filters, forgets and opens them", async () => {
    await goToFile(page, "guide.md", { timeoutMs: STEP_MS });
    await editorOf("guide.md").waitFor({ timeout: STEP_MS });
    await goToFile(page, "lib.rs", { timeoutMs: STEP_MS });
    await editorOf("lib.rs").waitFor({ timeout: STEP_MS });

    await page.keyboard.press("Control+E");
    const dialog = page.getByRole("dialog", { name: "Recent Files" });
    const list = dialog.getByRole("listbox", { name: "Recent Files" });
    const paths = () => list.getByRole("option").allTextContents();
    await until(async () => (await paths().catch(() => []))[0] === "src/lib.rs", "lib.rs listed first", STEP_MS);
    assert.ok((await paths()).includes("docs/guide.md"));

    // Delete takes the selected file off the list, here and in the index.
    await page.keyboard.press("Delete");
    await until(async () => !(await paths()).includes("src/lib.rs"), "lib.rs forgotten", STEP_MS);
    await page.keyboard.type("gde");
    assert.deepEqual(await paths(), ["docs/guide.md"]);
    await page.keyboard.type("zz");
    await dialog.getByText("No recent file matches. Press Enter to search the project.").waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });

    await page.keyboard.press("Control+E");
    await until(async () => (await paths().catch(() => []))[0] === "docs/guide.md", "the list without lib.rs", STEP_MS);
    assert.ok(!(await paths()).includes("src/lib.rs"));
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    await until(
      async () =>
        (await page.getByRole("tab", { selected: true }).allTextContents()).some((t) => t.includes("guide.md")),
      "guide.md to be the active tab",
      STEP_MS,
    );
  });

  it("indents as the file does: a tab-indented Go file gets a tab on Enter", async () => {
    await goToFile(page, "main.go", { timeoutMs: STEP_MS });
    const editor = editorOf("main.go");
    await editor.waitFor({ timeout: STEP_MS });
    await statusBar().getByText("Tab size 4", { exact: true }).waitFor({ timeout: STEP_MS });
    // The navigation bar shows where the file is; its folder shows itself in the project view.
    const bar = page.getByRole("navigation", { name: "Navigation bar" });
    const segments = await bar.locator("button:not(.editor-navbar-symbol)").allTextContents();
    assert.deepEqual(segments.slice(-2), ["cmd", "main.go"]);
    await bar.getByRole("button", { name: "cmd", exact: true }).click();
    await until(
      async () =>
        (await page
          .getByRole("tree", { name: "Project" })
          .getByRole("treeitem", { name: "cmd", exact: true })
          .getAttribute("aria-selected")) === "true",
      "cmd selected in the project view",
      STEP_MS,
    );
    await editor.locator(".cm-line").nth(3).click();
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await page.keyboard.type("y := 2");
    await until(
      async () => (await lines("main.go"))[4] === "\ty := 2",
      "a tab before the new line's text",
      STEP_MS,
      () => lines("main.go").then((l) => JSON.stringify(l)),
    );

    await goToFile(page, "two.ts", { timeoutMs: STEP_MS });
    await editorOf("two.ts").waitFor({ timeout: STEP_MS });
    await statusBar().getByText("2 spaces", { exact: true }).waitFor({ timeout: STEP_MS });
  });

  it("folds and grows the selection along the syntax tree of a Rust file", async () => {
    await goToFile(page, "shapes.rs", { timeoutMs: STEP_MS });
    const editor = editorOf("shapes.rs");
    await editor.waitFor({ timeout: STEP_MS });
    // The region the back end reads from the markers folds from its first line; the mode alone has
    // no fold there.
    const gutterOf = (n) => page.locator(".cm-foldGutter .cm-gutterElement").nth(n);
    const foldOnRegion = (what) =>
      until(
        async () => (await gutterOf(1).locator('[title="Fold"]').count()) === 1,
        what,
        STEP_MS,
        () => page.locator(".cm-foldGutter").first().innerHTML(),
      );
    await foldOnRegion("a fold marker on the region's line");
    await gutterOf(1).locator('[title="Fold"]').click();
    await until(
      async () => !(await lines("shapes.rs")).some((l) => l.startsWith("fn one")),
      "the region folded",
      STEP_MS,
      () => lines("shapes.rs").then((l) => JSON.stringify(l)),
    );
    await gutterOf(1).locator('[title="Unfold"]').click();
    await until(async () => (await lines("shapes.rs")).includes("fn one() -> u32 {"), "the region unfolded", STEP_MS);

    // Typed inside the region's function and below the region: the region still folds from its
    // first line over all of it, what was typed inside included, and nothing below it. Each click is
    // made until the caret stands in its line: the lines may move under a click on two busy cores
    // while an unfold is still being drawn.
    await clickIntoLine(editor.locator(".cm-line").nth(2), STEP_MS);
    await page.keyboard.press("End");
    await page.keyboard.type("23");
    await clickIntoLine(editor.locator(".cm-line", { hasText: "let v" }), STEP_MS);
    await page.keyboard.press("End");
    await page.keyboard.type("  ");
    await foldOnRegion("the fold marker still on the region's line");
    await gutterOf(1).locator('[title="Fold"]').click();
    await until(
      async () => {
        const l = await lines("shapes.rs");
        return !l.some((t) => t.startsWith("fn one") || t === "    123") && l.includes("    let v = vec![1, 2];  ");
      },
      "the region folded with what was typed in it",
      STEP_MS,
      () => lines("shapes.rs").then((l) => JSON.stringify(l)),
    );
    await gutterOf(1).locator('[title="Unfold"]').click();
    await until(async () => (await lines("shapes.rs")).includes("    123"), "the region unfolded again", STEP_MS);
    await clickIntoLine(editor.locator(".cm-line", { hasText: "let v" }), STEP_MS);
    await page.keyboard.press("End");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Backspace");
    await clickIntoLine(editor.locator(".cm-line").nth(2), STEP_MS);
    await page.keyboard.press("End");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Backspace");
    await until(
      async () =>
        (await lines("shapes.rs")).includes("    1") && (await lines("shapes.rs")).includes("    let v = vec![1, 2];"),
      "what was typed taken away",
      STEP_MS,
      () => lines("shapes.rs").then((l) => JSON.stringify(l)),
    );

    // Expand from the caret before `v` in `v[0]`: the name, the index expression, the sum; shrink
    // goes back one step.
    const last = editor.locator(".cm-line", { hasText: "let s" });
    await clickIntoLine(last, STEP_MS);
    await page.keyboard.press("End");
    for (let i = 0; i < "v[0];".length; i++) await page.keyboard.press("ArrowLeft");
    const selected = () => page.evaluate(() => window.getSelection()?.toString() ?? "");
    const expectSelected = (want) =>
      until(
        async () => (await selected()) === want,
        `"${want}" selected`,
        STEP_MS,
        () => selected(),
      );
    await page.keyboard.press("Alt+Shift+ArrowRight");
    await expectSelected("v");
    await page.keyboard.press("Alt+Shift+ArrowRight");
    await expectSelected("v[0]");
    await page.keyboard.press("Alt+Shift+ArrowRight");
    await expectSelected("one() + v[0]");
    await page.keyboard.press("Alt+Shift+ArrowLeft");
    await expectSelected("v[0]");
    await page.keyboard.type("X");
    await until(
      async () => (await lines("shapes.rs")).includes("    let s = one() + X;"),
      "the index expression replaced",
      STEP_MS,
    );
    await page.keyboard.press("Control+Z");

    // A syntax error of the tree is underlined with its message.
    await page.keyboard.press("Control+End");
    await page.keyboard.type("fn broken(");
    await editor.locator(".cm-tk-syntaxError").first().waitFor({ timeout: STEP_MS });
    assert.ok(((await editor.locator(".cm-tk-syntaxError").first().getAttribute("title")) ?? "").length > 0);
    for (let i = 0; i < "fn broken(".length; i++) await page.keyboard.press("Backspace");
    await until(async () => (await editor.locator(".cm-tk-syntaxError").count()) === 0, "no error left", STEP_MS);
  });

  // The line typed in the long Rust file taken away again.
  const typedAway = async (typed) => {
    await page.keyboard.press("Shift+Home");
    await page.keyboard.press("Backspace");
    await until(async () => !(await lines("long.rs")).includes(typed), "the typed line taken away", STEP_MS);
  };
  // The long Rust file open, the caret moved by `key`, and the lines drawn above its text.
  const openLong = async (key) => {
    await goToFile(page, "long.rs", { timeoutMs: STEP_MS });
    const editor = editorOf("long.rs");
    await editor.waitFor({ timeout: STEP_MS });
    await editor.click();
    await page.keyboard.press(key);
    return editor.locator("xpath=ancestor::div[contains(@class,'cm-editor')]").locator(".cm-tk-sticky");
  };

  it("keeps the first line of the function the top line is in above the text, without an error", async () => {
    const errors = [];
    const onConsole = (m) => m.type() === "error" && errors.push(m.text());
    page.on("console", onConsole);
    try {
      const sticky = await openLong("Control+End");
      await until(
        async () => (await sticky.isVisible()) && (await sticky.textContent()) === "fn long_one() -> u32 {",
        "the function's first line above the text",
        STEP_MS,
        async () => `${await sticky.isVisible()} ${await sticky.textContent()}`,
      );
      // Scrolled sideways by a long line typed below the function: the line stays and follows the
      // text's left edge, out to the editor's own edge once the gutter has scrolled past it, and
      // back in by what a short scroll back leaves of the gutter.
      await page.keyboard.type("x".repeat(240));
      const offset = () =>
        sticky.evaluate((el) => {
          const view = el.closest(".cm-editor");
          const content = view.querySelector(".cm-content").getBoundingClientRect().left;
          return {
            scrolled: view.querySelector(".cm-scroller").scrollLeft,
            padding: parseFloat(el.style.paddingLeft),
            expected: Math.max(0, content - view.getBoundingClientRect().left),
          };
        });
      await until(
        async () => {
          const o = await offset();
          return o.scrolled > 0 && Math.abs(o.padding - o.expected) < 1;
        },
        "the line above the text where the text starts, scrolled sideways",
        STEP_MS,
        async () => JSON.stringify(await offset()),
      );
      assert.equal(await sticky.textContent(), "fn long_one() -> u32 {");
      await sticky.evaluate((el) => (el.closest(".cm-editor").querySelector(".cm-scroller").scrollLeft = 12));
      await until(
        async () => {
          const o = await offset();
          return o.scrolled === 12 && o.expected > 0 && Math.abs(o.padding - o.expected) < 1;
        },
        "the line above the text where the text starts, scrolled back near the start",
        STEP_MS,
        async () => JSON.stringify(await offset()),
      );
      await page.keyboard.press("Shift+Home");
      await page.keyboard.press("Backspace");
      await until(
        async () => !(await lines("long.rs")).some((l) => l.includes("xxx")),
        "the long line taken away",
        STEP_MS,
      );
      // Typed on and scrolled back to the top: it goes with the scope.
      await page.keyboard.type("x");
      await page.keyboard.press("Control+Home");
      await until(async () => !(await sticky.isVisible()), "nothing above the text at the top", STEP_MS);
      assert.deepEqual(
        errors.filter((e) => /editor layout/.test(e)),
        [],
        "the layout was read while the view was drawn",
      );
      await page.keyboard.press("Control+End");
      await page.keyboard.press("Backspace");
    } finally {
      page.off("console", onConsole);
    }
  });

  it("draws the lines above the text again for an edit above the top line, not for keys typed below it", async () => {
    // What is asked once edits pause comes back and may draw the lines as it should, so its answers
    // wait until the count is read: the structure, a new one; and code vision's outline, whose line
    // above the function (who changed it last, shown while the file is saved) goes once the file is
    // edited, which shortens the text above the top and scrolls a view at the file's end. Held from
    // before the file is opened: the one asked half a second after the previous test's last key
    // comes while these keys are typed.
    const held = [];
    const holdPaused = async (route) => {
      const cmd = route.request().postDataJSON()?.cmd;
      if (cmd === "doc_folding" || cmd === "doc_outline") held.push(route);
      else await route.fallback();
    };
    const releasePaused = async () => {
      await page.unroute("**/__ipc/invoke", holdPaused);
      for (const route of held.splice(0)) await route.fallback();
    };
    await page.route("**/__ipc/invoke", holdPaused);
    try {
      const sticky = await openLong("Control+End");
      await until(
        async () => (await sticky.textContent()) === "fn long_one() -> u32 {",
        "the function's first line above the text",
        STEP_MS,
      );
      // The lines' own measures, counted by the view's requests that come from them.
      await sticky.evaluate((el) => {
        const view = el.closest(".cm-editor").querySelector(".cm-content").cmTile.root.view;
        const request = view.requestMeasure;
        window.__stickyMeasures = 0;
        view.requestMeasure = function (req) {
          if (req?.key?.dom === el) window.__stickyMeasures++;
          return request.call(this, req);
        };
        window.__stickyView = view;
        window.__stickyRequest = request;
      });
      // Another writer's edit of the function's first line, above the top.
      const rename = (from, to) =>
        page.evaluate(
          ([from, to]) => {
            const view = window.__stickyView;
            const at = view.state.doc.toString().indexOf(`fn ${from}()`);
            view.dispatch({ changes: { from: at + 3, to: at + 3 + from.length, insert: to } });
          },
          [from, to],
        );
      await page.keyboard.type("xyz");
      await until(async () => (await lines("long.rs")).includes("xyz"), "the typed line", STEP_MS);
      assert.equal(await page.evaluate(() => window.__stickyMeasures), 0, "keys typed below the top drew the lines");
      await releasePaused();
      await rename("long_one", "long_two");
      await until(
        async () => (await sticky.textContent()) === "fn long_two() -> u32 {",
        "the edited first line above the text",
        STEP_MS,
        async () => `${await sticky.textContent()}`,
      );
      await rename("long_two", "long_one");
      await until(async () => (await sticky.textContent()) === "fn long_one() -> u32 {", "the name put back", STEP_MS);
    } finally {
      await releasePaused();
      await page.evaluate(() => {
        if (window.__stickyView) window.__stickyView.requestMeasure = window.__stickyRequest;
        delete window.__stickyView;
        delete window.__stickyRequest;
        delete window.__stickyMeasures;
      });
      await typedAway("xyz");
    }
  });

  it("keeps no earlier state of the editor alive through the lines shown above the text", async () => {
    const sticky = await openLong("Control+Home");
    await until(async () => !(await sticky.isVisible()), "nothing above the text at the top", STEP_MS);
    // Each time the lines above the text are drawn: their first button, and the state they were
    // drawn in, held weakly.
    await sticky.evaluate((el) => {
      const view = el.closest(".cm-editor").querySelector(".cm-content").cmTile.root.view;
      window.__stickyDrawn = new MutationObserver(() => {
        window.__stickyButton = el.querySelector(".cm-tk-stickyLine");
        window.__drawnState = new WeakRef(view.state);
      });
      window.__stickyDrawn.observe(el, { childList: true });
    });
    await page.keyboard.press("Control+End");
    await until(
      async () => (await sticky.textContent()) === "fn long_one() -> u32 {",
      "the function's first line above the text",
      STEP_MS,
    );
    await page.evaluate(() => window.__stickyDrawn.disconnect());
    // Typed on below, the line stays as it was drawn: only its button could still keep that state.
    await page.keyboard.type("xyz");
    await until(async () => (await lines("long.rs")).includes("xyz"), "the typed line", STEP_MS);
    const cdp = await page.context().newCDPSession(page);
    try {
      await until(
        async () => {
          await cdp.send("HeapProfiler.collectGarbage");
          return page.evaluate(() => window.__drawnState.deref() === undefined);
        },
        "the state the line was drawn in to be collected",
        STEP_MS,
      );
    } finally {
      await cdp.detach();
    }
    assert.ok(
      await sticky.evaluate((el) => el.querySelector(".cm-tk-stickyLine") === window.__stickyButton),
      "the line above the text was not drawn again",
    );
    await page.evaluate(() => {
      delete window.__stickyDrawn;
      delete window.__stickyButton;
      delete window.__drawnState;
    });
    await typedAway("xyz");
  });

  it("keeps the hard-wrap guide at its column while the line numbers widen and narrow", async () => {
    await goToFile(page, "long.rs", { timeoutMs: STEP_MS });
    const editor = editorOf("long.rs");
    await editor.waitFor({ timeout: STEP_MS });
    await editor.click();
    await page.keyboard.press("Control+End");
    const view = editor.locator("xpath=ancestor::div[contains(@class,'cm-editor')]");
    const place = () =>
      view.evaluate((el) => {
        const guide = el.querySelector(".cm-tk-guide");
        return {
          column: guide
            ? guide.getBoundingClientRect().left - el.querySelector(".cm-content").getBoundingClientRect().left
            : null,
          gutters: el.querySelector(".cm-gutters").getBoundingClientRect().width,
        };
      });
    await until(async () => (await place()).column !== null, "the guide drawn", STEP_MS);
    const before = await place();
    // From 84 lines to 1,084: the line numbers take two more digits.
    await page.keyboard.insertText("\n".repeat(1000));
    await until(
      async () => {
        const now = await place();
        return now.gutters > before.gutters && Math.abs(now.column - before.column) < 1;
      },
      "the guide at its column beside wider line numbers",
      STEP_MS,
      async () => JSON.stringify({ before, now: await place() }),
    );
    await page.keyboard.press("Control+Z");
    await until(
      async () => {
        const now = await place();
        return now.gutters === before.gutters && Math.abs(now.column - before.column) < 1;
      },
      "the guide at its column beside the narrower line numbers again",
      STEP_MS,
      async () => JSON.stringify({ before, now: await place() }),
    );
  });

  it("colours a Markdown code block, renders live and switches layouts by key", async () => {
    await goToFile(page, "code.md", { timeoutMs: STEP_MS });
    const editor = editorOf("code.md");
    await editor.waitFor({ timeout: STEP_MS });
    const preview = page.getByRole("document", { name: "Markdown preview" });
    await preview
      .locator("code.language-rust .md-tok-keyword", { hasText: "fn" })
      .first()
      .waitFor({ timeout: STEP_MS });

    // Live: the heading drawn in its size, its marker hidden off the caret's line.
    const live = page.getByRole("switch", { name: "Live" });
    await live.check();
    await editor.locator(".cm-line").nth(4).click();
    await editor.locator(".cm-md-live-h1", { hasText: "Title" }).waitFor({ timeout: STEP_MS });
    assert.equal(await editor.locator(".cm-md-live-h1").textContent(), "Title");
    await editor.locator(".cm-md-live-strong", { hasText: "bold" }).waitFor({ timeout: STEP_MS });
    await live.uncheck();
    await until(async () => (await editor.locator(".cm-md-live-h1").count()) === 0, "live rendering off", STEP_MS);

    await editor.locator(".cm-line").nth(2).click();
    await page.keyboard.press("Control+Alt+Shift+3");
    await until(async () => !(await editor.isVisible()), "the preview only", STEP_MS);
    await page.getByRole("radio", { name: "Preview" }).focus();
    await page.keyboard.press("Control+Alt+Shift+2");
    await editor.waitFor({ state: "visible", timeout: STEP_MS });
    await preview.waitFor({ timeout: STEP_MS });
  });

  it(
    "opens a file again at once after closing it with Don't Save, every time",
    async () => {
      // Closing asks only when a document is not saved on its own as it goes.
      await pageCall(page)("editor_settings_set", {
        threadId: null,
        scope: "global",
        key: "files.autoSave",
        value: false,
      });
      const dialog = page.getByRole("dialog", { name: "Unsaved changes" });
      for (let run = 0; run < 50; run++) {
        await goToFile(page, "notes.txt", { timeoutMs: STEP_MS });
        const editor = editorOf("notes.txt");
        await editor.waitFor({ timeout: STEP_MS }).catch(async (e) => {
          throw new Error(
            `run ${run}: ${e.message} ${await area()
              .innerText()
              .catch(() => "no area")}`,
          );
        });
        await until(
          async () => (await lines("notes.txt"))[0] === "notes",
          `run ${run}: the text on disk`,
          STEP_MS,
          () => lines("notes.txt").then((l) => JSON.stringify(l)),
        );
        await editor.click();
        await page.keyboard.press("Control+Home");
        await page.keyboard.type("X");
        await tab("notes.txt").getByLabel("Unsaved changes").waitFor({ timeout: STEP_MS });
        await tab("notes.txt").getByRole("button", { name: "Close notes.txt" }).click();
        await dialog
          .getByRole("button", { name: "Don't Save" })
          .click({ timeout: STEP_MS })
          .catch((e) => {
            throw new Error(`run ${run}: ${e.message}`);
          });
        await tab("notes.txt").waitFor({ state: "detached", timeout: STEP_MS });
        assert.equal(await readFile(join(tree, "notes.txt"), "utf8"), "notes\n");
      }
      await goToFile(page, "notes.txt", { timeoutMs: STEP_MS });
      await editorOf("notes.txt").waitFor({ timeout: STEP_MS });
    },
    { timeoutMs: 600_000 },
  );

  it("follows a file renamed in the project tree and closes its tab when it is deleted", async () => {
    const row = (label) =>
      page.getByRole("tree", { name: "Project" }).getByRole("treeitem", { name: label, exact: true });
    await goToFile(page, "draft.txt", { timeoutMs: STEP_MS });
    await editorOf("draft.txt").waitFor({ timeout: STEP_MS });
    await row("draft.txt").click();
    await page.keyboard.press("Shift+F6");
    const rename = page.getByRole("dialog", { name: "Rename" });
    await rename.getByLabel("Rename file 'draft.txt' and its usages to:").waitFor({ timeout: STEP_MS });
    await page.keyboard.type("final");
    await rename.getByRole("button", { name: "Refactor" }).click();
    await tab("final.txt").waitFor({ timeout: STEP_MS });
    assert.equal(await tab("draft.txt").count(), 0);
    await editorOf("final.txt").waitFor({ timeout: STEP_MS });

    await row("final.txt").click();
    await page.keyboard.press("Delete");
    const dialog = page.getByRole("dialog", { name: "Delete" });
    await dialog.getByRole("button", { name: "Delete" }).click();
    await tab("final.txt").waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("keeps the editor area dragged to the whole height after a reload", async () => {
    const divider = page.getByRole("separator", { name: "Height of the editor area" });
    const box = await divider.boundingBox();
    const shares = async () =>
      page.evaluate(() => {
        const a = document.querySelector(".editor-area");
        const c = a?.parentElement;
        return a && c ? a.getBoundingClientRect().height / c.getBoundingClientRect().height : 0;
      });
    assert.ok((await shares()) < 0.9, `the editor area starts below the session view (${await shares()})`);
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2, box.y - 200, { steps: 5 });
    await page.mouse.move(box.x + box.width / 2, 0, { steps: 5 });
    await page.mouse.up();
    await until(async () => (await shares()) > 0.99, "the editor area at the whole height", STEP_MS, shares);

    await activeThreadStored(server, "e2e-surface", threadId);
    const state = join(server.quorrel, "ui-state", "state.json");
    await until(
      async () =>
        JSON.parse((await readFile(state, "utf8").catch(() => "")) || "{}").panelSizes?.editorAreas?.["e2e-surface"]
          ?.full === true,
      "the height to be stored",
      STEP_MS,
      () => readFile(state, "utf8").catch(() => ""),
    );
    await page.reload();
    await attachIpc(page);
    await page.locator(".editor-area").waitFor({ timeout: STEP_MS });
    await until(async () => (await shares()) > 0.99, "the whole height after the reload", STEP_MS, shares);

    // A double click on the line gives the session view its share back.
    await page.getByRole("separator", { name: "Height of the editor area" }).dblclick();
    await until(async () => (await shares()) < 0.9, "the earlier share", STEP_MS, shares);
  });
});
