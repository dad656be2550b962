// A thread's counts of its changes follow git, not the window's focus: Show changes, the Commit
// window's badge and its Changes node move to git's figure within 2 s of a commit, a reset or a
// checkout made in the thread's worktree, from the window or from git outside it. The project is
// laid out as the README says: its folder is the repository, so the thread's worktree lies in its
// `.worktrees/` and its index in the repository's `.git/worktrees/<name>/`.
import assert from "node:assert/strict";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, relative } from "node:path";
import { after, before, describe } from "node:test";
import { git, openReadmeProjectThread } from "./fixtures.mjs";
import { browserForSuite, serverForFile, until } from "./harness.mjs";

const TEST_TIMEOUT_MS = 120_000;
const WAIT = { timeout: 30_000 };
// How soon after git's change every count shows git's figure.
const FOLLOW_MS = 2_000;

const { server, it } = await serverForFile({ testTimeoutMs: TEST_TIMEOUT_MS });

describe("counts that follow commits", () => {
  const browser = browserForSuite(server, { timeoutMs: TEST_TIMEOUT_MS });
  let work;
  let page;
  let project;
  let worktree;
  before(
    async () => {
      work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-counts-"));
      ({ page, project, worktree } = await openReadmeProjectThread(browser, server, work, {
        id: "e2e-counts",
        files: { "a.txt": "a\n", "b.txt": "b\n", "c.txt": "c\n" },
        thread: "Count Work",
        timeoutMs: WAIT.timeout,
      }));
      await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^Git$/ }).click();
      await page.getByRole("menuitem", { name: "Commit…" }).click();
      await page.getByRole("complementary", { name: "Commit" }).waitFor(WAIT);
      // Every focus event of the window from here on is counted (a control's own focus is not one):
      // none may bring a count.
      await page.evaluate(() => {
        window.__focusEvents = 0;
        window.addEventListener("focus", (e) => e.target === window && (window.__focusEvents += 1), true);
      });
    },
    { timeout: TEST_TIMEOUT_MS },
  );
  after(async () => {
    if (work) await rm(work, { recursive: true, force: true });
  });

  // The three counts as the window shows them: Show changes, the Commit window's badge (none at 0)
  // and the files of its Changes node (none without one).
  const counts = () =>
    page.evaluate(() => {
      const show = document.querySelector(".session-bar-changes .session-bar-count")?.textContent ?? null;
      const badge = document.querySelector("[data-tool-window-button=commit] .tw-badge")?.textContent ?? "0";
      const node = [...document.querySelectorAll("[role=tree][aria-label='Local changes'] [role=treeitem]")].find(
        (item) => item.querySelector(".tk-tree-label")?.textContent === "Changes",
      );
      const files = node?.querySelector(".tk-caption")?.textContent ?? "0 files";
      return { show: Number(show), commit: Number(badge), changes: Number.parseInt(files, 10) };
    });
  // git's own figure for the worktree: the paths its status names.
  const gitFigure = () => git(worktree, "status", "--porcelain").split("\n").filter(Boolean).length;
  // Waits, at most FOLLOW_MS from now, until every count is git's figure.
  const followed = async (what) => {
    const figure = gitFigure();
    const want = { show: figure, commit: figure, changes: figure };
    const same = async () => JSON.stringify(await counts()) === JSON.stringify(want);
    await until(same, what, FOLLOW_MS).catch(() => {});
    assert.deepEqual(await counts(), want, `${what}: the counts are not git's ${figure} after ${FOLLOW_MS} ms`);
    assert.equal(await page.evaluate(() => window.__focusEvents), 0, `${what}: a focus event came`);
    return figure;
  };

  it("lies in the project's .worktrees/, its index in the repository's .git/worktrees/", () => {
    assert.match(relative(project, worktree), /^\.worktrees\//);
    const own = git(worktree, "rev-parse", "--path-format=absolute", "--git-dir").trim();
    assert.match(relative(project, own), /^\.git\/worktrees\//);
  });

  it("moves every count with files changed, then with commits, a reset and a checkout made by git outside", async () => {
    await writeFile(join(worktree, "a.txt"), "a, changed\n");
    await writeFile(join(worktree, "b.txt"), "b, changed\n");
    await writeFile(join(worktree, "c.txt"), "c, changed\n");
    // Files changed: an editor-less worktree's own watch.
    await page.waitForFunction(
      () => document.querySelector(".session-bar-changes .session-bar-count")?.textContent === "3",
      null,
      WAIT,
    );
    assert.equal(await followed("three files changed"), 3);
    const steps = [
      ["a commit of one file", () => git(worktree, "commit", "-q", "-m", "a", "a.txt"), 2],
      ["a soft reset", () => git(worktree, "reset", "-q", "--soft", "HEAD~1"), 3],
      ["a commit of what is staged", () => git(worktree, "commit", "-q", "-m", "a again"), 2],
      ["a file staged", () => git(worktree, "add", "b.txt"), 2],
      ["a checkout of a file", () => git(worktree, "checkout", "-q", "--", "c.txt"), 1],
      ["a commit of every change", () => git(worktree, "commit", "-q", "-am", "the rest"), 0],
      ["a hard reset to the commit before", () => git(worktree, "reset", "-q", "--hard", "HEAD~1"), 0],
      ["a mixed reset to the first commit", () => git(worktree, "reset", "-q", "HEAD~1"), 1],
    ];
    for (const [what, run, figure] of steps) {
      run();
      assert.equal(await followed(what), figure, what);
    }
  });

  it("moves every count with a commit made from the Commit window", async () => {
    const panel = page.getByRole("complementary", { name: "Commit" });
    await writeFile(join(worktree, "b.txt"), "b, changed once more\n");
    await page.waitForFunction(
      () => document.querySelector(".session-bar-changes .session-bar-count")?.textContent === "2",
      null,
      WAIT,
    );
    assert.equal(await followed("two files changed"), 2);
    await panel.getByRole("textbox", { name: "Commit message" }).fill("From the window");
    const head = git(worktree, "rev-parse", "HEAD").trim();
    await panel.getByRole("button", { name: "Commit", exact: true }).click();
    // The window's commit done (it says so), then every count follows it.
    await page.locator("[data-status-message]", { hasText: "2 files committed: From the window" }).waitFor(WAIT);
    assert.notEqual(git(worktree, "rev-parse", "HEAD").trim(), head);
    assert.equal(git(worktree, "log", "-1", "--format=%s").trim(), "From the window");
    assert.equal(await followed("a commit from the window"), 0);
  });
  it("moves every count with a commit typed in a console of the worktree", async () => {
    await writeFile(join(worktree, "c.txt"), "c, changed in the end\n");
    await page.waitForFunction(
      () => document.querySelector(".session-bar-changes .session-bar-count")?.textContent === "1",
      null,
      WAIT,
    );
    assert.equal(await followed("a file changed"), 1);
    // The session bar's console, in the worktree.
    await page.locator(".session-bar").getByRole("button", { name: "Open in Terminal" }).click();
    const pane = page.locator(".terminal-tab-body:not([hidden]) .terminal-pane").last();
    const screen = () =>
      pane
        .locator(".xterm-rows")
        .innerText()
        .catch(() => "");
    await until(async () => /[$#] *$/.test((await screen()).trimEnd() + " "), "a prompt", WAIT.timeout, screen);
    const head = git(worktree, "rev-parse", "HEAD").trim();
    await pane.click();
    await page.keyboard.type("git commit -q -am 'From the console' && echo COMMITTED");
    await page.keyboard.press("Enter");
    await until(async () => (await screen()).includes("\nCOMMITTED"), "the console's commit", WAIT.timeout, screen);
    assert.notEqual(git(worktree, "rev-parse", "HEAD").trim(), head);
    assert.equal(await followed("a commit in the console"), 0);
  });
});
