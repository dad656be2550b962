// The editor's surface beyond what CodeMirror brings: its own modes colouring CMake templates and
// batch files, a pasted block re-indented where it lands, a copied selection carried as HTML in the
// editor's colours, a plugin's language taking its files from the built-in modes and commented
// with its own token, and a Markdown code block in a plugin's language coloured by its grammar.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { invokeValue, pageCall, serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";
import { pluginFolder } from "./plugins-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 30_000;

const scratch = await mkdtemp(join(tmpdir(), "tarnwick-e2e-surface-modes-"));
// A language of its own for *.pp files, which CodeMirror's list would give to Puppet.
const printer = pluginFolder(scratch, {
  id: "printer",
  name: "Pretty Printer Support",
  manifest: '[[contributes.languages]]\npath = "languages/printer.toml"\n',
  files: {
    "languages/printer.toml":
      'id = "prettyprinter"\nname = "Pretty Printer"\nextensions = ["pp"]\nline-comment = ";;"\n',
  },
});

// A language with no CodeMirror mode whose grammar is the back end's Rust one.
const ferrous = pluginFolder(scratch, {
  id: "ferrous",
  name: "Ferrous Support",
  manifest: '[[contributes.languages]]\npath = "languages/ferrous.toml"\n',
  files: {
    "languages/ferrous.toml": 'id = "ferrous"\nname = "Ferrous"\nextensions = ["fe"]\ntree-sitter = "rust"\n',
  },
});

