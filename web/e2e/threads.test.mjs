// A thread's life from the page: created on a real git repository of a project, listed, renamed and
// deleted, all through the page's command layer.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { answerFolderPicker, openWindow, serverForFile, startBrowser } from "./harness.mjs";
import { git, makeProject, makeRepository, writeProjectFile } from "./fixtures.mjs";

const { server, it } = await serverForFile();

const INVOKE_TIMEOUT_MS = 15_000;

describe("threads from the page", () => {
  let browser;
  let page;
  let work;
  before(async () => {
    browser = await startBrowser();
    ({ page } = await openWindow(browser.context, server.url));
    // A project folder holding one repository.
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-threads-"));
    await makeProject(work, { id: "e2e-project", name: "E2E", repos: ["app"] });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  // One command through the page, failing after a short wait instead of hanging the suite.
  const invoke = (cmd, args) =>
    page.evaluate(
      ([cmd, args, ms]) =>
        Promise.race([
          window.__ipc.invoke(cmd, args).then(
            (value) => ({ ok: true, value }),
            (error) => ({ ok: false, error }),
          ),
          new Promise((resolve) =>
            setTimeout(() => resolve({ ok: false, error: `${cmd}: no answer in ${ms} ms` }), ms),
          ),
        ]),
      [cmd, args, INVOKE_TIMEOUT_MS],
    );
  const value = async (cmd, args) => {
    const answer = await invoke(cmd, args);
    assert.ok(answer.ok, `${cmd}: ${JSON.stringify(answer.error)}`);
    return answer.value;
  };

  // First: the window still shows the welcome screen.
  it("offers the repository of a project that reaches the project list after the New Thread dialog opened", async () => {
    const root = await mkdtemp(join(tmpdir(), "tarnwick-e2e-threads-late-"));
    await makeProject(root, { id: "late-project", name: "Late", externals: ["app"] });
    const late = page;
    try {
      await answerFolderPicker(late, () => root);
      // The page's reads of the project list wait until the dialog is open.
      let holding = true;
      const held = [];
      await late.route("**/__ipc/invoke", async (route) => {
        if (holding && route.request().postDataJSON()?.cmd === "projects_list") held.push(route);
        else await route.fallback();
      });
      await late.getByRole("button", { name: "Open", exact: true }).click();
      const rail = late.getByRole("complementary", { name: "Threads" });
      await rail.getByRole("button", { name: "New thread" }).click();
      const dialog = late.getByRole("dialog", { name: "New Thread" });
      await dialog.waitFor();
      assert.equal(await dialog.getByRole("radio").count(), 0);
      holding = false;
      for (const route of held) await route.fallback();
      await dialog.getByRole("radio", { name: "app" }).check({ timeout: 10_000 });
      await dialog.getByRole("button", { name: "Cancel" }).click();
    } finally {
      await late.unrouteAll({ behavior: "wait" });
      await value("project_close", { id: "late-project", confirmLive: false });
      await rm(root, { recursive: true, force: true });
    }
  });

  it("creates, lists, renames and deletes a thread", async () => {
    const project = await value("project_open", { root: work });
    assert.equal(project.id, "e2e-project");

    const created = await value("thread_create", {
      name: "Fix login",
      description: "from the page",
      agentProfileId: "claude",
      repos: [{ repo: join(work, "app"), role: "governed" }],
      projectId: "e2e-project",
    });
    const worktree = join(work, ".worktrees", "app", "fix-login");
    assert.equal(created.name, "Fix login");
    assert.equal(created.branch, "fix-login");
    assert.deepEqual(created.roots, [{ repo: join(work, "app"), worktree, role: "governed" }]);
    assert.ok(existsSync(worktree));

    const listed = await value("threads_list");
    assert.deepEqual(
      listed.map((t) => [t.id, t.name]),
      [[created.id, "Fix login"]],
    );

    const renamed = await value("thread_rename", { id: created.id, name: "Fix the login form" });
    assert.equal(renamed.name, "Fix the login form");
    assert.equal((await value("threads_list"))[0].name, "Fix the login form");

    const refused = await invoke("thread_rename", { id: created.id, name: "   " });
    assert.equal(refused.ok, false);
    assert.equal(refused.error.kind, "invalidThreadName");

    assert.equal(await value("thread_delete", { id: created.id, confirmDirty: false, confirmUnmerged: false }), null);
    // The deletion runs on the worker; the list tells when it is done.
    const deadline = Date.now() + INVOKE_TIMEOUT_MS;
    let remaining = await value("threads_list");
    while (remaining.length > 0 && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 50));
      remaining = await value("threads_list");
    }
    assert.deepEqual(remaining, []);
    assert.equal(existsSync(worktree), false);
  });

  it("keeps a one-repository project's repository clean while its thread lives inside it", async () => {
    // The project's root is the repository itself, so the thread's worktree lands inside it.
    const root = join(work, "solo");
    await writeProjectFile(root, { id: "e2e-solo", name: "Solo" });
    await makeRepository(root, { files: null });
    git(root, "add", ".tarnwick/project.json");
    git(root, "commit", "-q", "-m", "project");
    assert.equal((await value("project_open", { root })).id, "e2e-solo");

    const created = await value("thread_create", {
      name: "Inside",
      description: "",
      agentProfileId: "claude",
      repos: [{ repo: root, role: "governed" }],
      projectId: "e2e-solo",
    });
    const worktree = join(root, ".worktrees", "solo", "inside");
    assert.deepEqual(created.roots, [{ repo: root, worktree, role: "governed" }]);
    assert.ok(existsSync(worktree));
    assert.equal(git(root, "status", "--porcelain", "--untracked-files=all"), "");
    assert.equal(git(root, "check-ignore", ".worktrees/").trim(), ".worktrees/");
  });
});
