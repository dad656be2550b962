// Code vision with Debian's gopls on a small Go module: the server's code lens above a
// `//go:generate` line runs its command, and each function shows who changed it last and its usages.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 90_000;

const MAIN_GO =
  "package main\n\n//go:generate touch generated.txt\n\nfunc helper() int { return 1 }\n\nfunc main() { _ = helper() }\n";

describe("code vision with gopls", () => {
  let browser;
  let page;
  let tree;

  before(async () => {
    ({ browser, page, tree } = await editorWindow(server, {
      id: "e2e-editor-code-vision",
      files: { "go.mod": "module example.com/vision\n\ngo 1.19\n", "main.go": MAIN_GO },
      timeoutMs: STEP_MS,
    }));
    await goToFile(page, "main.go", { exact: true, timeoutMs: STEP_MS });
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  const editor = () => page.getByRole("textbox", { name: /^Editor for (.*\/)?main\.go$/ });

  it("runs the server's go generate lens", async () => {
    const lens = editor().locator(".cm-lsp-vision-lens", { hasText: /^run go generate$/ });
    await lens.waitFor({ timeout: STEP_MS });
    assert.equal(existsSync(join(tree, "generated.txt")), false);
    await lens.click();
    await until(async () => existsSync(join(tree, "generated.txt")), "go generate to run", STEP_MS);
  });

  it("shows each function's last author and its usages", async () => {
    const author = execFileSync("git", ["-C", tree, "log", "-1", "--format=%an"], { encoding: "utf8" }).trim();
    const lineOf = (name) =>
      editor()
        .locator(".cm-lsp-vision")
        .filter({ has: page.getByTitle(`Show usages of ${name}`) });
    const lines = async () => (await editor().locator(".cm-lsp-vision").allTextContents()).join(" | ");
    await until(
      async () => (await lineOf("helper").allTextContents()).join("").includes("1 usage"),
      "helper's usages",
      STEP_MS,
      async () =>
        JSON.stringify(
          await editor()
            .locator(".cm-lsp-vision")
            .evaluateAll((l) => l.map((e) => e.outerHTML)),
        ),
    );
    assert.match((await lineOf("helper").textContent()) ?? "", new RegExp(`${author}, (just now|\\d+ \\w+ ago)`));
    await until(
      async () => (await lineOf("main").allTextContents()).join("").includes("No usages"),
      "main's usages",
      STEP_MS,
      lines,
    );
    // Clicking the count opens Find Usages on the function.
    await lineOf("helper").getByTitle("Show usages of helper").click();
    await page.getByText("_ = helper()").last().waitFor({ timeout: STEP_MS });
  });
});
