// A repository prepared by someone else names its own programs: filters and a text conversion in its
// attributes and configuration, an external diff, hooks, a file monitor, an upload-pack, and a build
// wrapper of its own. While its folder is not trusted, what a user clicks (a thread, the diff, the
// annotations, a patch, a fetch, a build) runs none of them, and the build asks "Trust this folder?"
// first; once the user trusts the folder there, the build, a fetch and the annotations run them as git
// does.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { chmod, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { answerFolderPicker, createQuietThread, openWindow, serverForFile, startBrowser, until } from "./harness.mjs";
import { git, installQuietAgent, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 30_000;
const WAIT = { timeout: STEP_MS };

describe("a repository's own programs and the folder's trust", () => {
  let browser;
  let page;
  let work;
  let app;
  let marks;
  let worktree;

  const marked = () => (existsSync(marks) ? readFileSync(marks, "utf8") : "");
  const marker = async (name, then = "") => {
    const script = join(work, `mark-${name}`);
    await writeFile(script, `#!/bin/sh\necho ${name} >> '${marks}'\n${then}\n`);
    await chmod(script, 0o755);
    return script;
  };
  const menu = async (name, item) => {
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: new RegExp(`^${name}$`) }).click();
    await page.getByRole("menu", { name }).getByRole("menuitem", { name: item, exact: true }).click();
  };
  const commitWindow = () => page.getByRole("complementary", { name: "Commit" });
  const gitWindow = () => page.getByRole("region", { name: "Git" });
  const row = () =>
    commitWindow()
      .getByRole("treeitem")
      .filter({ hasText: /^notes\.txt/ });
  const nudge = () => page.evaluate(() => window.__ipc.emit("vcs_changed", {}));
  const statusMessage = () => page.locator("[data-status-message]");
  const trustDialog = () => page.getByRole("alertdialog", { name: "Trust this folder?" });

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-trust-programs-"));
    marks = join(work, "marks");
    await installQuietAgent(server, work);
    const project = join(work, "shop");
    [app] = await makeProject(project, {
      id: "e2e-trust-programs",
      name: "Shop",
      externals: ["app"],
      files: {
        ".gitattributes": "*.txt filter=marked diff=marked\n",
        "notes.txt": "one\n",
        "build.gradle": "\n",
      },
    });
    // The build wrapper is the repository's own, committed executable.
    await writeFile(join(app, "gradlew"), `#!/bin/sh\necho gradlew >> '${marks}'\n`);
    await chmod(join(app, "gradlew"), 0o755);
    git(app, "add", "gradlew");
    git(app, "commit", "-q", "-m", "wrapper");
    const origin = join(work, "origin.git");
    git(work, "init", "-q", "--bare", "-b", "main", origin);
    git(app, "remote", "add", "origin", origin);
    git(app, "push", "-q", "-u", "origin", "main");
    // Named only now: the commits above ran none of them.
    const hooks = join(work, "hooks");
    await mkdir(hooks);
    for (const hook of ["post-checkout", "post-index-change", "reference-transaction", "pre-commit"]) {
      await writeFile(join(hooks, hook), `#!/bin/sh\necho hook-${hook} >> '${marks}'\n`);
      await chmod(join(hooks, hook), 0o755);
    }
    const settings = [
      ["filter.marked.clean", await marker("filter-clean", "cat")],
      ["filter.marked.smudge", await marker("filter-smudge", "cat")],
      ["diff.marked.textconv", await marker("textconv", 'cat "$1"')],
      ["diff.external", await marker("diff-external")],
      ["core.hooksPath", hooks],
      ["core.fsmonitor", await marker("fsmonitor")],
      ["remote.origin.uploadpack", await marker("uploadpack", 'exec git-upload-pack "$@"')],
    ];
    for (const [key, value] of settings) git(app, "config", key, value);

    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor(WAIT);
    const { created, row: threadRow } = await createQuietThread(
      page,
      { name: "Notes", projectId: "e2e-trust-programs", repo: app },
      STEP_MS,
    );
    worktree = created.roots[0].worktree;
    await threadRow.click();
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("runs none of them from the views and actions until the folder is trusted, then runs them", async () => {
    assert.equal(readFileSync(join(worktree, "notes.txt"), "utf8"), "one\n");
    assert.equal(marked(), "", "creating the thread's worktree");

    // The diff of a changed file, opened from the Commit window.
    await menu("Git", "Commit…");
    await commitWindow().waitFor(WAIT);
    await writeFile(join(worktree, "notes.txt"), "one\ntwo\n");
    await nudge();
    await row().dblclick(WAIT);
    const tab = gitWindow().getByRole("region", { name: "notes.txt" });
    await tab.getByText("1 difference", { exact: true }).waitFor(WAIT);
    assert.equal(marked(), "", "the status and the diff");

    // Its annotations.
    await tab.getByRole("button", { name: "Annotate with Git Blame" }).click();
    await tab.locator(".vcs-blame-gutter").waitFor(WAIT);
    assert.equal(marked(), "", "the annotations");

    // A patch of the change, to a file.
    const patch = join(work, "notes.patch");
    await row().click({ button: "right" });
    await page.getByRole("menuitem", { name: "Create Patch…" }).click();
    const create = page.getByRole("dialog", { name: "Create Patch" });
    await create.getByRole("textbox", { name: "Patch file name" }).fill(patch);
    await create.getByRole("button", { name: "Create" }).click();
    await until(async () => existsSync(patch), "the patch file", STEP_MS);
    assert.match(readFileSync(patch, "utf8"), /^\+two$/m);
    assert.equal(marked(), "", "creating a patch");

    // A fetch the user starts.
    await menu("Git", "Fetch");
    await statusMessage()
      .filter({ hasText: /^Fetch successful/ })
      .waitFor(WAIT);
    assert.equal(marked(), "", "a fetch");

    // A build asks first; declined, nothing runs.
    await menu("Build", "Build Project");
    await trustDialog().waitFor(WAIT);
    assert.match(await trustDialog().textContent(), /build or run/);
    await trustDialog().getByRole("button", { name: "Cancel" }).click();
    await trustDialog().waitFor({ state: "detached", ...WAIT });
    const buildWindow = page.getByRole("region", { name: "Build", exact: true });
    await buildWindow.getByText(/is not trusted/).waitFor(WAIT);
    assert.equal(marked(), "", "a build");

    // Trusted from the question, the build runs the repository's wrapper.
    await menu("Build", "Build Project");
    await trustDialog().getByRole("button", { name: "Trust Folder" }).click();
    await until(async () => marked().includes("gradlew"), "the build's wrapper", STEP_MS, marked);

    // And a fetch runs its upload-pack, and the annotations of the changed file its clean filter,
    // as git does. (The diff itself is the page's, of the index's blob and the file as read.)
    await menu("Git", "Fetch");
    await until(async () => marked().includes("uploadpack"), "the upload-pack", STEP_MS, marked);
    // The Build window took the place of the Git window: the diff is opened again.
    await row().dblclick(WAIT);
    const close = tab.getByRole("button", { name: "Close Annotations" });
    if (await close.isVisible()) await close.click();
    await tab.getByRole("button", { name: "Annotate with Git Blame" }).click();
    await until(async () => marked().includes("filter-clean"), "the clean filter", STEP_MS, marked);
  });
});
