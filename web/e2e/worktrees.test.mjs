// The two worktree dialogs as a person uses them: File › Orphan Worktrees lists a project's slots and
// removes the ticked one with progress, keeping its branch; Run › Reset Working Tree throws away what
// the focused thread left uncommitted in its worktree.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { answerFolderPicker, attachIpc, openWindow, serverForFile, startBrowser, until } from "./harness.mjs";
import { git, installQuietAgent, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

describe("worktree dialogs", () => {
  let browser;
  let page;
  let work;
  let project;
  let app;
  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-worktrees-"));
    await installQuietAgent(server, work);
    project = join(work, "shop");
    [app] = await makeProject(project, {
      id: "e2e-worktrees",
      name: "Shop",
      externals: ["app"],
      files: { "README.md": "shop\n" },
    });
    // Two slots nobody names: a merged worktree and a folder git does not know.
    git(app, "worktree", "add", "-q", "-b", "old-feature", join(project, ".worktrees", "app", "old-feature"));
    await mkdir(join(project, ".worktrees", "app", "scratch"), { recursive: true });
    await writeFile(join(project, ".worktrees", "app", "scratch", "notes.txt"), "keep me\n");

    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("lists the orphan worktrees, removes the ticked one, and resets a thread's worktree", async () => {
    await page.getByRole("button", { name: "Open", exact: true }).click();
    const rail = page.getByRole("complementary", { name: "Threads" });
    await rail.waitFor({ timeout: STEP_MS });
    // The New Thread dialog mounts governance repositories only; a thread on a governed root is made
    // through the command, and the window is loaded again to list it.
    const created = await page.evaluate(
      (repo) =>
        window.__ipc.invoke("thread_create", {
          name: "Tidy Up",
          description: "",
          agentProfileId: "quiet",
          repos: [{ repo, role: "governed" }],
          projectId: "e2e-worktrees",
          branch: null,
        }),
      app,
    );
    const worktree = join(project, ".worktrees", "app", "tidy-up");
    assert.equal(created.roots[0].worktree, worktree);
    await page.reload();
    await attachIpc(page);
    await rail.waitFor({ timeout: STEP_MS });
    const row = rail.getByRole("row", { name: "Tidy Up" });
    await row.waitFor({ timeout: STEP_MS });

    // Progress events as the page receives them.
    await page.evaluate(() => {
      window.__orphanSteps = [];
      window.__ipc.listen("worktrees_orphans_progress", (e) => window.__orphanSteps.push(e.payload));
    });

    await page.locator("#menu-trigger-0").click();
    await page.getByRole("menuitem", { name: "Orphan Worktrees…" }).click();
    const dialog = page.getByRole("dialog", { name: "Orphan Worktrees" });
    await dialog.waitFor({ timeout: STEP_MS });
    const oldFeature = dialog.getByRole("listitem", { name: "app/old-feature" });
    const scratch = dialog.getByRole("listitem", { name: "app/scratch" });
    const own = dialog.getByRole("listitem", { name: "app/tidy-up" });
    await oldFeature.waitFor({ timeout: STEP_MS });
    await scratch.waitFor();
    await own.getByText("Not removable").waitFor();
    await own.getByText("In use by “Tidy Up”").waitFor();
    // The merged worktree comes ticked; the scratch folder, which git could not be asked about, is
    // offered unticked and so is kept.
    const scratchMark = scratch.getByRole("checkbox", { name: "Mark app/scratch for removal" });
    assert.equal(await scratchMark.isChecked(), false);
    assert.equal(
      await oldFeature.getByRole("checkbox", { name: "Mark app/old-feature for removal" }).isChecked(),
      true,
    );
    await oldFeature.getByText("Evidence").click();
    await oldFeature.getByText(/registered by/).waitFor();

    await dialog.getByRole("button", { name: /^Remove 1 / }).click();
    await dialog.getByText(/Removed 1 worktrees/).waitFor({ timeout: STEP_MS });
    await oldFeature.waitFor({ state: "detached", timeout: STEP_MS });
    const steps = await page.evaluate(() => window.__orphanSteps);
    assert.ok(
      steps.some((s) => s.phase === "removing" && s.path === join(project, ".worktrees", "app", "old-feature")),
      JSON.stringify(steps),
    );
    assert.equal(existsSync(join(project, ".worktrees", "app", "old-feature")), false);
    assert.equal(existsSync(join(project, ".worktrees", "app", "scratch", "notes.txt")), true);
    assert.match(git(app, "branch", "--list", "old-feature"), /old-feature/);
    await dialog.getByRole("button", { name: "Close", exact: true }).last().click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });

    // The thread's worktree holds work of its agent; the reset throws it away.
    await writeFile(join(worktree, "README.md"), "scribbled\n");
    await writeFile(join(worktree, "draft.txt"), "draft\n");
    await row.click();
    await page.locator("#menu-trigger-6").click();
    const resetItem = page.getByRole("menuitem", { name: "Reset Working Tree…" });
    await resetItem.waitFor({ timeout: STEP_MS }).catch(async (e) => {
      const items = await page.getByRole("menuitem").allTextContents();
      throw new Error(`${e.message}; the menu shows ${JSON.stringify(items)}`);
    });
    await resetItem.click();
    const confirm = page.getByRole("alertdialog", { name: "Reset Working Tree" });
    await confirm.waitFor({ timeout: STEP_MS });
    await confirm.getByText(`Everything uncommitted in ${worktree} is thrown away.`).waitFor();
    // Once the reset went through, the thread's last engine run is read again.
    const lastRunAsked = [];
    let resetAnswered = false;
    page.on("request", (r) => {
      const body = r.url().includes("/__ipc/invoke") ? r.postDataJSON() : null;
      if (resetAnswered && body?.cmd === "drovik_last_run") lastRunAsked.push(body.args?.threadId);
    });
    page.on("response", (r) => {
      if (r.url().includes("/__ipc/invoke") && r.request().postDataJSON()?.cmd === "worktree_reset")
        resetAnswered = true;
    });
    await confirm.getByRole("button", { name: "Reset", exact: true }).click();
    await confirm.waitFor({ state: "detached", timeout: STEP_MS });
    await until(
      () => lastRunAsked.includes(created.id),
      "the last run asked for",
      STEP_MS,
      async () => JSON.stringify(lastRunAsked),
    );
    assert.equal(existsSync(join(worktree, "draft.txt")), false);
    assert.equal(git(worktree, "status", "--porcelain"), "");
  });
});
