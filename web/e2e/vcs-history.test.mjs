// Rewriting history from the log's commit menu as a person does it: squashing two of five commits,
// cherry-picking three commits picked in any order, a hard reset to a commit, and a merge conflict
// that shows the operation banner and the conflicts dialog, where Abort restores the branch; then an
// interactive rebase with a fixup! commit and a reworded one, and undoing the newest commit.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { answerFolderPicker, openWindow, serverForFile, startBrowser, until } from "./harness.mjs";
import { gitAt, gitSteps, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 20_000;
const DATE = "2024-03-01T12:00:00+00:00";

const git = gitAt(DATE);

const { gitFailing, commitFile } = gitSteps(git);

const subjects = (repo, rev = "HEAD") => git(repo, "log", "--format=%s", rev).trim().split("\n");

describe("history operations", () => {
  let browser;
  let page;
  let work;
  let app;

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-history-"));
    const project = join(work, "shop");
    [app] = await makeProject(project, { id: "e2e-vcs-history", name: "Shop", externals: ["app"], files: null });
    git(app, "config", "user.name", "E2E");
    git(app, "config", "user.email", "e2e@example.invalid");
    await commitFile(app, "shared.txt", "base\n", "c1");
    // Three branches from c1: topic's commits are cherry-picked, clash's conflicts with main.
    git(app, "branch", "topic");
    git(app, "branch", "clash");
    for (const n of [2, 3, 4, 5]) await commitFile(app, `file${n}.txt`, `c${n}\n`, `c${n}`);
    await commitFile(app, "shared.txt", "main side\n", "c6 shared");
    git(app, "checkout", "-q", "topic");
    for (const n of [1, 2, 3, 4]) await commitFile(app, `topic${n}.txt`, `t${n}\n`, `t${n}`);
    git(app, "checkout", "-q", "clash");
    await commitFile(app, "shared.txt", "clash side\n", "clash");
    git(app, "checkout", "-q", "main");

    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const grid = () => page.getByRole("grid", { name: "Commits" });
  const row = (subject) =>
    grid().locator("[role=row]", { has: page.locator(".vcs-log-subject", { hasText: new RegExp(`^${subject}$`) }) });
  const waitShown = (want) =>
    page.waitForFunction(
      (w) =>
        JSON.stringify(
          [...document.querySelectorAll(".vcs-log-list [role=row] .vcs-log-subject")].map((e) => e.textContent),
        ) === JSON.stringify(w),
      want,
      { timeout: STEP_MS },
    );
  const menu = async (subject, entry) => {
    await row(subject).click({ button: "right" });
    await page.getByRole("menuitem", { name: entry, exact: true }).click();
  };
  const gitMenu = async (entry) => {
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^Git$/ }).click();
    await page.getByRole("menuitem", { name: entry }).click();
  };

  it("squashes, cherry-picks, resets, aborts a conflicted merge, rebases interactively and undoes a commit", async () => {
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
    await gitMenu("Log");
    await grid().waitFor({ timeout: STEP_MS });
    await waitShown(["c6 shared", "c5", "c4", "c3", "c2", "c1"]);

    // The commit menu of one commit lists every entry in its order; a root commit has no parent.
    await row("c1").click({ button: "right" });
    const entries = await page.getByRole("menu").getByRole("menuitem").allTextContents();
    assert.deepEqual(entries, [
      "Copy Revision Number",
      "Copy Commit Message",
      "Create Patch…",
      "Cherry-Pick",
      "Checkout Revision",
      "Compare with Local",
      "Reset Current Branch to Here…",
      "Revert Commit",
      "Undo Commit…",
      "Edit Commit Message…",
      "Fixup…",
      "Squash Into…",
      "Drop Commit",
      "Interactively Rebase from Here…",
      "Push All up to Here…",
      "New Branch…",
      "New Tag…",
      "Go to Child Commit",
      "Go to Parent Commit",
    ]);
    assert.equal(
      await page.getByRole("menuitem", { name: "Go to Parent Commit" }).getAttribute("aria-disabled"),
      "true",
    );
    await page.keyboard.press("Escape");

    // Squash the second and fourth of the five: the fourth joins the second, the third follows.
    await row("c2").click();
    await row("c4").click({ modifiers: ["Control"] });
    await menu("c4", "Squash Commits…");
    const squash = page.getByRole("dialog", { name: "Squash 2 Commits" });
    const message = squash.getByLabel("Commit message");
    assert.equal(await message.inputValue(), "c2\n\nc4");
    await message.fill("c2 and c4");
    await squash.getByRole("button", { name: "Squash", exact: true }).click();
    await until(() => subjects(app).length === 5, "the squash did not rewrite main");
    assert.deepEqual(subjects(app), ["c6 shared", "c5", "c3", "c2 and c4", "c1"]);
    assert.deepEqual(git(app, "show", "--format=", "--name-only", "HEAD~3").trim().split("\n"), [
      "file2.txt",
      "file4.txt",
    ]);
    assert.equal(git(app, "status", "--porcelain"), "");
    await waitShown(["c6 shared", "c5", "c3", "c2 and c4", "c1"]);

    // Cherry-pick three of topic's commits, chosen newest, oldest, then the middle one.
    const branches = page.getByRole("tree", { name: "Branches" });
    await branches.getByRole("treeitem", { name: "topic", exact: true }).dblclick();
    await waitShown(["t4", "t3", "t2", "t1", "c1"]);
    await row("t4").click();
    await row("t1").click({ modifiers: ["Control"] });
    await row("t3").click({ modifiers: ["Control"] });
    await menu("t3", "Cherry-Pick");
    await until(() => subjects(app).length === 8, "the cherry-pick did not reach main");
    assert.deepEqual(subjects(app).slice(0, 3), ["t4", "t3", "t1"]);
    await page.getByText("Cherry-picked 3 commits").first().waitFor({ timeout: STEP_MS });

    // Reset main hard to c5 from the log; Hard asks once more.
    await branches.getByRole("treeitem", { name: /^HEAD/ }).dblclick();
    await waitShown(["t4", "t3", "t1", "c6 shared", "c5", "c3", "c2 and c4", "c1"]);
    const c5 = git(app, "rev-parse", "HEAD~4").trim();
    await menu("c5", "Reset Current Branch to Here…");
    const reset = page.getByRole("dialog", { name: "Git Reset" });
    await reset.getByText("This will reset the current branch head to the selected commit", { exact: false }).waitFor();
    await reset.getByLabel("Hard").check();
    await reset.getByRole("button", { name: "Reset", exact: true }).click();
    const again = page.getByRole("alertdialog", { name: "Git Reset" });
    await again.getByText("Warning: any local changes will be lost.", { exact: false }).waitFor();
    await again.getByRole("button", { name: "Reset", exact: true }).click();
    await until(() => git(app, "rev-parse", "HEAD").trim() === c5, "main was not reset to c5");
    assert.equal(git(app, "status", "--porcelain"), "");
    assert.equal(existsSync(join(app, "topic1.txt")), false);
    await waitShown(["c5", "c3", "c2 and c4", "c1"]);

    // A conflicting merge made with git: the Commit window's banner and the conflicts dialog.
    await commitFile(app, "shared.txt", "main side\n", "c6 again");
    const before = git(app, "rev-parse", "HEAD").trim();
    gitFailing(app, "merge", "-q", "clash");
    await gitMenu("Commit…");
    const commitWindow = page.getByRole("complementary", { name: "Commit" });
    await commitWindow.waitFor({ timeout: STEP_MS });
    // Coming back to the window refreshes the state.
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    const banner = commitWindow.getByRole("status", { name: "Operation in progress" });
    await banner.getByText("Merging main · 1 conflict").waitFor({ timeout: STEP_MS });
    assert.equal(await banner.getByRole("button", { name: "Skip" }).count(), 0);
    await banner.getByRole("button", { name: "Resolve…" }).click();
    const conflicts = page.getByRole("dialog", { name: "Conflicts" });
    await conflicts.getByText("1 file with conflicts").waitFor();
    const listed = conflicts.getByRole("listbox", { name: "Conflicted files" }).getByRole("option");
    assert.deepEqual(await listed.allTextContents(), ["shared.txt"]);
    assert.equal(await listed.first().getAttribute("aria-selected"), "true");
    await conflicts.getByRole("button", { name: "Abort Merge" }).click();
    await until(() => !existsSync(join(app, ".git", "MERGE_HEAD")), "the merge was not aborted");
    assert.equal(git(app, "rev-parse", "HEAD").trim(), before);
    assert.equal(git(app, "status", "--porcelain"), "");
    await banner.waitFor({ state: "detached", timeout: STEP_MS });
    await conflicts.waitFor({ state: "detached", timeout: STEP_MS });

    // The interactive rebase from c3 starts with the fixup! commit after its target; rewording the
    // newest and starting folds the fixup into c3.
    await commitFile(app, "file3.txt", "c3 fixed\n", "fixup! c3");
    await waitShown(["fixup! c3", "c6 again", "c5", "c3", "c2 and c4", "c1"]);
    await menu("c3", "Interactively Rebase from Here…");
    const base = git(app, "rev-parse", "HEAD~4").trim().slice(0, 8);
    const rebase = page.getByRole("dialog", { name: `Rebasing 4 commits onto ${base}` });
    await rebase.waitFor({ timeout: STEP_MS });
    const rows = rebase.getByRole("list", { name: "Commits to rebase" }).getByRole("listitem");
    assert.deepEqual(await rows.locator(".vcs-rebase-subject").allTextContents(), [
      "c3",
      "fixup! c3",
      "c5",
      "c6 again",
    ]);
    const actionOf = (i) => rows.nth(i).getByRole("combobox").inputValue();
    assert.deepEqual(
      [await actionOf(0), await actionOf(1), await actionOf(2), await actionOf(3)],
      ["pick", "fixup", "pick", "pick"],
    );
    const start = rebase.getByRole("button", { name: "Start Rebasing" });
    // Squashing the first commit into nothing is a problem that keeps the rebase from starting.
    await rows.nth(0).getByRole("combobox").selectOption("squash");
    await rebase.getByText("The first commit cannot be squashed into a previous one").waitFor();
    assert.equal(await start.isDisabled(), true);
    await rows.nth(0).getByRole("combobox").selectOption("pick");
    await rows.nth(3).getByRole("combobox").selectOption("reword");
    await rows.nth(3).getByRole("textbox").fill("c6 reworded");
    await start.click();
    // Midway the branch holds five commits too, the last one not yet reworded: the whole list is waited for.
    const rebased = ["c6 reworded", "c5", "c3", "c2 and c4", "c1"];
    await until(() => subjects(app).join("\n") === rebased.join("\n"), "the interactive rebase did not run");
    assert.deepEqual(subjects(app), rebased);
    assert.equal(git(app, "show", "HEAD~2:file3.txt"), "c3 fixed\n");

    // Undo Commit on the newest commit stages its change and fills the empty commit message.
    await waitShown(["c6 reworded", "c5", "c3", "c2 and c4", "c1"]);
    await menu("c6 reworded", "Undo Commit…");
    await until(() => subjects(app).length === 4, "the commit was not undone");
    assert.equal(git(app, "status", "--porcelain").trim(), "M  shared.txt");
    await page.waitForFunction(
      () => [...document.querySelectorAll("textarea")].some((t) => t.value === "c6 reworded"),
      null,
      { timeout: STEP_MS },
    );
  });
});
