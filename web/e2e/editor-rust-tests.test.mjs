// Go to Test and Super Method in Rust files, by keys: a file with an inline test module goes to its
// module, one without offers Create New Test…, which appends the module with an empty test and
// puts the caret in it (Go to Test needs no language server); Super Method of an impl's method goes
// to the trait's, as the server's declaration answers it (the tests' own server in
// rust-analyzer's place: none is installed here).
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until, STANDIN_LSP } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 60_000;

const LIB_RS =
  "pub fn add(a: i32, b: i32) -> i32 {\n    a + b\n}\n\n#[cfg(test)]\nmod tests {\n    use super::*;\n\n    #[test]\n    fn adds() {\n        assert_eq!(add(1, 2), 3);\n    }\n}\n";
const PLAIN_RS = "pub fn twice(a: i32) -> i32 {\n    a * 2\n}\n";
const SHAPES_RS =
  "pub trait Shape {\n    fn area(&self) -> i32;\n}\n\npub struct Square;\n\nimpl Shape for Square {\n    fn area(&self) -> i32 {\n        4\n    }\n}\n";
const range = (line, from, to) => ({ start: { line, character: from }, end: { line, character: to } });

describe("Go to Test and Super Method in Rust", () => {
  let browser;
  let page;
  let tree;
  const script = join(server.home, "standin-rust-analyzer.json");

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for (.*/)?${name.replace(/\./g, "\\.")}$`) });
  const activeLine = () =>
    page.evaluate(
      () => document.activeElement?.closest?.(".cm-editor")?.querySelector(".cm-activeLine")?.textContent ?? null,
    );

  async function open(name) {
    await goToFile(page, name, { timeoutMs: STEP_MS });
    await editorOf(name).waitFor({ timeout: STEP_MS });
  }

  before(async () => {
    ({ browser, page, tree } = await editorWindow(server, {
      id: "e2e-editor-rust-tests",
      files: {
        "Cargo.toml": '[package]\nname = "shapes"\nversion = "0.1.0"\n',
        "src/lib.rs": LIB_RS,
        "src/plain.rs": PLAIN_RS,
        "src/shapes.rs": SHAPES_RS,
      },
      timeoutMs: STEP_MS,
      onWindow: async (p) => {
        await pageCall(p)("editor_settings_set", {
          scope: "global",
          key: "languageServers",
          value: { "rust-analyzer": { command: "python3", args: [STANDIN_LSP, "--script", script] } },
        });
      },
    }));
    const uri = pathToFileURL(join(tree, "src", "shapes.rs")).href;
    await writeFile(
      script,
      JSON.stringify({
        capabilities: { textDocumentSync: 1, declarationProvider: true },
        answers: { "textDocument/declaration": [{ uri, range: range(1, 7, 11) }] },
      }),
    );
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("goes to the file's inline test module", async () => {
    await open("lib.rs");
    await editorOf("lib.rs").locator(".cm-line").first().click();
    await page.keyboard.press("Control+Shift+T");
    await until(
      async () => /^mod tests \{/.test((await activeLine()) ?? ""),
      "the caret on the module",
      STEP_MS,
      activeLine,
    );
  });

  it("appends an inline test module from Create New Test… and puts the caret in its test", async () => {
    await open("plain.rs");
    await editorOf("plain.rs").locator(".cm-line").first().click();
    await page.keyboard.press("Control+Shift+T");
    const chooser = page.getByRole("dialog", { name: /^Choose Test for plain\.rs/ });
    await chooser.getByRole("option", { name: /Create New Test…/ }).waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Enter");
    await chooser.waitFor({ state: "detached", timeout: STEP_MS });
    // The module is appended and the caret put in its test once the chooser has gone: typing before
    // that lands elsewhere.
    await until(
      async () =>
        /fn it_works\(\)/.test(await editorOf("plain.rs").evaluate((e) => e.innerText)) &&
        /^\s*$/.test((await activeLine()) ?? "x"),
      "the caret in the new module's test",
      STEP_MS,
      activeLine,
    );
    await page.keyboard.type("assert_eq!(twice(2), 4);");
    await until(
      async () => (await activeLine()) === "        assert_eq!(twice(2), 4);",
      "the test typed into the new module",
      STEP_MS,
      activeLine,
    );
    const text = await editorOf("plain.rs").evaluate((e) => e.innerText);
    assert.match(
      text,
      /#\[cfg\(test\)\]\s*mod tests \{\s*use super::\*;\s*#\[test\]\s*fn it_works\(\) \{\s*assert_eq!\(twice\(2\), 4\);\s*\}\s*\}/,
    );
  });

  it("goes from an impl's method to the trait's by Super Method", async () => {
    await open("shapes.rs");
    await until(
      async () => /rust-analyzer: Ready/.test((await page.locator(".lsp-status").textContent()) ?? ""),
      "the stand-in ready",
      STEP_MS,
      async () => page.locator(".lsp-status").textContent(),
    );
    await editorOf("shapes.rs").locator(".cm-line").nth(8).click();
    await page.keyboard.press("Control+u");
    await until(
      async () => (await activeLine()) === "    fn area(&self) -> i32;",
      "the caret on the trait's area",
      STEP_MS,
      activeLine,
    );
  });
});
