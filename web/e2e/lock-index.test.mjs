// An index.lock that no live process holds (a killed git left it):
// staging fails on it, the notice offers to remove it, and after the removal the stage and a
// rebase abort succeed. The lock is never removed without the click. One that a `git commit`
// waiting in its editor holds is explained, with no removal, until that commit is killed. A stage
// whose failure comes after the click on Remove Lock runs again too.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { chmod, mkdtemp, rm, utimes, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { answerFolderPicker, answerTo, openWindow, serverForFile, startBrowser, until } from "./harness.mjs";
import { gitAt, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
after(() => server.stop());
const STEP_MS = 20_000;
const git = gitAt("2024-03-01T12:00:00Z");

// A lock dated an hour back, as a killed git leaves it.
async function leaveLock(repo) {
  const lock = join(repo, ".git", "index.lock");
  await writeFile(lock, "");
  const past = new Date(Date.now() - 3600_000);
  await utimes(lock, past, past);
  return lock;
}

describe("a stale index.lock", () => {
  let browser;
  let page;
  let work;
  let repo;

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-lock-index-"));
    const project = join(work, "shop");
    [repo] = await makeProject(project, {
      id: "e2e-lock-index",
      name: "Shop",
      externals: ["app"],
      files: { "a.txt": "a first\n", "b.txt": "b first\n" },
      run: git,
    });
    await writeFile(join(repo, "a.txt"), "a changed\n");
    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
  });
  after(async () => {
    await browser?.stop();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const staged = () => git(repo, "diff", "--cached", "--name-only").trim();
  const notices = () => page.getByRole("region", { name: "Notifications" });
  const notice = () => notices().getByRole("status", { name: "A leftover index.lock blocks Git" });
  // The notices are in the Notifications window, opened from its stripe button.
  const showNotices = async () => {
    const button = page.locator("[data-tool-window-button=notifications]");
    if ((await button.getAttribute("aria-pressed")) !== "true") await button.click();
  };
  const gitMenu = async (item) => {
    await page.locator("[id^=menu-trigger-]").filter({ hasText: /^Git$/ }).click();
    await page.getByRole("menuitem", { name: item }).click();
  };
  // A lock counts as held while any git runs in the repository, and the refresh's own queries may
  // still run when it looks: a later refresh sees it stale. Each focus refreshes, and each refresh
  // asks about the lock.
  const refreshUntilOffered = () =>
    until(
      async () =>
        (await notice().isVisible()) ||
        (await answerTo(page, "vcs_index_lock", () =>
          page.evaluate(() => window.dispatchEvent(new Event("focus"))),
        ).then((answer) => answer.value?.stale === true)),
      "a refresh to find the lock stale",
      STEP_MS,
    );
  // The Commit window shares its side with the notices: it is opened again where they show.
  const stageA = async () => {
    const window = page.getByRole("complementary", { name: "Commit" });
    if (!(await window.isVisible())) await gitMenu("Commit…");
    const row = window
      .getByRole("tree", { name: "Local changes" })
      .getByRole("treeitem")
      .filter({ hasText: /^a\.txt/ });
    await row.waitFor({ timeout: STEP_MS });
    await row.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Stage", exact: true }).click();
  };

  it("offers Remove when staging fails, then stages", async () => {
    const lock = await leaveLock(repo);
    await stageA();
    await showNotices();
    await notices().getByRole("alert", { name: "Stage failed" }).waitFor({ timeout: STEP_MS });
    await notice().waitFor({ timeout: STEP_MS });
    assert.ok(existsSync(lock), "the lock stays until the user removes it");
    assert.equal(git(repo, "diff", "--cached", "--name-only").trim(), "");
    await notice().getByRole("button", { name: "Remove Lock" }).click();
    // The stage runs again once the lock has gone.
    await until(
      async () => staged() === "a.txt",
      "a.txt staged",
      STEP_MS,
      async () => staged(),
    );
    assert.equal(existsSync(lock), false);
    await notice().waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("lets a rebase abort succeed after the removal", async () => {
    git(repo, "reset", "-q", "--hard");
    git(repo, "checkout", "-q", "-b", "side");
    await writeFile(join(repo, "b.txt"), "b side\n");
    git(repo, "commit", "-q", "-am", "side");
    git(repo, "checkout", "-q", "main");
    await writeFile(join(repo, "b.txt"), "b main\n");
    git(repo, "commit", "-q", "-am", "main");
    git(repo, "checkout", "-q", "side");
    try {
      git(repo, "rebase", "main");
    } catch {
      // The conflict leaves the rebase in progress.
    }
    assert.ok(existsSync(join(repo, ".git", "rebase-merge")), "a rebase is in progress");
    const lock = await leaveLock(repo);
    await showNotices();
    // The refresh finds the lock too.
    await refreshUntilOffered();
    await notice().waitFor({ timeout: STEP_MS });
    await notice().getByRole("button", { name: "Remove Lock" }).click();
    await until(async () => !existsSync(lock), "the lock removed", STEP_MS);
    await gitMenu("Abort Rebase");
    await until(async () => !existsSync(join(repo, ".git", "rebase-merge")), "the rebase aborted", STEP_MS);
    assert.equal(git(repo, "rev-parse", "--abbrev-ref", "HEAD").trim(), "side");
  });

  it("says Git is running, and offers no removal, while a commit waits in its editor", async () => {
    git(repo, "reset", "-q", "--hard");
    await writeFile(join(repo, "a.txt"), "a while a commit waits\n");
    const ready = join(work, "editor-ready");
    const fifo = join(work, "editor-waits");
    const editor = join(work, "editor.sh");
    execFileSync("mkfifo", [fifo]);
    await writeFile(editor, `#!/bin/sh\n: > "${ready}"\nexec cat "${fifo}"\n`);
    await chmod(editor, 0o755);
    const commit = spawn("git", ["-c", "user.name=E2E", "-c", "user.email=e2e@example.invalid", "commit", "-a"], {
      cwd: repo,
      env: { ...process.env, GIT_EDITOR: editor },
      detached: true,
      stdio: "ignore",
    });
    const ended = new Promise((resolve) => commit.on("exit", resolve));
    const lock = join(repo, ".git", "index.lock");
    const held = notices().getByRole("status", { name: "Git is running in this repository" });
    try {
      await until(async () => existsSync(ready), "the commit to wait in its editor", STEP_MS);
      assert.ok(existsSync(lock));
      // As old as a commit started before the program: its age tells nothing.
      const past = new Date(Date.now() - 3600_000);
      await utimes(lock, past, past);
      await stageA();
      await showNotices();
      await held.waitFor({ timeout: STEP_MS });
      assert.match(await held.textContent(), /commit -a \(pid \d+\)/);
      assert.equal(await held.getByRole("button", { name: "Remove Lock" }).count(), 0);
      assert.equal(await notice().count(), 0);
      assert.ok(existsSync(lock), "the waiting commit keeps its lock");
    } finally {
      process.kill(-commit.pid, "SIGKILL");
    }
    await ended;
    // Killed, the commit leaves its lock to nobody: now it is offered, and the stage goes through.
    assert.ok(existsSync(lock));
    await stageA();
    await showNotices();
    await notice().waitFor({ timeout: STEP_MS });
    await notice().getByRole("button", { name: "Remove Lock" }).click();
    await until(
      async () => staged() === "a.txt",
      "a.txt staged",
      STEP_MS,
      async () => staged(),
    );
    assert.equal(existsSync(lock), false);
  });

  it("stages again when Remove Lock is clicked while the stage is still failing on the lock", async () => {
    git(repo, "reset", "-q", "--hard");
    await writeFile(join(repo, "a.txt"), "a staged after the removal\n");
    const lock = await leaveLock(repo);
    await showNotices();
    await refreshUntilOffered();
    // The back end's failure of the stage is held from the page until after the click.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    let failed;
    const answered = new Promise((resolve) => (failed = resolve));
    // A stage that waits on the lock answers apart from its request (202): its kept answer is held then.
    let kept = null;
    const hold = async (route) => {
      const asked = route.request();
      const isStage = asked.url().endsWith("/__ipc/invoke") && asked.postDataJSON()?.cmd === "vcs_stage";
      const isKept = kept !== null && asked.url().endsWith(`/__ipc/answer?id=${kept}`);
      if (!isStage && !isKept) return route.fallback();
      const response = await route.fetch();
      const text = await response.text();
      if (isStage && response.status() === 202) {
        kept = JSON.parse(text).parked;
        return route.fulfill({ response });
      }
      if (response.status() === 204) return route.fulfill({ response });
      failed(text);
      await held;
      await route.fulfill({ response });
    };
    await page.route("**/__ipc/*", hold);
    try {
      await stageA();
      assert.match(await answered, /index\.lock/);
      await showNotices();
      await notice().getByRole("button", { name: "Remove Lock" }).click();
      await until(async () => !existsSync(lock), "the lock removed", STEP_MS);
    } finally {
      release();
      await page.unroute("**/__ipc/*", hold);
    }
    await until(
      async () => staged() === "a.txt" && git(repo, "diff", "--name-only").trim() === "",
      "a.txt staged whole",
      STEP_MS,
      async () => staged(),
    );
  });
});
