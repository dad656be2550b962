// What a language server that cannot load says, as Debian's gopls says it for a module whose go.mod
// names a Go newer than Debian's: the status item stays busy and its tooltip names the progress gopls
// began and never ended, with the error; the error it put on go.mod is in Problems; and a module
// nested in that one, which loads, is served by its own gopls alone.
import { after, before, describe } from "node:test";
import { askUntilShown, serverForFile } from "./harness.mjs";
import { clickWordIn, editorWindow, goToFile, serverStatusTooltip, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 60_000;

const SCRATCH_GO = ["package main", "", 'import "strings"', "", "func main() {", "\t_ = strings.ToLower", "}", ""].join(
  "\n",
);

describe("a language server that cannot load its module", () => {
  let browser;
  let page;

  before(async () => {
    ({ browser, page } = await editorWindow(server, {
      id: "e2e-editor-server-failure",
      files: {
        // The form of Go 1.21 and later, which Debian's Go 1.19 cannot read.
        "go.mod": "module example.com/stuck\n\ngo 1.23.0\n",
        "main.go": "package main\n\nfunc main() {}\n",
        "scratch/go.mod": "module example.com/scratch\n\ngo 1.19\n",
        "scratch/scratch.go": SCRATCH_GO,
      },
      timeoutMs: STEP_MS,
    }));
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  const status = () => page.locator(".lsp-status");
  const tooltip = () => serverStatusTooltip(page);

  it("stays busy naming what gopls is stuck on, with its error on go.mod in Problems", async () => {
    await goToFile(page, "main.go", { exact: true, timeoutMs: STEP_MS });
    await until(
      async () =>
        /Error loading workspace, running for \d+ (s|min).*invalid go version '1\.23\.0'/.test(await tooltip()),
      "the progress gopls never ended named in the tooltip",
      120_000,
      tooltip,
    );
    await until(
      async () => (await status().textContent()) === "gopls: busy",
      "gopls busy",
      STEP_MS,
      () => status().textContent(),
    );
    await page.getByRole("button", { name: "Open Problems" }).click();
    const problems = page.getByRole("region", { name: "Problems" });
    await problems.getByRole("tab", { name: "Project" }).click();
    await problems
      .getByRole("treeitem")
      .filter({ hasText: /invalid go version '1\.23\.0'/ })
      .first()
      .waitFor({ timeout: STEP_MS });
  });

  it("serves a file of the module nested in it by that module's own gopls", async () => {
    await goToFile(page, "scratch/scratch.go", { exact: true, timeoutMs: STEP_MS });
    const editor = page.getByRole("textbox", { name: /^Editor for (.*\/)?scratch\.go$/ });
    await editor.waitFor({ timeout: STEP_MS });
    await until(
      async () => (await status().textContent()) === "gopls: Ready",
      "the nested module's gopls alone, ready",
      120_000,
      () => status().textContent(),
    );
    const popup = page.getByRole("dialog", { name: "Quick Documentation" });
    await askUntilShown(page, {
      cmd: "lsp_hover",
      ask: async () => {
        await clickWordIn(editor.locator(".cm-line").nth(5), "ToLower", STEP_MS);
        await page.keyboard.press("Control+q");
      },
      again: () => page.keyboard.press("Escape"),
      shown: async () => /ToLower returns/.test((await popup.allTextContents()).join("")),
      what: "the documentation of ToLower",
      timeoutMs: STEP_MS * 2,
    });
  });
});
