// The commit panel as a person uses it on a real repository: refusals that change nothing (no
// message, nothing included, a conflicted file), a before-commit problem that holds the commit until
// "Commit Anyway", and a commit that leaves one of a file's three hunks in the working tree.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { chmod, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import {
  answerFolderPicker,
  createQuietThread,
  openWindow,
  serverForFile,
  startBrowser,
  trustFolder,
  until,
} from "./harness.mjs";
import { gitAt, installQuietAgent, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

const DATE = "2024-03-01T12:00:00+00:00";

const git = gitAt(DATE);

const LINES = Array.from({ length: 12 }, (_, i) => `line ${i + 1}`);
const text = (lines) => `${lines.join("\n")}\n`;

describe("the commit panel", () => {
  let browser;
  let page;
  let work;
  let app;
  let panel;
  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-commit-"));
    await installQuietAgent(server, work);
    const project = join(work, "shop");
    [app] = await makeProject(project, {
      id: "e2e-commit",
      name: "Shop",
      externals: ["app"],
      files: { "README.md": "shop\n", "three.txt": text(LINES) },
      run: git,
    });
    git(app, "config", "user.name", "E2E");
    git(app, "config", "user.email", "e2e@example.invalid");

    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
    // A thread on the repository: the page reads working-tree files through a thread's roots.
    await createQuietThread(page, { name: "Commit Work", projectId: "e2e-commit", repo: app }, STEP_MS);
    await page.locator("[id^=menu-trigger-]").filter({ hasText: /^Git$/ }).click();
    await page.getByRole("menuitem", { name: "Commit…" }).click();
    panel = page.getByRole("complementary", { name: "Commit" });
    await panel.waitFor({ timeout: STEP_MS });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const head = () => git(app, "rev-parse", "HEAD").trim();
  const message = () => panel.getByRole("textbox", { name: "Commit message" });
  const commitButton = () => panel.getByRole("button", { name: "Commit", exact: true });
  const row = (name) => panel.getByRole("treeitem").filter({ hasText: new RegExp(`^${name.replace(/\./g, "\\.")}`) });
  const fileBox = (name) => row(name).getByRole("checkbox", { name: "Include" });
  // Asks the page to read the status again, as the repository watch would.
  const nudge = () => page.evaluate(() => window.__ipc.emit("vcs_changed", {}));

  it("refuses an empty message and a commit with nothing included", async () => {
    const before = head();
    await writeFile(join(app, "three.txt"), text(LINES.map((l, i) => (i === 0 ? "LINE 1" : l))));
    await nudge();
    await fileBox("three.txt").waitFor({ timeout: STEP_MS });
    assert.equal(await fileBox("three.txt").isChecked(), true);

    await commitButton().click();
    await panel.getByText("Specify commit message").waitFor({ timeout: STEP_MS });
    assert.equal(await message().getAttribute("aria-invalid"), "true");
    assert.equal(await message().evaluate((el) => el === document.activeElement), true);
    assert.equal(head(), before);

    await message().fill("Nothing goes in");
    await panel.getByText("Specify commit message").waitFor({ state: "detached", timeout: STEP_MS });
    await fileBox("three.txt").uncheck();
    assert.equal(await commitButton().isDisabled(), true);
    await message().press("Control+Enter");
    await panel.getByText("No changes selected for commit").waitFor({ timeout: STEP_MS });
    assert.equal(head(), before);
    assert.match(git(app, "status", "--porcelain"), /^ M three\.txt$/m);
    await fileBox("three.txt").check();
  });

  it("holds a commit with a reserved file name until Commit Anyway", async () => {
    const before = head();
    await writeFile(join(app, "aux.txt"), "device name\n");
    git(app, "add", "aux.txt");
    await nudge();
    await fileBox("aux.txt").waitFor({ timeout: STEP_MS });
    await fileBox("three.txt").uncheck();
    await message().fill("Add the aux notes");
    await commitButton().click();
    const problem = panel.getByRole("list", { name: "Commit Checks" });
    await problem.getByText("File names").waitFor({ timeout: STEP_MS });
    await problem.getByText(/reserved names that are not allowed on Windows: 'aux\.txt'/).waitFor();
    assert.equal(head(), before);

    // The options popup: author and sign-off go with the commit; Escape closes it.
    await panel.getByRole("button", { name: "Commit Options" }).click();
    const options = page.getByRole("dialog", { name: "Commit Options" });
    await options.getByRole("textbox", { name: "Author" }).fill("Ada Lovelace <ada@example.invalid>");
    await options.getByRole("checkbox", { name: "Sign-off commit" }).check();
    await options.getByRole("checkbox", { name: "Check TODO" }).waitFor();
    await page.keyboard.press("Escape");
    await options.waitFor({ state: "detached", timeout: STEP_MS });
    await panel.getByRole("button", { name: "Commit Anyway", exact: true }).click();
    await problem.waitFor({ state: "detached", timeout: STEP_MS });
    await until(() => head() !== before, "the commit");
    assert.equal(git(app, "show", "--name-only", "--format=%s", "HEAD").trim(), "Add the aux notes\n\naux.txt");
    assert.equal(git(app, "log", "-1", "--format=%an <%ae>").trim(), "Ada Lovelace <ada@example.invalid>");
    assert.match(git(app, "log", "-1", "--format=%b"), /^Signed-off-by: E2E <e2e@example\.invalid>$/m);
    await panel.getByRole("button", { name: "Commit Options" }).click();
    await options.getByRole("textbox", { name: "Author" }).fill("");
    await options.getByRole("checkbox", { name: "Sign-off commit" }).uncheck();
    await panel.getByRole("button", { name: "Commit Options" }).click();
    await options.waitFor({ state: "detached", timeout: STEP_MS });
    // three.txt was left out and is still changed.
    assert.match(git(app, "status", "--porcelain"), /^ M three\.txt$/m);
    await commitButton().waitFor({ timeout: STEP_MS });
  });

  it("commits two of three hunks and leaves the third in the working tree", async () => {
    const changed = LINES.map((l, i) => (i === 0 || i === 5 || i === 10 ? l.toUpperCase() : l));
    await writeFile(join(app, "three.txt"), text(changed));
    await nudge();
    const box = fileBox("three.txt");
    await box.waitFor({ timeout: STEP_MS });
    if (!(await box.isChecked())) await box.check();
    // The file's diff tab has an include box on each hunk.
    await row("three.txt").dblclick();
    const tab = page.getByRole("region", { name: "three.txt" });
    const hunks = tab.locator('input[aria-label="Include in commit"]');
    await hunks.nth(2).waitFor({ timeout: STEP_MS });
    assert.equal(await hunks.count(), 3);
    await hunks.nth(1).uncheck();
    assert.equal(await box.isChecked(), false);
    assert.equal(await box.evaluate((el) => el.indeterminate), true);

    const before = head();
    await message().fill("Two of three");
    await commitButton().click();
    // HEAD moves before the commit has put the index back: the notice says the whole commit is done.
    await page.getByText("1 file committed: Two of three").waitFor({ timeout: STEP_MS });
    assert.notEqual(head(), before);
    const shown = git(app, "show", "--format=", "-U0", "HEAD", "--", "three.txt");
    assert.match(shown, /^\+LINE 1$/m);
    assert.match(shown, /^\+LINE 11$/m);
    assert.doesNotMatch(shown, /LINE 6/);
    const left = git(app, "diff", "-U0", "--", "three.txt");
    assert.match(left, /^-line 6$/m);
    assert.match(left, /^\+LINE 6$/m);
    assert.doesNotMatch(left, /LINE 1\b|LINE 11/);
    assert.equal(git(app, "diff", "--cached", "--name-only"), "");
    // The message goes to the history.
    await panel.getByRole("button", { name: "Commit Message History" }).click();
    await page.getByRole("menuitem", { name: "Two of three" }).waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
  });

  it("amends with HEAD's message, and keeps everything when a hook rejects the commit", async () => {
    await message().fill("Draft message");
    await panel.getByRole("checkbox", { name: "Amend" }).check();
    await panel.getByRole("button", { name: "Amend Commit", exact: true }).waitFor({ timeout: STEP_MS });
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Commit message", null, {
      timeout: STEP_MS,
    });
    assert.equal(await message().inputValue(), "Two of three");
    await panel.getByRole("checkbox", { name: "Amend" }).uncheck();
    assert.equal(await message().inputValue(), "Draft message");

    // A repository's hooks run once its folder is trusted.
    await trustFolder(page, join(work, "shop"));
    const hook = join(app, ".git", "hooks", "pre-commit");
    await writeFile(hook, "#!/bin/sh\necho 'hook says no' >&2\nexit 1\n");
    await chmod(hook, 0o755);
    const before = head();
    await commitButton().click();
    await panel.getByText("Commit failed").waitFor({ timeout: STEP_MS });
    await panel.getByText(/hook says no/).waitFor();
    assert.equal(head(), before);
    assert.equal(await message().inputValue(), "Draft message");
    assert.equal(await fileBox("three.txt").isChecked(), true);
    await rm(hook);
  });

  it("finds a TODO in the changed lines, then commits with Ctrl+Alt+Enter and opens the push dialog", async () => {
    await writeFile(join(app, "README.md"), "shop, pushed\n  // TODO: say more  \n");
    await nudge();
    await fileBox("README.md").waitFor({ timeout: STEP_MS });
    const before = head();
    await message().fill("Commit then push");
    await message().press("Control+Alt+Enter");
    const problems = panel.getByRole("list", { name: "Commit Checks" });
    await problems.getByText("1 TODO item found in the changed lines:").waitFor({ timeout: STEP_MS });
    await problems.getByText("README.md:2: // TODO: say more").waitFor();
    assert.equal(head(), before);
    await message().press("Control+Alt+Enter");
    // The push dialog is due by default; the branch has no upstream yet.
    const push = page.getByRole("dialog", { name: "Push Commits to app" });
    await push
      .getByText("main has no upstream: it will be pushed as a new branch and tracked:")
      .waitFor({ timeout: STEP_MS });
    assert.notEqual(head(), before);
    assert.equal(git(app, "log", "-1", "--format=%s").trim(), "Commit then push");
    await push.getByRole("listitem").filter({ hasText: "Commit then push" }).waitFor({ timeout: STEP_MS });
    await push.getByRole("button", { name: "Cancel" }).click();
    await push.waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("commits from the changes view with Ctrl+Enter, and with Ctrl+Alt+Enter before the push", async () => {
    for (const [keys, subject, line] of [
      ["Control+Enter", "From the tree", "from the tree"],
      ["Control+Alt+Enter", "From the tree, then push", "then push"],
    ]) {
      // A commit lands before its run ends (the message kept, the status read again), and a key
      // pressed while a run is on starts none: each round starts once the last run has ended.
      await panel.locator('button[aria-busy="true"]').waitFor({ state: "detached", timeout: STEP_MS });
      await writeFile(join(app, "README.md"), `shop, ${line}\n`);
      await nudge();
      await fileBox("README.md").waitFor({ timeout: STEP_MS });
      await panel.getByText("1 file", { exact: true }).waitFor({ timeout: STEP_MS });
      const before = head();
      await message().fill(subject);
      await row("README.md").click();
      await page.keyboard.press(keys);
      // The commit checks run first: a loaded machine takes its time.
      await until(async () => head() !== before, `the commit "${subject}"`, 60_000);
      assert.equal(git(app, "log", "-1", "--format=%s").trim(), subject);
      // HEAD moves before the run brings the index along (the commit is made in a copy of it): the
      // index is read once the run has ended.
      await panel.locator('button[aria-busy="true"]').waitFor({ state: "detached", timeout: STEP_MS });
      assert.equal(git(app, "status", "--porcelain"), "");
      if (keys.includes("Alt")) {
        const push = page.getByRole("dialog", { name: "Push Commits to app" });
        await push.getByRole("button", { name: "Cancel" }).click();
        await push.waitFor({ state: "detached", timeout: STEP_MS });
      }
    }
  });

  it("commits through the Commit Changes dialog when the commit is modal", async () => {
    const setModal = (on) =>
      page.evaluate(
        (value) =>
          window.__ipc.invoke("editor_settings_set", {
            threadId: null,
            scope: "global",
            key: "vcs.commit.nonModal",
            value,
          }),
        !on,
      );
    await setModal(true);
    // No Commit window: the changes are in the Git window's Local Changes tab.
    await panel.waitFor({ state: "detached", timeout: STEP_MS });
    const gitWindow = page.getByRole("region", { name: "Git" });
    await gitWindow.getByRole("tab", { name: "Local Changes" }).click({ timeout: STEP_MS });
    await writeFile(join(app, "README.md"), "shop, modal\n");
    await nudge();
    await gitWindow
      .getByRole("treeitem")
      .filter({ hasText: /^README\.md/ })
      .waitFor({ timeout: STEP_MS });
    await gitWindow.getByRole("button", { name: "Commit…" }).click();
    const dialog = page.getByRole("dialog", { name: "Commit Changes" });
    await dialog.waitFor({ timeout: STEP_MS });
    const box = dialog
      .getByRole("treeitem")
      .filter({ hasText: /^README\.md/ })
      .getByRole("checkbox", { name: "Include" });
    assert.equal(await box.isChecked(), true);
    const before = head();
    await dialog.getByRole("textbox", { name: "Commit message" }).fill("From the dialog");
    await dialog.getByRole("button", { name: "Commit", exact: true }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    await until(() => head() !== before, "the commit from the dialog");
    assert.equal(git(app, "log", "-1", "--format=%s").trim(), "From the dialog");

    // Back to the Commit window.
    await setModal(false);
    await page.locator("[id^=menu-trigger-]").filter({ hasText: /^Git$/ }).click();
    await page.getByRole("menuitem", { name: "Commit…" }).click();
    await panel.waitFor({ timeout: STEP_MS });
  });

  it("refuses an included conflicted file", async () => {
    git(app, "checkout", "-q", "-b", "other");
    await writeFile(join(app, "README.md"), "shop on other\n");
    git(app, "commit", "-q", "-am", "other side");
    git(app, "checkout", "-q", "main");
    git(app, "stash", "-q");
    await writeFile(join(app, "README.md"), "shop on main\n");
    git(app, "commit", "-q", "-am", "main side");
    assert.throws(() => git(app, "merge", "-q", "other"));
    const before = head();
    await nudge();
    // The conflicts group shows once the refresh after the merge has landed; before it, the file may
    // still be listed as an ordinary change.
    await panel
      .getByRole("treeitem")
      .filter({ hasText: /^Merge Conflicts/ })
      .first()
      .waitFor({ timeout: STEP_MS });
    const box = fileBox("README.md");
    await box.waitFor({ timeout: STEP_MS });
    assert.equal(await box.isChecked(), false);
    await box.check();
    await message().fill("Merge other");
    await commitButton().click();
    await panel.getByText("Resolve merge conflicts before committing").waitFor({ timeout: STEP_MS });
    await panel.getByText("README.md", { exact: true }).last().waitFor();
    assert.equal(head(), before);
    assert.equal(existsSync(join(app, ".git", "MERGE_HEAD")), true);
    assert.match(git(app, "status", "--porcelain"), /^UU README\.md$/m);
  });
});
