// A project made the README's way (its folder is the repository, `.tarnwick/project.json` in it, the
// threads' worktrees in its `.worktrees/`), as a person uses it: the New Thread dialog names the
// project's own folder and creates with no click on it; a duplicate of the thread is moved from "No
// project" into its source's project; Git › Worktrees… › main › Open in New Window says the window
// already shows that folder and takes the main checkout as its scope, whose Project window lists it
// and opens its files, as Go to File does, and where Git › Merge… merges the thread's branch into
// main, a conflicting one opening the merge editor; Distraction Free Mode hides the file tabs and the
// navigation bar; at 800×600 the thread's header keeps its buttons clear of a long name; git's
// identity error leaves the Commit panel's list and buttons in reach.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import {
  answerFolderPicker,
  attachIpc,
  openWindow,
  reachable,
  serverForFile,
  startBrowser,
  until,
} from "./harness.mjs";
import { git, installQuietAgent, makeProject } from "./fixtures.mjs";
import { goToFile } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

describe("the main checkout of a project that is its repository", () => {
  let browser;
  let page;
  let work;
  let root;
  const rail = () => page.getByRole("complementary", { name: "Threads" });
  const gitMenu = () => page.locator("[id^=menu-trigger-]").filter({ hasText: /^Git$/ });
  const threads = () => page.evaluate(() => window.__ipc.invoke("threads_list"));
  const projects = () => page.evaluate(() => window.__ipc.invoke("projects_list"));
  // The Commit window shown (its bar button hides it when it is), answering its message field.
  const showCommitWindow = async () => {
    const message = page.getByRole("textbox", { name: "Commit message" });
    if (!(await message.isVisible()))
      await page
        .getByRole("navigation", { name: "Right tool window bar" })
        .getByRole("button", { name: "Commit" })
        .click();
    await message.waitFor({ timeout: STEP_MS });
    return message;
  };

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-maincheckout-"));
    await installQuietAgent(server, work);
    root = join(work, "shop");
    await makeProject(root, {
      id: "e2e-maincheckout",
      name: "Shop",
      externals: ["."],
      files: { "README.md": "shop\n", "rates.txt": "one\n" },
    });
    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => root);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await rail().waitFor({ timeout: STEP_MS });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("names the project's own folder in the New Thread dialog and creates with no click on it", async () => {
    await rail().getByRole("button", { name: "New thread" }).click();
    const dialog = page.getByRole("dialog", { name: "New Thread" });
    await dialog.getByLabel("Name").fill("Rates");
    await dialog.getByLabel("Agent").selectOption("quiet");
    const own = dialog.getByRole("radio");
    await dialog.getByText("The project's own folder", { exact: false }).waitFor({ timeout: STEP_MS });
    assert.equal(await dialog.getByText("Outside the project folder", { exact: false }).count(), 0);
    await until(() => own.isChecked(), "the project's folder ticked by itself", STEP_MS);
    const create = dialog.getByRole("button", { name: "Create Thread" });
    await until(() => create.isEnabled(), "Create Thread enabled", STEP_MS);
    await create.click();
    await rail().getByRole("row", { name: "Rates", exact: true }).waitFor({ timeout: STEP_MS });
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    const [thread] = await threads();
    assert.equal(thread.roots[0].repo, root);
    assert.ok(thread.roots[0].worktree.startsWith(join(root, ".worktrees")), thread.roots[0].worktree);
  });

  it("gives the copy's name field the rename field's width and moves the copy into its source's project", async () => {
    const row = rail().getByRole("row", { name: "Rates", exact: true });
    const width = (locator) => locator.evaluate((el) => el.getBoundingClientRect().width);
    await row.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Rename" }).click();
    const rename = rail().getByRole("textbox", { name: "Rename Rates" });
    const renameWidth = await width(rename);
    await rename.press("Escape");
    await row.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Duplicate" }).click();
    const copyName = rail().getByRole("textbox", { name: "Name for the copy of Rates" });
    await copyName.waitFor({ timeout: STEP_MS });
    const copyWidth = await width(copyName);
    const rowWidth = await width(row);
    assert.ok(Math.abs(copyWidth - renameWidth) <= 2, `copy ${copyWidth} px, rename ${renameWidth} px`);
    assert.ok(copyWidth >= rowWidth / 2, `the copy's field is ${copyWidth} px of a ${rowWidth} px row`);
    await copyName.fill("Rates Copy");
    await copyName.press("Enter");
    const copy = rail().getByRole("row", { name: "Rates Copy" });
    await copy.waitFor({ timeout: STEP_MS });
    const copyId = await copy.getAttribute("data-thread-id");
    const owner = async () => (await projects()).find((p) => p.threadIds?.includes(copyId))?.id ?? null;
    assert.equal(await owner(), null, "the copy starts in no project");

    await copy.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Move to Project…" }).click();
    const targets = await page.getByRole("menuitem").allTextContents();
    assert.ok(targets.includes("Shop"), `Move to Project… lists ${JSON.stringify(targets)}`);
    assert.ok(!targets.includes("No project"), "a thread in no project is offered No project");
    await page.getByRole("menuitem", { name: "Shop", exact: true }).click();
    await until(async () => (await owner()) === "e2e-maincheckout", "the copy in Shop", STEP_MS);
  });

  it("takes the main checkout as the window's scope from Open in New Window and merges the thread's branch into main", async () => {
    const row = rail().getByRole("row", { name: "Rates", exact: true });
    await row.click();
    const thread = (await threads()).find((t) => t.name === "Rates");
    const { worktree } = thread.roots[0];
    const { branch } = thread;
    // The thread's work, committed in its worktree as its console would.
    await writeFile(join(worktree, "rates.txt"), "one\ntwo\n");
    git(worktree, "commit", "-qam", "Rates in two currencies");
    // A file only the main checkout has.
    await writeFile(join(root, "notes.txt"), "only in the main checkout\n");
    await writeFile(join(root, "plans.txt"), "planned in the main checkout\n");

    await gitMenu().click();
    await page.getByRole("menuitem", { name: "Worktrees…", exact: true }).click();
    const manager = page.getByRole("dialog", { name: "Worktrees" });
    const list = manager.getByRole("listbox", { name: "Worktrees" });
    const main = list.getByRole("option").filter({ has: page.locator(".vcs-worktrees-mark--main") });
    await main.waitFor({ timeout: STEP_MS });
    assert.match(await main.textContent(), new RegExp(root.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")));
    await main.click();
    const pages = browser.context.pages().length;
    await manager.getByRole("button", { name: "Open in New Window" }).click();
    // Said, not silent; no tab was opened for it.
    await page.getByText(`This window already shows ${root}`).first().waitFor({ timeout: STEP_MS });
    assert.equal(browser.context.pages().length, pages);
    await until(async () => (await row.getAttribute("aria-selected")) === "false", "no thread selected", STEP_MS);
    // The Project window lists the main checkout: the project's folder, with the threads' worktrees.
    const tree = page.getByRole("tree", { name: "Project" });
    for (const name of ["shop", ".worktrees", "rates.txt"])
      await tree.getByRole("treeitem", { name, exact: true }).first().waitFor({ timeout: STEP_MS });
    // Its files open in the editor of a thread that works on the repository, the scope kept: from
    // the Project window, and from Go to File, which searches the main checkout.
    await tree.getByRole("treeitem", { name: "notes.txt", exact: true }).dblclick();
    await page
      .locator(".cm-content")
      .filter({ hasText: "only in the main checkout" })
      .first()
      .waitFor({ timeout: STEP_MS });
    await goToFile(page, "plans", { timeoutMs: STEP_MS });
    await page
      .locator(".cm-content")
      .filter({ hasText: "planned in the main checkout" })
      .first()
      .waitFor({ timeout: STEP_MS });
    await page.getByRole("button", { name: "Git branch: main" }).waitFor({ timeout: STEP_MS });

    // The Git menu now works on the main checkout: Merge… merges into main.
    await until(
      async () => {
        await gitMenu().click();
        const item = page.getByRole("menuitem", { name: "Merge…", exact: true });
        if ((await item.getAttribute("aria-disabled")) === "true") {
          await page.keyboard.press("Escape");
          return false;
        }
        await item.click();
        return true;
      },
      "Git › Merge… enabled",
      STEP_MS,
    );
    const merge = page.getByRole("dialog", { name: "Merge into main" });
    await merge.waitFor({ timeout: STEP_MS });
    await merge.getByLabel("Branch to merge:").selectOption(branch);
    await merge.getByRole("button", { name: "Merge", exact: true }).click();
    await page.getByText(`Merged ${branch} into main`).first().waitFor({ timeout: STEP_MS });
    assert.match(git(root, "log", "--format=%s", "main"), /Rates in two currencies/);
    assert.equal(git(root, "rev-parse", "--abbrev-ref", "HEAD").trim(), "main");
    assert.equal(git(root, "show", "main:rates.txt"), "one\ntwo\n");
  });

  it("opens the merge editor on a conflicting merge into main, the Git menu kept on the main checkout", async () => {
    const thread = (await threads()).find((t) => t.name === "Rates");
    const { worktree } = thread.roots[0];
    await writeFile(join(worktree, "rates.txt"), "one\ntwo\nthree on the thread\n");
    git(worktree, "commit", "-qam", "The thread's third rate");
    await writeFile(join(root, "rates.txt"), "one\ntwo\nthree on main\n");
    git(root, "commit", "-qam", "Main's third rate");
    // A merge commit needs an identity; the server's git has none of its own.
    git(root, "config", "user.name", "E2E");
    git(root, "config", "user.email", "e2e@example.invalid");

    await gitMenu().click();
    await page.getByRole("menuitem", { name: "Merge…", exact: true }).click();
    const merge = page.getByRole("dialog", { name: "Merge into main" });
    await merge.getByLabel("Branch to merge:").selectOption(thread.branch);
    await merge.getByRole("button", { name: "Merge", exact: true }).click();
    const conflicts = page.getByRole("dialog", { name: "Conflicts" });
    await conflicts.getByText("rates.txt").first().waitFor({ timeout: STEP_MS });
    await conflicts.getByRole("button", { name: "Merge…" }).click();
    await conflicts.getByRole("button", { name: "Close", exact: true }).click();

    const result = page.getByRole("region", { name: "Result: rates.txt" });
    await result.waitFor({ timeout: STEP_MS });
    await page.getByRole("region", { name: "Ours" }).getByText("three on main").waitFor({ timeout: STEP_MS });
    await page.getByRole("region", { name: "Theirs" }).getByText("three on the thread").waitFor();
    await page.getByText("1 conflict left").waitFor({ timeout: STEP_MS });
    // The Git views stay on the main checkout while the thread lends its editor.
    await page.getByRole("button", { name: "Git branch: main" }).waitFor({ timeout: STEP_MS });
    await page
      .getByRole("toolbar", { name: "Merge actions" })
      .getByRole("button", { name: "Accept Theirs", exact: true })
      .click();
    await page
      .getByText("No conflict markers are left. Save the file to keep the result.")
      .waitFor({ timeout: STEP_MS });
    await result.locator(".cm-content").click();
    await page.keyboard.press("Control+S");
    await until(
      async () => (await readFile(join(root, "rates.txt"), "utf8")) === "one\ntwo\nthree on the thread\n",
      "the resolved file saved in the main checkout",
      STEP_MS,
    );
    // Taken as resolved from the Conflicts dialog (its Accept Theirs writes through the thread's editor
    // too, and stages), then committed from the Commit window, which works on the main checkout.
    await gitMenu().click();
    await page.getByRole("menuitem", { name: "Resolve Conflicts…", exact: true }).click();
    await conflicts.getByText("rates.txt").first().waitFor({ timeout: STEP_MS });
    await conflicts.getByRole("button", { name: "Accept Theirs", exact: true }).click();
    await conflicts.getByText("All conflicts resolved").waitFor({ timeout: STEP_MS });
    await conflicts.getByRole("button", { name: "Close", exact: true }).click();
    const message = await showCommitWindow();
    await message.fill("Merge the thread's third rate");
    const commit = page.locator(".vcs-commit-buttons").getByRole("button", { name: "Commit", exact: true });
    await until(() => commit.isEnabled(), "Commit enabled", STEP_MS);
    await commit.click();
    await until(
      async () => git(root, "log", "-1", "--format=%P", "main").trim().split(" ").length === 2,
      "the merge committed on main",
      STEP_MS,
    );
    assert.match(git(root, "log", "-1", "--format=%s", "main"), /Merge the thread's third rate/);
    assert.equal(git(root, "show", "main:rates.txt"), "one\ntwo\nthree on the thread\n");
    git(root, "config", "--unset", "user.name");
    git(root, "config", "--unset", "user.email");
  });

  it("hides the file tabs and the navigation bar in Distraction Free Mode", async () => {
    await rail().getByRole("row", { name: "Rates", exact: true }).click();
    await goToFile(page, "README.md", { exact: true, timeoutMs: STEP_MS });
    const tabs = page.locator(".editor-tabs-bar").first();
    // The stage's strip holds the file's tab beside the session's.
    const stageTabs = page.getByRole("tablist", { name: "Rates", exact: true });
    await stageTabs.getByRole("tab", { name: /README\.md/ }).waitFor({ timeout: STEP_MS });
    const navBar = page.locator(".editor-navbar").first();
    await tabs.waitFor({ timeout: STEP_MS });
    await navBar.waitFor({ timeout: STEP_MS });
    const toggle = async () => {
      await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^View$/ }).click();
      await page.getByRole("menuitem", { name: /^Distraction Free Mode/ }).click();
    };
    await toggle();
    for (const hidden of [tabs, stageTabs, navBar, page.locator(".tk-statusbar")])
      await hidden.waitFor({ state: "hidden", timeout: STEP_MS });
    await toggle();
    await tabs.waitFor({ timeout: STEP_MS });
    await stageTabs.waitFor({ timeout: STEP_MS });
    await navBar.waitFor({ timeout: STEP_MS });
  });

  it("keeps the thread header's buttons clear of a long name at 800×600", async () => {
    const thread = (await threads()).find((t) => t.name === "Rates");
    const long = "Rates across every currency the ledger has ever settled in";
    await page.evaluate(({ id, name }) => window.__ipc.invoke("thread_rename", { id, name }), {
      id: thread.id,
      name: long,
    });
    await page.reload();
    await attachIpc(page);
    const row = rail().getByRole("row", { name: long });
    await row.waitFor({ timeout: STEP_MS });
    await row.click();
    await page.setViewportSize({ width: 800, height: 600 });
    const header = page.locator(".session-bar");
    const terminal = header.getByRole("button", { name: "Open in Terminal" });
    await terminal.waitFor({ timeout: STEP_MS });
    for (const button of [terminal, header.getByRole("button", { name: /^Show changes/ })])
      assert.equal(await reachable(button), true, `${await button.textContent()} under the pointer`);
    const name = header.locator(".session-bar-name");
    const box = await name.boundingBox();
    const at = await terminal.boundingBox();
    // Beside the name, or on a line of their own below it when the bar is narrow.
    const apart = box.x + box.width <= at.x || box.y + box.height <= at.y;
    assert.ok(apart, `the name at ${JSON.stringify(box)}, the button at ${JSON.stringify(at)}`);
    assert.ok(box.width >= 40, `the name ${box.width} px wide`);
    assert.match(await header.locator(".session-bar-title").getAttribute("data-tooltip"), new RegExp(`^${long}`));
  });

  it("keeps git's identity error beside the Commit panel's buttons, not over them", async () => {
    await page.setViewportSize({ width: 1280, height: 720 });
    const thread = (await threads()).find((t) => t.name.startsWith("Rates across"));
    await writeFile(join(thread.roots[0].worktree, "rates.txt"), "one\ntwo\nthree\n");
    const message = await showCommitWindow();
    const commit = page.locator(".vcs-commit-buttons").getByRole("button", { name: "Commit", exact: true });
    await until(() => commit.isEnabled(), "Commit enabled", STEP_MS);
    await message.fill("Three rates");
    await commit.click();
    // The server's git has no identity of its own (its HOME is the test's).
    const failure = page.locator(".vcs-commit-panel .tk-alert").filter({ hasText: /failed/ });
    await failure.waitFor({ timeout: STEP_MS });
    const box = await failure.boundingBox();
    // The changes list above it keeps the changed file in reach.
    const changed = page
      .getByRole("tree", { name: /changes/i })
      .getByText("rates.txt")
      .first();
    for (const control of [message, commit, changed]) {
      assert.equal(await reachable(control), true, `${await control.textContent()} under the pointer`);
      const at = await control.boundingBox();
      const overlaps =
        box.y < at.y + at.height && at.y < box.y + box.height && box.x < at.x + at.width && at.x < box.x + box.width;
      assert.equal(overlaps, false, `the error's box ${JSON.stringify(box)} over ${JSON.stringify(at)}`);
    }
  });
});
