// Navigation into documents the thread's roots do not hold, by keys and clicks, against the tests'
// own language server in jdtls's place (no Java server is installed here): a declaration in a
// `jdt:` document opens as a read-only tab named by its URI's segments, a class file through the
// server's source lookup, Find Usages lists the virtual document's usage and Next/Previous
// Occurrence step through the list; the Ctrl link shows its hover's first line and the gutter the
// method a member implements.
import assert from "node:assert/strict";
import { chmod, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { clickWordIn, editorWindow, goToFile, until, STANDIN_LSP } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 60_000;

const POM =
  "<project><modelVersion>4.0.0</modelVersion><groupId>demo</groupId><artifactId>demo</artifactId></project>\n";
const SHAPE_JAVA = "package demo;\n\npublic abstract class Shape {\n    public abstract int area();\n}\n";
const SQUARE_JAVA = "package demo;\n\npublic class Square extends Shape {\n    public int area() { return 4; }\n}\n";
const MAIN_JAVA =
  "package demo;\n\npublic class Main {\n    public static void main(String[] args) {\n        Object o = new Square();\n        System.out.println(o.hashCode());\n    }\n}\n";
const OBJECT_JAVA = "package java.lang;\n\npublic class Object {\n    public native int hashCode();\n}\n";

const JDT_URI = "jdt://contents/java.base/java.lang/Object.class?=demo/%3Cjava.base";
const CLASS_URI = "file:///opt/lib/demo/Circle.class";
const range = (line, from, to) => ({ start: { line, character: from }, end: { line, character: to } });

describe("virtual documents", () => {
  let browser;
  let page;
  let tree;
  const script = join(server.home, "standin-jdtls.json");
  const launcher = join(server.home, "standin-jdtls.sh");

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for (.*/)?${name.replace(/\./g, "\\.")}$`) });
  const virtualEditor = (uri) => page.getByRole("textbox", { name: `Editor for ${uri}`, exact: true });
  const activeLine = () =>
    page.evaluate(
      () => document.activeElement?.closest?.(".cm-editor")?.querySelector(".cm-activeLine")?.textContent ?? null,
    );
  const tab = (name) =>
    page
      .getByRole("region", { name: "Editor", exact: true })
      .getByRole("tab", { name: new RegExp(`^${name.replace(/[.?*]/g, "\\$&")}`) });

  async function open(name) {
    await goToFile(page, name, { timeoutMs: STEP_MS });
    await editorOf(name).waitFor({ timeout: STEP_MS });
  }

  before(async () => {
    ({ browser, page, tree } = await editorWindow(server, {
      id: "e2e-editor-virtual",
      files: {
        "pom.xml": POM,
        "src/demo/Shape.java": SHAPE_JAVA,
        "src/demo/Square.java": SQUARE_JAVA,
        "src/demo/Main.java": MAIN_JAVA,
      },
      timeoutMs: STEP_MS,
      onWindow: async (p) => {
        // The Java server's launch puts its JVM options first: a program of its own takes them and
        // starts the stand-in without them.
        await writeFile(launcher, `#!/bin/sh\nexec python3 '${STANDIN_LSP}' --script '${script}'\n`);
        await chmod(launcher, 0o755);
        await pageCall(p)("editor_settings_set", {
          scope: "global",
          key: "languageServers",
          value: { jdtls: { command: launcher } },
        });
      },
    }));
    const uri = (name) => pathToFileURL(join(tree, "src", "demo", name)).href;
    const item = (name, file, line, from, to) => ({
      name,
      kind: 5,
      uri: uri(file),
      range: range(line, 0, 40),
      selectionRange: range(line, from, to),
    });
    await writeFile(
      script,
      JSON.stringify({
        capabilities: {
          textDocumentSync: 1,
          definitionProvider: true,
          implementationProvider: true,
          hoverProvider: true,
          referencesProvider: true,
          typeHierarchyProvider: true,
        },
        answers: {
          "textDocument/definition": [{ uri: JDT_URI, range: range(2, 13, 19) }],
          "textDocument/implementation": [{ uri: CLASS_URI, range: range(0, 0, 0) }],
          "textDocument/hover": {
            contents: {
              kind: "markdown",
              value: "```java\npublic class java.lang.Object\n```\nThe root of the class hierarchy.",
            },
          },
          "textDocument/references": [
            { uri: uri("Main.java"), range: range(5, 29, 37) },
            { uri: JDT_URI, range: range(3, 22, 30) },
          ],
          "java/classFileContents": OBJECT_JAVA,
          "workspace/executeCommand": {},
          "textDocument/prepareTypeHierarchy": [item("Square", "Square.java", 2, 13, 19)],
          "typeHierarchy/supertypes": [item("Shape", "Shape.java", 2, 22, 27)],
        },
      }),
    );
    await open("Main.java");
    await until(
      async () => /jdtls: Ready/.test((await page.locator(".lsp-status").textContent()) ?? ""),
      "the stand-in ready",
      STEP_MS,
      async () => page.locator(".lsp-status").textContent(),
    );
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("opens a declaration in a jdt: document as a read-only tab named by its segments", async () => {
    await open("Main.java");
    await clickWordIn(editorOf("Main.java").locator(".cm-line").nth(4), "Object", STEP_MS);
    // Quick Definition reads the virtual document's text.
    await page.keyboard.press("Control+Shift+i");
    const definition = page.getByRole("dialog", { name: /^java\.base › java\.lang › Object\.class/ });
    await definition.getByText("public class Object {").waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await definition.waitFor({ state: "detached", timeout: STEP_MS });
    await page.keyboard.press("Control+b");
    const editor = virtualEditor(JDT_URI);
    await editor.waitFor({ timeout: STEP_MS });
    await tab("java.base › java.lang › Object.class").waitFor({ timeout: STEP_MS });
    await until(async () => /public class Object/.test((await activeLine()) ?? ""), "the caret on Object", STEP_MS);
    await page.keyboard.type("zz");
    await page.keyboard.press("Enter");
    assert.equal(
      await editor.evaluate((e) => e.closest(".cm-editor").querySelector(".cm-content").innerText.includes("zz")),
      false,
    );
  });

  it("opens a class file as the contents the server resolves it to", async () => {
    await open("Main.java");
    await clickWordIn(editorOf("Main.java").locator(".cm-line").nth(4), "Square", STEP_MS);
    await page.keyboard.press("Control+Alt+b");
    const uri = `jdt://contents/java/lang/Circle.class?=${CLASS_URI}`;
    await virtualEditor(uri).waitFor({ timeout: STEP_MS });
    await tab("java › lang › Circle.class").waitFor({ timeout: STEP_MS });
    await virtualEditor(uri).getByText("public native int hashCode();").waitFor({ timeout: STEP_MS });
  });

  it("shows the first line of the hover above the Ctrl link", async () => {
    await open("Main.java");
    const word = editorOf("Main.java").locator(".cm-line").nth(4).getByText("Object");
    const hint = page.locator(".cm-lsp-navlink-hint");
    await page.keyboard.down("Control");
    try {
      await until(
        async () => {
          const box = await word.boundingBox();
          await page.mouse.move(box.x + 3, box.y + box.height / 2);
          return (await hint.count()) === 1;
        },
        "the hover line above the link",
        STEP_MS,
      );
      assert.equal(await hint.textContent(), "public class java.lang.Object");
      assert.equal(await editorOf("Main.java").locator(".cm-lsp-navlink").textContent(), "Object");
    } finally {
      await page.keyboard.up("Control");
    }
    await page.mouse.move(0, 0);
  });

  it("lists a usage in the virtual document and steps through the usages by Next and Previous Occurrence", async () => {
    await open("Main.java");
    await clickWordIn(editorOf("Main.java").locator(".cm-line").nth(5), "hashCode", STEP_MS);
    await page.keyboard.press("Alt+F7");
    const usages = page.getByRole("region", { name: "Find Usages" });
    await usages.getByRole("tab", { name: "Usages of 'hashCode'" }).waitFor({ timeout: STEP_MS });
    await usages.getByRole("group", { name: "java.base › java.lang › Object.class" }).waitFor({ timeout: STEP_MS });
    await usages.getByRole("group", { name: "src/demo/Main.java" }).waitFor({ timeout: STEP_MS });
    // The entries go by path: the jdt: document's first.
    await editorOf("Main.java").click();
    await page.keyboard.press("Control+Alt+ArrowDown");
    await until(
      async () => /public native int hashCode/.test((await activeLine()) ?? ""),
      "the virtual usage opened",
      STEP_MS,
      activeLine,
    );
    await page.keyboard.press("Control+Alt+ArrowDown");
    await until(
      async () => /System\.out\.println\(o\.hashCode\(\)\)/.test((await activeLine()) ?? ""),
      "the next usage opened",
      STEP_MS,
      activeLine,
    );
    await page.keyboard.press("Control+Alt+ArrowUp");
    await until(
      async () => /public native int hashCode/.test((await activeLine()) ?? ""),
      "the previous usage opened again",
      STEP_MS,
      activeLine,
    );
  });

  it("marks a method that implements its supertype's and goes there from the mark", async () => {
    await open("Square.java");
    const mark = page.locator('.cm-nav-marker[title="Implements method in Shape"]');
    await until(
      async () => (await mark.count()) === 1,
      "the super side's mark on area",
      STEP_MS,
      async () => (await page.locator(".cm-nav-marker").evaluateAll((l) => l.map((m) => m.title))).join(" | "),
    );
    await mark.click();
    await editorOf("Shape.java").waitFor({ timeout: STEP_MS });
    await until(
      async () => /public abstract int area\(\);/.test((await activeLine()) ?? ""),
      "the caret on Shape's area",
      STEP_MS,
      activeLine,
    );
  });

  // An editor shown again reads its thread's servers anew: a key pressed before that read answers
  // still reaches the server that served a moment ago.
  it("asks the server for a key pressed while an editor shown again reads its servers", async () => {
    await open("Main.java");
    await tab("java.base › java.lang › Object.class").click();
    await virtualEditor(JDT_URI).waitFor({ timeout: STEP_MS });
    let reads = 0;
    let answer = () => {};
    const held = new Promise((resolve) => (answer = resolve));
    const hold = async (route) => {
      if (route.request().postDataJSON()?.cmd === "lsp_servers") {
        reads++;
        await held;
      }
      await route.fallback();
    };
    await page.route("**/__ipc/invoke", hold);
    try {
      await tab("Main.java").click();
      await until(async () => reads > 0, "the servers read again", STEP_MS);
      await clickWordIn(editorOf("Main.java").locator(".cm-line").nth(4), "Square", STEP_MS);
      await page.keyboard.press("Control+Alt+b");
      await until(
        async () => (await tab("java › lang › Circle.class").getAttribute("aria-selected")) === "true",
        "the implementation shown",
        STEP_MS,
      );
    } finally {
      answer();
      await page.unroute("**/__ipc/invoke", hold);
    }
  });
});
