// The commit's editor checks with Debian's clangd, as a person uses them: "Reformat code" ticked in
// the commit options formats a changed file that no editor shows (it is opened for it) before the
// commit takes it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { clangdReady, editorWindow, goToFile, until, writeCompileCommands } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 60_000;

describe("the commit's editor checks", () => {
  let browser;
  let page;
  let tree;
  const git = (...args) => execFileSync("git", ["-C", tree, ...args], { encoding: "utf8" });

  before(async () => {
    ({ browser, page, tree } = await editorWindow(server, {
      id: "e2e-editor-refactor-commit",
      files: { "sum.cpp": "int add(int a, int b) { return a + b; }\n", "other.cpp": "int other() { return 0; }\n" },
      timeoutMs: STEP_MS,
    }));
    git("config", "user.name", "E2E");
    git("config", "user.email", "e2e@example.invalid");
    await writeCompileCommands(tree, ["sum.cpp", "other.cpp"]);
    // clangd starts with another file; the changed one is not open.
    await goToFile(page, "other.cpp", { exact: true, timeoutMs: STEP_MS });
    await clangdReady(page);
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("reformats a changed file before committing it when Reformat code is ticked", async () => {
    await writeFile(join(tree, "sum.cpp"), "int   add( int a,int b ){return a+b+1;}\n");
    const before = git("rev-parse", "HEAD").trim();
    await page.locator("[id^=menu-trigger-]").filter({ hasText: /^Git$/ }).click();
    await page.getByRole("menuitem", { name: "Commit…" }).click();
    const panel = page.getByRole("complementary", { name: "Commit" });
    await panel.waitFor({ timeout: STEP_MS });
    await page.evaluate(() => window.__ipc.emit("vcs_changed", {}));
    const row = panel.getByRole("treeitem").filter({ hasText: /^sum\.cpp/ });
    const box = row.getByRole("checkbox", { name: "Include" });
    await box.waitFor({ timeout: STEP_MS });
    if (!(await box.isChecked())) await box.check();

    await panel.getByRole("button", { name: "Commit Options" }).click();
    const options = page.getByRole("dialog", { name: "Commit Options" });
    await options.getByRole("checkbox", { name: "Reformat code" }).check();
    await page.keyboard.press("Escape");
    await options.waitFor({ state: "detached", timeout: STEP_MS });
    await panel.getByRole("textbox", { name: "Commit message" }).fill("Add one");
    await panel.getByRole("button", { name: "Commit", exact: true }).click();
    await until(async () => git("rev-parse", "HEAD").trim() !== before, "the commit made", STEP_MS);
    assert.equal(git("show", "HEAD:sum.cpp"), "int add(int a, int b) { return a + b + 1; }\n");
    // Opened for the check, and saved after it.
    await page
      .getByRole("region", { name: "Editor", exact: true })
      .getByRole("tab", { name: /sum\.cpp/ })
      .waitFor({ timeout: STEP_MS });
    assert.equal(git("status", "--porcelain", "--", "sum.cpp"), "");
  });

  it("stops a commit of a file with a compile error at Code analysis, with Review opening the Problems", async () => {
    await goToFile(page, "other.cpp", { exact: true, timeoutMs: STEP_MS });
    await writeFile(join(tree, "other.cpp"), "int other() { return nothing_here; }\n");
    // The editor reads the file again and the server reports the unknown name.
    await page.locator(".cm-tk-ruler-error").first().waitFor({ timeout: STEP_MS });
    const before = git("rev-parse", "HEAD").trim();
    const panel = page.getByRole("complementary", { name: "Commit" });
    await page.evaluate(() => window.__ipc.emit("vcs_changed", {}));
    const row = panel.getByRole("treeitem").filter({ hasText: /^other\.cpp/ });
    const box = row.getByRole("checkbox", { name: "Include" });
    await box.waitFor({ timeout: STEP_MS });
    if (!(await box.isChecked())) await box.check();

    // The box is offered and on.
    await panel.getByRole("button", { name: "Commit Options" }).click();
    const options = page.getByRole("dialog", { name: "Commit Options" });
    assert.equal(await options.getByRole("checkbox", { name: "Analyze code" }).isChecked(), true);
    await options.getByRole("checkbox", { name: "Reformat code" }).uncheck();
    await page.keyboard.press("Escape");
    await options.waitFor({ state: "detached", timeout: STEP_MS });

    await panel.getByRole("textbox", { name: "Commit message" }).fill("Use a name");
    await panel.getByRole("button", { name: "Commit", exact: true }).click();
    const problems = panel.getByRole("list", { name: "Commit Checks" });
    await problems.getByText("Code analysis").waitFor({ timeout: STEP_MS });
    await problems.getByText(/^1 error found in 1 file$/).waitFor();
    assert.equal(git("rev-parse", "HEAD").trim(), before);
    await panel.getByRole("button", { name: "Commit Anyway" }).waitFor();
    await problems.getByRole("button", { name: "Review" }).click();
    await page
      .getByRole("region", { name: "Problems" })
      .getByRole("treeitem")
      .filter({ hasText: "nothing_here" })
      .first()
      .waitFor({ timeout: STEP_MS });
  });
});
