// The Type Hierarchy and Call Hierarchy windows both ways, the next problem, a problem's quick fix in
// its tooltip and its row's menu in the Problems window, by keys and clicks, against the tests' own
// language server in gopls's place: the Debian servers here answer no standard type hierarchy
// (clangd 14 has its own older request, gopls 0.5 none) and clangd no callees.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { clickWordIn, editorWindow, goToFile, hierarchyItem, standinGopls, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 60_000;

const SHAPES_GO =
  "package shapes\n\ntype Shape interface{ Area() int }\n\ntype Square struct{ side int }\n\nfunc (s Square) Area() int { return side(s) }\n\nfunc side(s Square) int { return s.side * s.side }\n\nfunc Total(s Shape) int { return s.Area() }\n";

const range = (line, from, to) => ({ start: { line, character: from }, end: { line, character: to } });

describe("hierarchies", () => {
  let browser;
  let page;
  let tree;
  const script = join(server.home, "standin-gopls.json");

  const editor = () => page.getByRole("textbox", { name: /^Editor for (.*\/)?shapes\.go$/ });

  before(async () => {
    ({ browser, page, tree } = await editorWindow(server, {
      id: "e2e-editor-hierarchy",
      files: { "shapes.go": SHAPES_GO },
      timeoutMs: STEP_MS,
      onWindow: standinGopls(script),
    }));
    const uri = pathToFileURL(join(tree, "shapes.go")).href;
    const item = (name, line, from, to) => hierarchyItem(uri, name, line, from, to);
    await writeFile(
      script,
      JSON.stringify({
        capabilities: {
          textDocumentSync: 1,
          typeHierarchyProvider: true,
          callHierarchyProvider: true,
          codeActionProvider: true,
        },
        on: {
          "textDocument/didOpen": [
            {
              method: "textDocument/publishDiagnostics",
              params: {
                uri: "$uri",
                diagnostics: [
                  { range: range(8, 5, 9), severity: 1, message: "side is a poor name", source: "standin" },
                ],
              },
            },
          ],
        },
        answers: {
          "textDocument/codeAction": [
            {
              title: "Rename to edge",
              kind: "quickfix",
              edit: { changes: { [uri]: [{ range: range(8, 5, 9), newText: "edge" }] } },
            },
          ],
          "textDocument/prepareTypeHierarchy": [item("Square", 4, 5, 11)],
          "typeHierarchy/supertypes": [item("Shape", 2, 5, 10)],
          "typeHierarchy/subtypes": [item("RoundSquare", 4, 5, 11)],
          "textDocument/prepareCallHierarchy": [{ ...item("Area", 6, 16, 20), kind: 6 }],
          "callHierarchy/incomingCalls": [
            { from: { ...item("Total", 10, 5, 10), kind: 12 }, fromRanges: [range(10, 34, 38)] },
          ],
          "callHierarchy/outgoingCalls": [
            { to: { ...item("side", 8, 5, 9), kind: 12 }, fromRanges: [range(6, 36, 40)] },
          ],
        },
      }),
    );
    await goToFile(page, "shapes.go", { timeoutMs: STEP_MS });
    await editor().waitFor({ timeout: STEP_MS });
    await until(
      async () => /gopls: Ready/.test((await page.locator(".lsp-status").textContent()) ?? ""),
      "the stand-in ready",
      STEP_MS,
    );
    // The stand-in publishes its problem once it holds the file: a request made before that, on a
    // loaded machine, found the file not yet open there and no type at the caret.
    await editor().locator(".cm-tk-diag").filter({ hasText: "side" }).waitFor({ timeout: STEP_MS });
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  // The action reads the word at the caret of the focused editor: the key goes once the click has
  // put the caret in the word (a key sent sooner, on a loaded machine, asked about another place).
  it("shows a type's subtypes and, turned round, its supertypes", async () => {
    await clickWordIn(editor().locator(".cm-line").nth(4), "Square", STEP_MS);
    await page.keyboard.press("Control+h");
    const window = page.getByRole("region", { name: "Type Hierarchy" });
    await window
      .getByRole("tree", { name: "Subtypes of Square" })
      .getByRole("treeitem", { name: /RoundSquare/ })
      .waitFor({ timeout: STEP_MS });
    await window.getByRole("radio", { name: "Supertypes" }).click();
    const supers = window.getByRole("tree", { name: "Supertypes of Square" });
    const shape = supers.getByRole("treeitem", { name: /Shape/ }).first();
    await shape.waitFor({ timeout: STEP_MS });
    // A level deeper is asked when expanded; the row opens its type.
    await shape.getByRole("button", { name: "Expand" }).click();
    await until(async () => (await supers.getByRole("treeitem").count()) >= 2, "Shape's own supertypes", STEP_MS);
    await shape.dblclick();
    await until(
      async () => /type Shape interface/.test((await editor().locator(".cm-activeLine").textContent()) ?? ""),
      "the caret on Shape",
      STEP_MS,
    );
  });

  it("shows a function's callers and callees", async () => {
    await clickWordIn(editor().locator(".cm-line").nth(6), "Area", STEP_MS);
    await page.keyboard.press("Control+Alt+h");
    const window = page.getByRole("region", { name: "Call Hierarchy" });
    await window
      .getByRole("tree", { name: "Callers of Area" })
      .getByRole("treeitem", { name: /Total \(1 calls\)/ })
      .waitFor({ timeout: STEP_MS });
    await window.getByRole("radio", { name: "Callees" }).click();
    const callees = window.getByRole("tree", { name: "Callees of Area" });
    await callees.getByRole("treeitem", { name: /side/ }).waitFor({ timeout: STEP_MS });
    await callees.focus();
    await page.keyboard.press("Enter");
    await until(
      async () => /func side/.test((await editor().locator(".cm-activeLine").textContent()) ?? ""),
      "the caret on side",
      STEP_MS,
    );
  });

  it("moves to the next problem with F2 and says its message", async () => {
    await editor().locator(".cm-tk-diag").filter({ hasText: "side" }).waitFor({ timeout: STEP_MS });
    await editor().locator(".cm-line").first().click();
    await page.keyboard.press("F2");
    await until(
      async () => /^func side/.test((await editor().locator(".cm-activeLine").textContent()) ?? ""),
      "the caret on the problem",
      STEP_MS,
    );
    await page
      .locator("[data-status-message]")
      .filter({ hasText: "side is a poor name" })
      .waitFor({ timeout: STEP_MS });
  });

  it("offers a problem's quick fixes in its tooltip and applies the one clicked", async () => {
    const mark = editor().locator(".cm-tk-diag").filter({ hasText: "side" });
    await mark.waitFor({ timeout: STEP_MS });
    const fix = page.locator(".cm-tk-diag-fix").filter({ hasText: "Rename to edge" });
    await until(
      async () => {
        await page.mouse.move(0, 0);
        await mark.hover();
        // The tooltip comes after a rest of the mouse, and its fixes with the server's answer.
        return fix
          .waitFor({ timeout: 3_000 })
          .then(() => true)
          .catch(() => false);
      },
      "the quick fix in the tooltip",
      STEP_MS,
    );
    await fix.click();
    await until(
      async () => /func edge\(s Square\)/.test((await editor().locator(".cm-line").nth(8).textContent()) ?? ""),
      "the fix applied",
      STEP_MS,
    );
  });

  it("turns a problem's inspection off from its row's menu in the Problems window", async () => {
    await page.keyboard.press("Alt+6");
    const problems = page.getByRole("region", { name: "Problems" });
    const row = problems.getByRole("treeitem").filter({ hasText: "side is a poor name" });
    const menu = page.getByRole("menu").first();
    // A refresh of the window's rows may close the menu under the click: it is opened again.
    const entries = ["Jump to Source", "Copy Problem Description", "Open the inspection settings"];
    await until(
      async () => {
        await row.click({ button: "right" });
        const opened = await menu
          .getByRole("menuitem", { name: entries[0] })
          .waitFor({ timeout: 2_000 })
          .then(
            () => true,
            () => false,
          );
        if (!opened) return false;
        // All of one opening: a refresh may have closed it since.
        for (const name of entries) if ((await menu.getByRole("menuitem", { name }).count()) === 0) return false;
        return true;
      },
      "the row's menu open with its entries",
      STEP_MS,
    );
    await until(
      async () => {
        const done = await menu
          .getByRole("menuitem", { name: /^Disable inspection / })
          .click({ timeout: 2_000 })
          .then(
            () => true,
            () => false,
          );
        if (!done) await row.click({ button: "right" });
        return done;
      },
      "the inspection turned off from the row's menu",
      STEP_MS,
    );
    await row.waitFor({ state: "detached", timeout: STEP_MS });
    await editor().locator(".cm-tk-diag").waitFor({ state: "detached", timeout: STEP_MS });
  });
});
