// Setting changes aside and bringing them back on a real repository: two files shelved and one of
// them unshelved, a patch created from the changes and applied on another branch through the shelf,
// a stash taken back as a new branch with its index, and a patch created from a commit in the log
// and applied on another branch from the Git menu.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { answerFolderPicker, createQuietThread, openWindow, serverForFile, startBrowser, until } from "./harness.mjs";
import { gitAt, installQuietAgent, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

const DATE = "2024-03-01T12:00:00+00:00";

const git = gitAt(DATE);

describe("stashes, the shelf and patches", () => {
  let browser;
  let page;
  let work;
  let app;
  let panel;
  // What the native pickers answer: the file to open (with its text) and the place to save to.
  const picks = { file: null, save: null };
  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-shelf-"));
    await installQuietAgent(server, work);
    const project = join(work, "shop");
    [app] = await makeProject(project, {
      id: "e2e-shelf",
      name: "Shop",
      externals: ["app"],
      files: { "README.md": "shop\n", "a.txt": "alpha\n", "b.txt": "beta\n" },
      run: git,
    });
    git(app, "config", "user.name", "E2E");
    git(app, "config", "user.email", "e2e@example.invalid");

    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await page.route("**/__ipc/invoke", async (route) => {
      const body = route.request().postDataJSON();
      const answer = (value) =>
        route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(value) });
      if (body?.cmd === "pick_file")
        await answer(picks.file && { path: picks.file, content: await readFile(picks.file, "utf8") });
      else if (body?.cmd === "pick_save_path") await answer({ path: picks.save });
      else await route.fallback();
    });
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
    await createQuietThread(page, { name: "Shelf Work", projectId: "e2e-shelf", repo: app }, STEP_MS);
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

  const nudge = () => page.evaluate(() => window.__ipc.emit("vcs_changed", {}));
  const tab = (name) => panel.getByRole("tab", { name: new RegExp(`^${name}`) });
  const row = (name) => panel.getByRole("treeitem").filter({ hasText: new RegExp(`^${name.replace(/\./g, "\\.")}`) });
  const status = () => git(app, "status", "--porcelain");
  const message = () => page.locator("[data-status-message]");

  it("shelves two files and unshelves one of them, the other staying on the shelf", async () => {
    await writeFile(join(app, "a.txt"), "alpha, changed\n");
    await writeFile(join(app, "b.txt"), "beta, changed\n");
    await nudge();
    await row("a.txt").waitFor({ timeout: STEP_MS });
    await row("b.txt").waitFor({ timeout: STEP_MS });

    await panel.getByRole("button", { name: "Shelve Changes…" }).click();
    const shelve = page.getByRole("dialog", { name: "Shelve Changes" });
    await shelve
      .getByText("2 of 2 files will be shelved and reverted in the working tree.")
      .waitFor({ timeout: STEP_MS });
    assert.equal(await shelve.getByLabel("Name:").inputValue(), "Uncommitted changes");
    await shelve.getByLabel("Name:").fill("Two files");
    await shelve.getByRole("button", { name: "Shelve Changes" }).click();
    await shelve.waitFor({ state: "detached", timeout: STEP_MS });
    // The notice offers "Show Shelf": it goes to the notifications list, not the message line.
    await until(() => status() === "", "the shelved files reverted");

    await tab("Shelf").click();
    const shelf = panel.getByRole("tree", { name: "Shelved changes" });
    await shelf
      .getByRole("treeitem")
      .filter({ hasText: /^Two files/ })
      .waitFor({ timeout: STEP_MS });
    await shelf
      .getByRole("treeitem")
      .filter({ hasText: /^a\.txt/ })
      .dblclick();
    const unshelve = page.getByRole("dialog", { name: "Unshelve Changes" });
    await unshelve.getByText(/^a\.txt · 1 file$/).waitFor({ timeout: STEP_MS });
    assert.equal(await unshelve.getByLabel("Changelist:").locator("option:checked").textContent(), "Changes");
    await unshelve.getByRole("checkbox", { name: "Remove successfully applied files from the shelf" }).check();
    await unshelve.getByRole("button", { name: "Unshelve" }).click();
    await unshelve.waitFor({ state: "detached", timeout: STEP_MS });
    await message().getByText("Unshelved “Two files”: 1 file changed").waitFor({ timeout: STEP_MS });
    assert.equal(await readFile(join(app, "a.txt"), "utf8"), "alpha, changed\n");
    assert.equal(await readFile(join(app, "b.txt"), "utf8"), "beta\n");
    assert.match(status(), /^ M a\.txt\n$/);
    await shelf
      .getByRole("treeitem")
      .filter({ hasText: /^a\.txt/ })
      .waitFor({ state: "detached", timeout: STEP_MS });
    await shelf
      .getByRole("treeitem")
      .filter({ hasText: /^b\.txt/ })
      .waitFor();
    assert.match(await tab("Shelf").textContent(), /1$/);
  });

  it("creates a patch from the changes and applies it on another branch through the shelf", async () => {
    await tab("Commit").click();
    await row("a.txt").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Create Patch…" }).click();
    const create = page.getByRole("dialog", { name: "Create Patch" });
    const name = create.getByRole("textbox", { name: "Patch file name" });
    assert.equal(await name.getAttribute("placeholder"), "Changes.patch");
    assert.equal(await create.getByRole("checkbox", { name: "a.txt" }).isChecked(), true);
    assert.equal(await create.getByRole("button", { name: "Create" }).isDisabled(), true);
    const saved = join(work, "alpha.patch");
    picks.save = saved;
    await create.getByRole("button", { name: "Browse…" }).click();
    await until(async () => (await name.inputValue()) === saved, "the chosen path");
    await create.getByRole("button", { name: "Create" }).click();
    await create.waitFor({ state: "detached", timeout: STEP_MS });
    await message().getByText("Patch saved to alpha.patch").waitFor({ timeout: STEP_MS });
    const patch = await readFile(saved, "utf8");
    assert.match(patch, /^diff --git a\/a\.txt b\/a\.txt/m);
    assert.match(patch, /^\+alpha, changed$/m);

    // Elsewhere: a branch without the change.
    git(app, "checkout", "-q", "--", "a.txt");
    git(app, "switch", "-q", "-c", "elsewhere");
    await nudge();
    await row("a.txt").waitFor({ state: "detached", timeout: STEP_MS });

    await tab("Shelf").click();
    const shelf = panel.getByRole("tree", { name: "Shelved changes" });
    await shelf
      .getByRole("treeitem")
      .filter({ hasText: /^Two files/ })
      .click({ button: "right" });
    picks.file = saved;
    await page.getByRole("menuitem", { name: "Import Patches…" }).click();
    const imported = shelf.getByRole("treeitem").filter({ hasText: /^alpha\.patch/ });
    await imported.waitFor({ timeout: STEP_MS });
    await imported.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Unshelve…" }).click();
    const unshelve = page.getByRole("dialog", { name: "Unshelve Changes" });
    await unshelve.getByRole("button", { name: "Unshelve" }).click();
    await unshelve.waitFor({ state: "detached", timeout: STEP_MS });
    await message().getByText("Unshelved “alpha.patch”: 1 file changed").waitFor({ timeout: STEP_MS });
    assert.equal(await readFile(join(app, "a.txt"), "utf8"), "alpha, changed\n");
    assert.equal(git(app, "branch", "--show-current").trim(), "elsewhere");

    // Renamed, and the other shelf deleted after its confirmation.
    await imported.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Rename…" }).click();
    const rename = page.getByRole("dialog", { name: "Rename Shelved Changes" });
    await rename.getByLabel("Name:").fill("Alpha fix");
    await rename.getByRole("button", { name: "OK" }).click();
    await shelf
      .getByRole("treeitem")
      .filter({ hasText: /^Alpha fix/ })
      .waitFor({ timeout: STEP_MS });
    await shelf
      .getByRole("treeitem")
      .filter({ hasText: /^Two files/ })
      .click({ button: "right" });
    await page.getByRole("menuitem", { name: "Delete…" }).click();
    const remove = page.getByRole("alertdialog", { name: "Delete Shelved Changes" });
    await remove.getByText("Delete “Two files” from the shelf? This cannot be undone.").waitFor();
    await remove.getByRole("button", { name: "Delete" }).click();
    await shelf
      .getByRole("treeitem")
      .filter({ hasText: /^Two files/ })
      .waitFor({ state: "detached", timeout: STEP_MS });
    assert.match(await tab("Shelf").textContent(), /1$/);
  });

  it("stashes changes and takes them back as a new branch with the index", async () => {
    git(app, "checkout", "-q", "--", "a.txt");
    await writeFile(join(app, "README.md"), "shop, staged\n");
    git(app, "add", "README.md");
    await writeFile(join(app, "b.txt"), "beta, unstaged\n");
    await nudge();

    await tab("Stash").click();
    await panel.getByText("No stashes").waitFor({ timeout: STEP_MS });
    await panel.getByRole("button", { name: "Stash Changes…" }).click();
    const stash = page.getByRole("dialog", { name: "Stash" });
    await stash.getByText("Current branch: elsewhere").waitFor({ timeout: STEP_MS });
    await stash.getByPlaceholder("WIP").fill("Half way");
    await stash.getByRole("button", { name: "Create Stash" }).click();
    await stash.waitFor({ state: "detached", timeout: STEP_MS });
    await message().getByText("Changes stashed").waitFor({ timeout: STEP_MS });
    assert.equal(status(), "");
    const list = panel.getByRole("tree", { name: "Stashes" });
    const entry = list.getByRole("treeitem").filter({ hasText: /^Half way/ });
    await entry.waitFor({ timeout: STEP_MS });
    assert.match(await entry.textContent(), /elsewhere$/);
    assert.match(await tab("Stash").textContent(), /1$/);

    // A double click applies the stash and keeps it.
    await entry.dblclick();
    await message().getByText("Applied stash@{0}").waitFor({ timeout: STEP_MS });
    assert.equal(status(), " M README.md\n M b.txt\n");
    assert.match(git(app, "stash", "list"), /On elsewhere: Half way/);
    git(app, "reset", "-q", "--hard");
    await nudge();

    await entry.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Unstash…" }).click();
    const unstash = page.getByRole("dialog", { name: "Unstash Changes" });
    const pop = unstash.getByRole("checkbox", { name: "Pop stash" });
    const reinstate = unstash.getByRole("checkbox", { name: "Reinstate index" });
    assert.equal(await pop.isChecked(), false);
    await unstash.getByRole("button", { name: "Apply Stash" }).waitFor();
    await unstash.getByLabel("As new branch:").fill("rescue");
    assert.equal(await pop.isChecked(), true);
    assert.equal(await pop.isDisabled(), true);
    assert.equal(await reinstate.isChecked(), true);
    await unstash.getByRole("button", { name: "Create Branch" }).click();
    await unstash.waitFor({ state: "detached", timeout: STEP_MS });
    await message().getByText("Unstashed stash@{0} on branch rescue").waitFor({ timeout: STEP_MS });
    assert.equal(git(app, "branch", "--show-current").trim(), "rescue");
    assert.equal(git(app, "stash", "list").trim(), "");
    assert.equal(status(), "M  README.md\n M b.txt\n");
    await panel.getByText("No stashes").waitFor({ timeout: STEP_MS });
  });

  it("creates a patch from a commit in the log and applies it on another branch from the Git menu", async () => {
    git(app, "reset", "-q", "--hard");
    await writeFile(join(app, "c.txt"), "gamma\n");
    git(app, "add", "c.txt");
    git(app, "commit", "-q", "-m", "gamma");
    await nudge();

    const gitMenu = () => page.locator("[id^=menu-trigger-]").filter({ hasText: /^Git$/ }).click();
    await gitMenu();
    await page.getByRole("menuitem", { name: "Show Git Log" }).click();
    const commit = page
      .getByRole("grid", { name: "Commits" })
      .locator("[role=row]", { has: page.locator(".vcs-log-subject", { hasText: /^gamma$/ }) });
    await commit.waitFor({ timeout: STEP_MS });
    // A menu opened while the log still loads would close with its scroll.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await commit.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Create Patch…" }).click();
    const create = page.getByRole("dialog", { name: "Create Patch" });
    await create.waitFor({ timeout: STEP_MS });
    const saved = join(work, "gamma.patch");
    picks.save = saved;
    await create.getByRole("button", { name: "Browse…" }).click();
    await until(
      async () => (await create.getByRole("textbox", { name: "Patch file name" }).inputValue()) === saved,
      "the chosen path",
    );
    await create.getByRole("button", { name: "Create" }).click();
    await create.waitFor({ state: "detached", timeout: STEP_MS });
    await message().getByText("Patch saved to gamma.patch").waitFor({ timeout: STEP_MS });
    const patch = await readFile(saved, "utf8");
    assert.match(patch, /^\+\+\+ b\/c\.txt$/m);
    assert.match(patch, /^\+gamma$/m);

    // Elsewhere: a branch without the commit.
    git(app, "switch", "-q", "main");
    await nudge();
    picks.file = saved;
    await gitMenu();
    await page.getByRole("menuitem", { name: "Patch", exact: true }).hover();
    await page.getByRole("menuitem", { name: "Apply Patch…", exact: true }).click();
    const apply = page.getByRole("dialog", { name: "Apply Patch: gamma.patch" });
    await apply.getByText("c.txt").waitFor({ timeout: STEP_MS });
    await apply.getByRole("button", { name: "OK" }).click();
    await apply.waitFor({ state: "detached", timeout: STEP_MS });
    await until(
      async () => (await readFile(join(app, "c.txt"), "utf8").catch(() => "")) === "gamma\n",
      "the patch applied",
    );
    assert.equal(git(app, "branch", "--show-current").trim(), "main");
    assert.equal(git(app, "log", "-1", "--format=%s").trim(), "first");
  });
});
