// The panels and the message line belong to the thread they were made in: a Type Hierarchy panel
// and a status message of one thread are gone when another thread is shown, and back with the first.
// The tests' own language server stands in for gopls, which here answers no type hierarchy.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe } from "node:test";
import { createQuietThread, serverForFile } from "./harness.mjs";
import { clickWordIn, editorWindow, goToFile, hierarchyItem, standinGopls, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 60_000;

const SHAPES_GO = "package shapes\n\ntype Shape interface{ Area() int }\n\ntype Square struct{ side int }\n";

describe("a thread's panels and messages", () => {
  let browser;
  let page;
  const script = join(server.home, "standin-gopls.json");
  const rail = () => page.getByRole("complementary", { name: "Threads" });
  const editor = () => page.getByRole("textbox", { name: /^Editor for (.*\/)?shapes\.go$/ });
  const subtypes = () =>
    page.getByRole("region", { name: "Type Hierarchy" }).getByRole("tree", { name: "Subtypes of Square" });
  const message = () => page.locator(".frame-status-message-text");

  before(async () => {
    let tree;
    let work;
    ({ browser, page, tree, work } = await editorWindow(server, {
      id: "e2e-thread-panels",
      files: { "shapes.go": SHAPES_GO },
      timeoutMs: STEP_MS,
      onWindow: standinGopls(script),
    }));
    const uri = pathToFileURL(join(tree, "shapes.go")).href;
    const item = (name, line, from, to) => hierarchyItem(uri, name, line, from, to);
    await writeFile(
      script,
      JSON.stringify({
        capabilities: { textDocumentSync: 1, typeHierarchyProvider: true },
        answers: {
          "textDocument/prepareTypeHierarchy": [item("Square", 4, 5, 11)],
          "typeHierarchy/subtypes": [item("RoundSquare", 4, 5, 11)],
          "typeHierarchy/supertypes": [],
        },
      }),
    );
    // A second thread on the same repository, made before the window shows the first one's files.
    const repo = join(work, "shop", "app");
    await createQuietThread(page, { name: "Other Work", projectId: "e2e-thread-panels", repo }, STEP_MS);
    await rail().getByRole("row", { name: "Edit Work" }).click();
    await goToFile(page, "shapes.go", { timeoutMs: STEP_MS });
    await editor().waitFor({ timeout: STEP_MS });
    await until(
      async () => /gopls: Ready/.test((await page.locator(".lsp-status").textContent()) ?? ""),
      "the stand-in ready",
      STEP_MS,
    );
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("a Type Hierarchy panel and a status message of one thread stay with it", async () => {
    await clickWordIn(editor().locator(".cm-line").nth(4), "Square", STEP_MS);
    await page.keyboard.press("Control+h");
    await subtypes()
      .getByRole("treeitem", { name: /RoundSquare/ })
      .waitFor({ timeout: STEP_MS });
    const menu = page.locator(".cm-editor").first();
    await menu.locator(".cm-line").nth(4).click({ button: "right" });
    await page.getByRole("menuitem", { name: /^Copy \/ Paste Special/ }).hover();
    await page.getByRole("menuitem", { name: /^Copy Reference/ }).click();
    await until(async () => /^Copied reference: /.test((await message().textContent()) ?? ""), "the message", STEP_MS);
    const said = await message().textContent();

    await rail().getByRole("row", { name: "Other Work" }).click();
    await subtypes().waitFor({ state: "detached", timeout: STEP_MS });
    await until(async () => ((await message().textContent()) ?? "") === "", "the message line emptied", STEP_MS);

    await rail().getByRole("row", { name: "Edit Work" }).click();
    await subtypes()
      .getByRole("treeitem", { name: /RoundSquare/ })
      .waitFor({ timeout: STEP_MS });
    await until(async () => (await message().textContent()) === said, "the first thread's message back", STEP_MS);
  });
});
