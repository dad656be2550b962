// Go to Test in a Rust file, by keys: a file with an inline test module goes to its module, one
// without offers Create New Test…, which appends the module with an empty test and puts the caret
// in it. Go to Test needs no language server.
import assert from "node:assert/strict";
import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 60_000;

const LIB_RS =
  "pub fn add(a: i32, b: i32) -> i32 {\n    a + b\n}\n\n#[cfg(test)]\nmod tests {\n    use super::*;\n\n    #[test]\n    fn adds() {\n        assert_eq!(add(1, 2), 3);\n    }\n}\n";
const PLAIN_RS = "pub fn twice(a: i32) -> i32 {\n    a * 2\n}\n";

describe("Go to Test in Rust", () => {
  let browser;
  let page;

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
    ({ browser, page } = await editorWindow(server, {
      id: "e2e-editor-rust-tests",
      files: { "src/lib.rs": LIB_RS, "src/plain.rs": PLAIN_RS },
      timeoutMs: STEP_MS,
    }));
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
});