describe("the editor's surface", () => {
  let browser;
  let page;
  let work;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for .*/${name.replace(/\./g, "\\.")}$`) });
  const lines = (name) => editorOf(name).locator(".cm-line").allTextContents();
  const open = async (query, name) => {
    await goToFile(page, query, { timeoutMs: STEP_MS });
    await editorOf(name).waitFor({ timeout: STEP_MS });
  };
  // The colour a syntax token's variable gives, as the page computes it.
  const tokenColour = (name, token) =>
    editorOf(name).evaluate((el, t) => {
      const probe = document.createElement("span");
      probe.style.color = `var(--tk-syn-${t})`;
      // Beside the content: what changes inside it the editor reads as edits.
      el.closest(".cm-editor").appendChild(probe);
      const c = getComputedStyle(probe).color;
      probe.remove();
      return c;
    }, token);
  // The colour the text `piece` is drawn in on the line that holds it.
  const colourOf = (name, piece) =>
    editorOf(name).evaluate((el, p) => {
      for (const line of el.querySelectorAll(".cm-line"))
        for (const span of line.querySelectorAll("span"))
          if (span.textContent.includes(p)) return getComputedStyle(span).color;
      return null;
    }, piece);

  // What a copy event in the editor puts on its clipboard data.
  const copyBoth = (editor) =>
    editor.evaluate((el) => {
      const data = new DataTransfer();
      el.dispatchEvent(new ClipboardEvent("copy", { clipboardData: data, bubbles: true, cancelable: true }));
      return { text: data.getData("text/plain"), html: data.getData("text/html") };
    });
  const copyOf = async (name) => (await copyBoth(editorOf(name))).html;

  before(async () => {
    ({ browser, page, work } = await editorWindow(server, {
      id: "e2e-surface-modes",
      files: {
        "cmake/Config.cmake.in": 'set(FOO_DIR "${PACKAGE_PREFIX_DIR}") # settings of @PROJECT_NAME@\n',
        "tools/build.bat": "@echo off\nREM builds the shop\nset OUT=%CD%\\out\n",
        "web/paste.ts": "export function f(x: number) {\n  if (x) {\n    \n  }\n  return x;\n}\n",
        "web/copy.ts": "const total = 42; // the answer\n",
        "shapes.pp": "node default {\n}\n",
        "jobs.pp": "print one\nprint two\n",
        "lib/app.ex": "defmodule Shop do\n  def total, do: 42\nend\n",
        "docs/ferrous.md": '# Ferrous\n\n```ferrous\nfn main() { let s = "hi"; } // done\n```\n',
        "lib/prices.zig": Array.from({ length: 30 }, (_, i) => `pub const p${i}: u32 = ${i + 100};\n`).join(""),
      },
      timeoutMs: STEP_MS,
    }));
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
    for (const folder of [work, scratch]) if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("colours a CMake template and a batch file with its own modes", async () => {
    for (const [query, name, piece, token] of [
      ["Config.cmake.in", "Config.cmake.in", "# settings", "comment"],
      ["build.bat", "build.bat", "REM builds", "comment"],
      ["build.bat", "build.bat", "echo", "keyword"],
    ]) {
      await open(query, name);
      const expected = await tokenColour(name, token);
      await until(
        async () => (await colourOf(name, piece)) === expected,
        `${piece} drawn in the ${token} colour`,
        STEP_MS,
        () => colourOf(name, piece),
      );
    }
  });

  it("re-indents a pasted block to where it lands", async () => {
    await open("paste.ts", "paste.ts");
    const editor = editorOf("paste.ts");
    await editor.locator(".cm-line").nth(2).click();
    await page.keyboard.press("End");
    await editor.evaluate((el) => {
      const data = new DataTransfer();
      data.setData("text/plain", "a();\n        b();\n c();");
      el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await until(
      async () =>
        JSON.stringify((await lines("paste.ts")).slice(2, 5)) === JSON.stringify(["    a();", "    b();", "    c();"]),
      "each pasted line at the block's indentation",
      STEP_MS,
      () => lines("paste.ts").then((l) => JSON.stringify(l)),
    );
  });

  it("copies a selection as text and as HTML in the editor's colours", async () => {
    await open("copy.ts", "copy.ts");
    const editor = editorOf("copy.ts");
    await editor.locator(".cm-line").first().click();
    await page.keyboard.press("Home");
    await page.keyboard.press("Shift+End");
    const keyword = await tokenColour("copy.ts", "keyword");
    const copied = await copyBoth(editor);
    assert.equal(copied.text, "const total = 42; // the answer");
    assert.match(copied.html, /^<pre style="[^"]*background-color:/);
    assert.ok(copied.html.includes(`<span style="color:${keyword}">const</span>`), copied.html);
    assert.ok(copied.html.includes("// the answer"), copied.html);

    // A language without a CodeMirror mode copies in the colours of the back end's grammar.
    await open("app.ex", "app.ex");
    let drawn = null;
    await until(async () => (drawn = await colourOf("app.ex", "defmodule")) !== null, "defmodule coloured", STEP_MS);
    await editorOf("app.ex").locator(".cm-line").first().click();
    await page.keyboard.press("Home");
    await page.keyboard.press("Shift+End");
    const html = await copyOf("app.ex");
    assert.ok(html.includes(`<span style="color:${drawn}">defmodule</span>`), html);
  });

  it("recolours a grammar-coloured document from what each edit changed", async () => {
    // The page's doc_highlights asks and their answers.
    const asked = [];
    const answers = [];
    const isHighlights = (request) => {
      if (!request.url().includes("/__ipc/invoke")) return null;
      try {
        const body = JSON.parse(request.postData() ?? "{}");
        return body.cmd === "doc_highlights" && body.args?.path === "lib/prices.zig" ? body : null;
      } catch {
        return null;
      }
    };
    const onRequest = (request) => {
      const body = isHighlights(request);
      if (body) asked.push(body.args);
    };
    // A slow answer comes kept apart from its request (202 {"parked": ID}); a refused one is no colouring.
    const onResponse = async (response) => {
      if (!isHighlights(response.request())) return;
      const { status, value, unread } = await invokeValue(response);
      if (!unread && status === 200 && Array.isArray(value?.data)) answers.push(value);
    };
    page.on("request", onRequest);
    page.on("response", onResponse);
    try {
      await open("prices.zig", "prices.zig");
      const number = await tokenColour("prices.zig", "number");
      await until(
        async () => (await colourOf("prices.zig", "103")) === number,
        "103 drawn as a number",
        STEP_MS,
        () => colourOf("prices.zig", "103"),
      );
      // The page can draw an answer before this test has read its body.
      await until(
        async () => answers.some((a) => a.baseVersion === undefined && a.data.length > 0),
        "a whole answer",
        STEP_MS,
        () => JSON.stringify(asked),
      );
      const whole = answers.find((a) => a.baseVersion === undefined && a.data.length > 0);
      const keyword = await colourOf("prices.zig", "pub");
      assert.notEqual(keyword, null);
      // A new line typed in the middle: its number is drawn, and every other line keeps its colours.
      await editorOf("prices.zig").locator(".cm-line").nth(10).click();
      await page.keyboard.press("End");
      await page.keyboard.type("\nconst extra: u32 = 777;");
      await until(
        async () => (await colourOf("prices.zig", "777")) === number,
        "777 drawn as a number",
        STEP_MS,
        () => colourOf("prices.zig", "777"),
      );
      assert.equal(await colourOf("prices.zig", "pub"), keyword);
      for (const piece of ["100", "108", "109", "103"])
        assert.equal(await colourOf("prices.zig", piece), number, piece);
      // The page named the version it held and was answered only what changed.
      const later = answers.filter((a) => a.baseVersion !== undefined);
      assert.ok(later.length > 0, JSON.stringify(asked));
      assert.ok(
        asked.some((a) => a.baseVersion === whole.version),
        JSON.stringify(asked),
      );
      for (const answer of later) assert.ok(answer.data.length * 4 < whole.data.length, JSON.stringify(answer));
    } finally {
      page.off("request", onRequest);
      page.off("response", onResponse);
    }
  });

  it("draws a colour scheme's text effect under the tokens it names", async () => {
    await open("copy.ts", "copy.ts");
    // As the scheme's style element writes an override with an effect.
    await page.evaluate(() => {
      const style = document.createElement("style");
      style.textContent = ":root { --tk-syn-keyword-effect: wave #ff0000; }";
      document.head.appendChild(style);
    });
    const decoration = () =>
      editorOf("copy.ts").evaluate((el) => {
        for (const span of el.querySelectorAll(".cm-line span"))
          if (span.textContent === "const") {
            const cs = getComputedStyle(span);
            return `${cs.textDecorationLine} ${cs.textDecorationStyle} ${cs.textDecorationColor}`;
          }
        return null;
      });
    await until(
      async () => (await decoration()) === "underline wavy rgb(255, 0, 0)",
      "a red wave under the keyword",
      STEP_MS,
      decoration,
    );
  });

  it("gives a plugin's language the files it claims ahead of the built-in modes", async () => {
    // Before the plugin, CodeMirror's list colours the file as Puppet ("node" a keyword).
    await open("shapes.pp", "shapes.pp");
    const keyword = await tokenColour("shapes.pp", "keyword");
    await until(async () => (await colourOf("shapes.pp", "node")) === keyword, "node coloured as Puppet", STEP_MS);
    await pageCall(page)("plugin_install_dir", { path: printer });
    // The plugin's language has no CodeMirror mode: the view drops Puppet's colours.
    await until(
      async () => (await colourOf("shapes.pp", "node")) === null,
      "node no longer coloured",
      STEP_MS,
      () => editorOf("shapes.pp").innerHTML(),
    );
  });

  it("comments a line of a plugin's language with the plugin's own token on Ctrl+/", async () => {
    // The plugin of the test before is installed; its language lists ";;" as the line comment, put
    // at the first column without a space as for every language but Python, Go and Rust.
    await open("jobs.pp", "jobs.pp");
    await editorOf("jobs.pp").locator(".cm-line").nth(1).click();
    await page.keyboard.press("Control+/");
    await until(
      async () => JSON.stringify(await lines("jobs.pp")) === JSON.stringify(["print one", ";;print two", ""]),
      "the second line commented with ;;",
      STEP_MS,
      async () => JSON.stringify(await lines("jobs.pp")),
    );
    // The caret went on to the next line; back on the commented one, the same key takes it off.
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Control+/");
    await until(
      async () => JSON.stringify(await lines("jobs.pp")) === JSON.stringify(["print one", "print two", ""]),
      "the comment taken off again",
      STEP_MS,
      async () => JSON.stringify(await lines("jobs.pp")),
    );
  });

  it("colours a Markdown code block in a plugin's language by the grammar it names", async () => {
    await pageCall(page)("plugin_install_dir", { path: ferrous });
    await open("ferrous.md", "ferrous.md");
    const preview = page.getByRole("document", { name: "Markdown preview" });
    const block = preview.locator("code.language-ferrous");
    for (const [cls, piece] of [
      ["md-tok-keyword", "fn"],
      ["md-tok-string", '"hi"'],
      ["md-tok-comment", "// done"],
    ])
      await block.locator(`.${cls}`, { hasText: piece }).first().waitFor({ timeout: STEP_MS });
    // The colours cut nothing out of the code.
    assert.equal(await block.textContent(), 'fn main() { let s = "hi"; } // done');
  });
});
