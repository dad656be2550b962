// The views of one thread stay with it, and a view opened for typing takes the keys: Ctrl+K with the
// Commit window hidden puts the letters typed next into the commit message, never into the file; a
// diff and an editor opened in one thread are not shown in another, whose repository is no cause to
// say "no version control"; a message about a file goes with the file, and an operation's outcome
// takes the place of what was said about it.
import assert from "node:assert/strict";
import { readFile, rename, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { createQuietThread, serverForFile } from "./harness.mjs";
import { editorNamed, editorText, editorWindow, goToFile, until } from "./editor-fixture.mjs";
import { git } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 60_000;

const CLOCK_C = "#include <time.h>\n\nint window_clock(void) { return (int)time(0); }\n";
const UTIL_JS = "export const twice = (n) => n * 2;\n";

describe("each thread's own views", () => {
  let browser;
  let page;
  let tree;
  let work;
  let otherTree;
  const rail = () => page.getByRole("complementary", { name: "Threads" });
  const show = (name) => rail().getByRole("row", { name }).click();
  const commitPanel = () => page.getByRole("complementary", { name: "Commit" });
  const messageBox = () => commitPanel().getByRole("textbox", { name: "Commit message" });
  const stageTab = (name) => page.locator('[aria-label^="Session of"]').getByRole("tab", { name });
  const diffTab = () => page.getByRole("region", { name: "util.js" });
  const line = () => page.locator(".frame-status-message-text");
  const lineSays = (re, what) =>
    until(
      async () => re.test((await line().textContent()) ?? ""),
      what,
      STEP_MS,
      async () => line().textContent(),
    );
  const gitMenu = async (item) => {
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^Git$/ }).click();
    await page.getByRole("menuitem", { name: item, exact: true }).click();
  };
  const clock = () => editorNamed(page, "window-clock.c");

  before(async () => {
    let app;
    ({ browser, page, tree, work } = await editorWindow(server, {
      id: "e2e-thread-views",
      files: { "window-clock.c": CLOCK_C, "util.js": UTIL_JS },
      timeoutMs: STEP_MS,
    }));
    // The project's repository, which the threads' worktrees share their remotes with.
    app = join(work, "shop", "app");
    const origin = join(work, "origin.git");
    git(work, "init", "-q", "--bare", "-b", "main", origin);
    git(app, "remote", "add", "origin", origin);
    git(app, "push", "-q", "origin", "main");
    // A second thread on the same repository, in a worktree of its own.
    const { created } = await createQuietThread(
      page,
      { name: "Other Work", projectId: "e2e-thread-views", repo: app },
      STEP_MS,
    );
    otherTree = created.roots[0].worktree;
    await show("Edit Work");
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("Ctrl+K with the Commit window hidden puts the letters typed next into the message", async () => {
    await goToFile(page, "window-clock.c", { timeoutMs: STEP_MS });
    await clock().waitFor({ timeout: STEP_MS });
    await clock().locator(".cm-line").first().click();
    assert.equal(await commitPanel().isVisible(), false);
    // The key counts once the window knows its repository; before that it does nothing.
    await until(
      async () => {
        if (await messageBox().isVisible()) return true;
        await page.keyboard.press("Control+k");
        return messageBox()
          .waitFor({ timeout: 2_000 })
          .then(
            () => true,
            () => false,
          );
      },
      "Ctrl+K to show the Commit window",
      STEP_MS,
    );
    await page.keyboard.type("Zmsg");
    await until(async () => (await messageBox().inputValue()) === "Zmsg", "the message typed", STEP_MS);
    assert.equal(await editorText(clock()), CLOCK_C);
    assert.equal(await readFile(join(tree, "window-clock.c"), "utf8"), CLOCK_C);

    // With the window shown, from the editor again: the same.
    await clock().locator(".cm-line").first().click();
    await page.keyboard.press("Control+k");
    await page.keyboard.type(" two");
    await until(async () => (await messageBox().inputValue()) === "Zmsg two", "the message typed again", STEP_MS);
    assert.equal(await editorText(clock()), CLOCK_C);
  });

  it("a diff and an editor opened in one thread are not shown in another", async () => {
    await writeFile(join(tree, "util.js"), `${UTIL_JS}export const thrice = (n) => n * 3;\n`);
    await page.evaluate(() => window.__ipc.emit("vcs_changed", {}));
    const row = commitPanel()
      .getByRole("treeitem")
      .filter({ hasText: /^util\.js/ });
    await row.waitFor({ timeout: STEP_MS });
    await row.dblclick();
    await diffTab().getByText("thrice").first().waitFor({ timeout: STEP_MS });
    await stageTab(/util\.js/).waitFor({ timeout: STEP_MS });
    await stageTab(/window-clock\.c/).waitFor({ timeout: STEP_MS });

    await show("Other Work");
    await page.locator('[aria-label="Session of Other Work"]').first().waitFor({ timeout: STEP_MS });
    await diffTab().waitFor({ state: "detached", timeout: STEP_MS });
    await clock().waitFor({ state: "detached", timeout: STEP_MS });
    assert.equal(await stageTab(/util\.js|window-clock\.c/).count(), 0);
    assert.equal(await page.getByText(/no version control/).count(), 0);
    // The other thread's own change is compared in its own worktree, which has version control.
    await writeFile(join(otherTree, "util.js"), `${UTIL_JS}export const other = 1;\n`);
    await page.evaluate(() => window.__ipc.emit("vcs_changed", {}));
    await row.dblclick();
    await diffTab().getByText("other").first().waitFor({ timeout: STEP_MS });
    assert.equal(await diffTab().getByText("thrice").count(), 0);
    assert.equal(await page.getByText(/no version control/).count(), 0);

    // Back in the first thread, its diff and its editor are there again.
    await show("Edit Work");
    await diffTab().getByText("thrice").first().waitFor({ timeout: STEP_MS });
    await stageTab(/util\.js/).waitFor({ timeout: STEP_MS });
    await stageTab(/window-clock\.c/).click();
    await clock().waitFor({ timeout: STEP_MS });
  });

  it("a message about a file goes with its file and its thread", async () => {
    await clock().locator(".cm-line").first().click({ button: "right" });
    await page.getByRole("menuitem", { name: /^Copy \/ Paste Special/ }).hover();
    await page.getByRole("menuitem", { name: /^Copy Reference/ }).click();
    await lineSays(/^Copied reference: window-clock\.c/, "the message about the file");

    await show("Other Work");
    await lineSays(/^$/, "the message line emptied in the other thread");
    await show("Edit Work");
    await lineSays(/^Copied reference: window-clock\.c/, "the message back with its thread and file");

    // Another file shown: the message about the first is gone, and stays gone.
    await goToFile(page, "util.js", { timeoutMs: STEP_MS });
    await editorNamed(page, "util.js").waitFor({ timeout: STEP_MS });
    await lineSays(/^$/, "the message line emptied with another file shown");
    await stageTab(/window-clock\.c/).click();
    await clock().waitFor({ timeout: STEP_MS });
    assert.equal((await line().textContent()) ?? "", "");
  });

  it("an operation's outcome takes the place of what was said about it", async () => {
    const balloon = (title) => page.locator(".tk-balloons").getByRole("alert", { name: title });
    const origin = join(work, "origin.git");
    await gitMenu("Fetch");
    await lineSays(/^Fetch successful/, "the fetch's success");

    // The remote gone: the failure's balloon, and the line says the failure, not the success before.
    await rename(origin, `${origin}.away`);
    await gitMenu("Fetch");
    await balloon("Fetch failed").waitFor({ timeout: STEP_MS });
    await lineSays(/^Fetch failed/, "the failure on the line");

    // Back: the success takes the failure's balloon away.
    await rename(`${origin}.away`, origin);
    await gitMenu("Fetch");
    await lineSays(/^Fetch successful/, "the success again");
    await balloon("Fetch failed").waitFor({ state: "detached", timeout: STEP_MS });
  });
});
