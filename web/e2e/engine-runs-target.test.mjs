// The chain of a task identifier where the back end works out where it runs: a development whose
// architect thread writes governance in a governance worktree behind its trunk, and a thread that
// writes the governed repository. The confirmation asks for "Launch Anyway" or brings the trunk in,
// the chain starts, and while it runs its identifier cannot start again; the automatic pilot waits on
// the question a run leaves, launches the task again once it is answered, and withdraws its questions
// when stopped.
import assert from "node:assert/strict";
import { mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { attachIpc, browserForSuite, openWindow, pageCall, serverForFile, until } from "./harness.mjs";
import { chainStandIns, originTask, pendingTask, quorrelCalls } from "./engine-runs-stand-ins.mjs";
import { git, makeProject, makeRepository } from "./fixtures.mjs";

const STEP_MS = 30_000;
// The maker's tool names docs/rates.md as what T-2 reads; its piece's pending list is T-2 alone.
const { work, answers } = await chainStandIns("tarnwick-e2e-target-", {
  version: "0.36.0",
  tasks: [pendingTask("T-2", "Round the rates", "development")],
  taskContext: ["docs/rates.md"],
});

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });

describe("the chain of a task identifier, resolved", () => {
  const browser = browserForSuite(server);
  let page;
  let taskId;
  let developmentId;
  let architectId;
  // The governance repository is the project's folder; its development worktree sits three folders
  // below the workspace, whose .worktrees the chain's own worktree goes to.
  const ws = join(work, "ws");
  const project = join(ws, "lab");
  const governance = join(ws, ".worktrees", "lab", "dev");
  const call = (cmd, args = {}) => pageCall(page)(cmd, args);

  before(async () => {
    await makeProject(project, { id: "e2e-target", name: "Lab" });
    await makeRepository(project, { files: { GOVERNANCE: "GOVERNANCE\n", "docs/rates.md": "rates\n" } });
    git(project, "worktree", "add", "-q", "-b", "dev", governance);
    // The trunk moves on in the document the task reads.
    await writeFile(join(project, "docs", "rates.md"), "rates, rounded\n");
    git(project, "commit", "-q", "-am", "round the rates");
    const app = await makeRepository(join(ws, "app"), { files: { "README.md": "app\n" } });
    git(work, "init", "-q", "--bare", join(work, "origin.git"));
    git(app, "remote", "add", "origin", join(work, "origin.git"));
    git(app, "push", "-q", "origin", "main");
    const worktree = join(ws, "wt");
    git(app, "worktree", "add", "-q", "-b", "feature", worktree);
    ({ page } = await openWindow(browser.context, server.url));
    await call("project_open", { root: project });
    const create = (name, repos) =>
      call("thread_create", {
        name,
        description: "",
        agentProfileId: "claude",
        repos,
        projectId: "e2e-target",
        branch: null,
      });
    const rates = await create("Rates", [{ repo: worktree, role: "governed" }]);
    developmentId = (
      await call("development_wrap_thread", { projectId: "e2e-target", threadId: rates.id, role: "developer" })
    ).development.id;
    const architect = await create("Architect", [{ repo: governance, role: "governance" }]);
    architectId = architect.id;
    const own = (
      await call("development_wrap_thread", { projectId: "e2e-target", threadId: architect.id, role: "architect" })
    ).development.id;
    // The development reads its pending work from the governance worktree, and its architect is the
    // thread that writes governance; the architect works over the same roots.
    const folder = join(server.quorrel, "developments");
    const record = JSON.parse(await readFile(join(folder, `${developmentId}.json`), "utf8"));
    record.roots = [...record.roots, { repo: project, worktree: governance, role: "governance", branch: "dev" }];
    record.threads = [...record.threads, { id: architect.id, role: "architect" }];
    record.pieces = ["PIECE-1"];
    await writeFile(join(folder, `${developmentId}.json`), JSON.stringify(record));
    const architects = JSON.parse(await readFile(join(folder, `${own}.json`), "utf8"));
    architects.roots = record.roots;
    await writeFile(join(folder, `${own}.json`), JSON.stringify(architects));
    taskId = await originTask(call, server, { project, developmentId });
    // A pack that words one line of the pilot's confirmation its own way; every other text stays English.
    const languages = join(server.quorrel, "languages");
    await mkdir(languages, { recursive: true });
    const strings = { "pilot.confirm.trunkBehind.task": "{paths}, read by {id}" };
    await writeFile(join(languages, "qx-QX.json"), JSON.stringify({ name: "Quixotic", strings }));
    await call("language_set", { id: "qx-QX" });
    await page.reload();
    await attachIpc(page);
  });
  after(() => rm(work, { recursive: true, force: true }));

  const rail = () => page.getByRole("complementary", { name: "Threads" });
  const pendingTasks = async () => {
    const row = rail().getByRole("row", { name: "Rates" });
    await row.waitFor({ timeout: STEP_MS });
    await row.click({ button: "right" });
    await page
      .getByRole("menuitem", { name: /^Show all the pending tasks of .*, of both classes, as a graph$/ })
      .click();
    const dialog = page.getByRole("dialog", { name: "Pending Tasks of Rates" });
    await dialog.getByRole("option", { name: /T-2/ }).waitFor({ timeout: STEP_MS });
    return dialog;
  };
  const runs = () => call("runs_list");
  const liveRun = async () => (await runs()).find((r) => r.identifier === "T-2" && r.exitCode === undefined);
  const args = async () => (await readFile(join(answers, "run.args"), "utf8").catch(() => "")).trim().split("\n");
  // Ends the live chain of T-2 (with `code` when given) and waits until its end was recorded.
  const endChain = async (code) => {
    const run = await liveRun();
    assert.ok(run, "a chain of T-2 is running");
    if (code !== undefined) await writeFile(join(answers, "stop.exit"), `${code}\n`);
    await call("run_interrupt", { threadId: run.threadId, kind: "drovik" });
    await until(
      async () => (await runs()).find((r) => r.ordinal === run.ordinal)?.exitCode !== undefined,
      "the chain ended",
      STEP_MS,
    );
    await rm(join(answers, "stop.exit"), { force: true });
    return run;
  };

  it("the pilot's confirmation names each task behind its trunk with what it reads, in the catalog's words", async () => {
    const dialog = await pendingTasks();
    await dialog.getByRole("button", { name: "Run All", exact: true }).click();
    const confirm = page.getByRole("alertdialog", { name: "Run All the Pending Tasks" });
    const behind = confirm.locator(".tk-alert--severe", {
      hasText: "The specification branch is behind main in documents these tasks read:",
    });
    await behind.waitFor({ timeout: STEP_MS });
    await behind.getByRole("listitem").filter({ hasText: "docs/rates.md, read by T-2" }).waitFor({ timeout: STEP_MS });
    await behind.locator("li code", { hasText: "docs/rates.md" }).waitFor();
    await confirm.getByRole("button", { name: "Cancel", exact: true }).click();
    await confirm.waitFor({ state: "detached", timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("a trunk ahead needs Launch Anyway, and bringing it in asks again and starts the chain", async () => {
    const dialog = await pendingTasks();
    await dialog.getByRole("option", { name: /T-2/ }).click();
    const run = dialog.getByRole("button", { name: "Run", exact: true });
    await run.waitFor({ timeout: STEP_MS });
    await run.click();
    const confirm = page.getByRole("alertdialog", { name: "Run the Chain" });
    await confirm.getByText("Run the whole chain for “T-2” on wt?").waitFor({ timeout: STEP_MS });
    await confirm
      .locator(".tk-alert--severe", {
        hasText: "The specification branch is 1 commits behind main in documents this task reads.",
      })
      .waitFor({ timeout: STEP_MS });
    await confirm.locator("code", { hasText: "docs/rates.md" }).first().waitFor();
    const go = confirm.getByRole("button", { name: "Run the Chain", exact: true });
    const anyway = confirm.getByRole("checkbox", { name: "Launch Anyway, with the Branch as It Is" });
    // Only the box holds it back once the engine accepted the profile.
    await anyway.check();
    await until(async () => !(await go.isDisabled()), "the chain offered once launching anyway", STEP_MS);
    await anyway.uncheck();
    assert.equal(await go.isDisabled(), true, "a branch behind its trunk is not launched unasked");

    await confirm.getByRole("button", { name: "Bring main In" }).click();
    await confirm.getByText("main is in the branch.").waitFor({ timeout: STEP_MS });
    // Asked again: the branch is no longer behind, so there is no box to tick.
    await anyway.waitFor({ state: "detached", timeout: STEP_MS });
    assert.equal(await readFile(join(governance, "docs", "rates.md"), "utf8"), "rates, rounded\n");
    await until(async () => !(await go.isDisabled()), "the chain offered with the trunk in", STEP_MS);
    await rm(join(answers, "run.args"), { force: true });
    await go.click();
    await confirm.waitFor({ state: "detached", timeout: STEP_MS });
    await until(async () => !!(await liveRun()), "the chain of T-2 running", STEP_MS);
    await until(async () => (await args())[0] === "duo", "the engine started", STEP_MS);
    assert.equal((await liveRun()).threadId, architectId, "the chain runs on the architect's thread");
    // What the back end asked the tool for the launch: the task's context written into the run's
    // folder, and the developer's role document, both from the development's governance worktree.
    const asked = await quorrelCalls(work);
    const runs = join(server.quorrel, "ui-state", "runs") + "/";
    assert.ok(
      asked.some(
        (line) =>
          line.startsWith(`task-context --id T-2 --out ${runs}`) &&
          line.endsWith(`/context/T-2.md -d ${governance} --json`),
      ),
      asked.join("\n"),
    );
    assert.ok(asked.includes(`skills --for developer -d ${governance}`), asked.join("\n"));
  });

  it("while its chain runs, an identifier cannot start again", async () => {
    await page.keyboard.press("Escape");
    await page.getByRole("menubar").getByRole("menuitem", { name: "View" }).click();
    await page.getByRole("menuitem", { name: "Application Tasks" }).click();
    const panel = page.getByRole("complementary", { name: "Application Tasks" });
    const blocked = panel.getByRole("button", {
      name: "Run the Chain for T-2 — This identifier already has a run in flight: wait for it, or stop it",
      exact: true,
    });
    await blocked.waitFor({ timeout: STEP_MS });
    assert.equal(await blocked.isDisabled(), true);
    // Asked anyway, the back end refuses a second chain of the same identifier.
    await assert.rejects(
      call("task_chain_start", { taskId, identifier: "T-2", profile: "fast", behindAccepted: true }),
      /AlreadyLaunching|chainLease/,
    );
    assert.equal((await runs()).filter((r) => r.identifier === "T-2" && r.exitCode === undefined).length, 1);
    // The graph of Pending Tasks marks the task being implemented, and says so to a screen reader.
    const dialog = await pendingTasks();
    const node = dialog.locator("g.task-node", { hasText: "T-2" });
    await node.locator(".pending-node-implementing", { hasText: "Implementing" }).waitFor({ timeout: STEP_MS });
    assert.match((await node.getAttribute("class")) ?? "", /\bimplementing\b/);
    assert.equal(await node.locator(".pending-node-running").count(), 1);
    const graph = dialog.getByRole("img", { name: /^Dependency graph of the pending tasks of / });
    assert.match((await graph.getAttribute("aria-label")) ?? "", /T-2, [^;]*, being implemented right now/);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    await endChain();
    await panel.getByRole("button", { name: "Run the Chain for T-2", exact: true }).waitFor({ timeout: STEP_MS });
  });

  it("the pilot waits on a run's question, launches it again once answered, and withdraws its questions at Stop", async () => {
    const dialog = await pendingTasks();
    await dialog.getByRole("button", { name: "Run All", exact: true }).click();
    const confirm = page.getByRole("alertdialog", { name: "Run All the Pending Tasks" });
    await confirm.getByText("T-2 — Round the rates").waitFor({ timeout: STEP_MS });
    const go = confirm.getByRole("button", { name: "Run All", exact: true });
    await until(async () => !(await go.isDisabled()), "the batch offered with the engine's profile", STEP_MS);
    await rm(join(answers, "run.args"), { force: true });
    await go.click();
    await confirm.waitFor({ state: "detached", timeout: STEP_MS });
    const note = dialog.locator(".pilot-note");
    await note.filter({ hasText: "Launched" }).waitFor({ timeout: STEP_MS });
    await until(async () => (await args())[0] === "duo", "the pilot's chain started", STEP_MS);
    const first = await liveRun();

    // The run leaves its work without a commit, and the question about it waits for the user.
    await call("question_create_for_run", {
      developmentId,
      threadId: architectId,
      ordinal: first.ordinal,
      outcome: 14,
    });
    await note.filter({ hasText: "Waiting for an answer" }).waitFor({ timeout: STEP_MS });
    await endChain(14);
    await note.filter({ hasText: "Waiting for an answer" }).waitFor();
    await rm(join(answers, "run.args"), { force: true });
    const questions = page.getByRole("dialog", { name: "Pending Questions" });
    const legend =
      "This run wrote its work and left it without a commit. Answer to resume it; an empty answer is enough.";
    await questions.getByRole("group", { name: legend }).waitFor({ timeout: STEP_MS });
    await questions.getByLabel("Answer").fill("keep the rounding");
    await questions.getByRole("button", { name: "Accept", exact: true }).click();
    await questions.waitFor({ state: "detached", timeout: STEP_MS });
    // Launched again, and told nothing: the answer to a run that wrote without committing only says
    // to go on.
    await until(async () => (await liveRun())?.ordinal > first.ordinal, "the task launched again", STEP_MS);
    await until(async () => (await args())[0] === "duo", "the second chain started", STEP_MS);
    assert.ok(!(await args()).some((a) => a.includes("-from-caller")), (await args()).join(" "));
    await note.filter({ hasText: "Launched" }).waitFor({ timeout: STEP_MS });

    // Stopped while it waits on another question: the question is withdrawn.
    const second = await liveRun();
    const asked = await call("question_create_for_run", {
      developmentId,
      threadId: architectId,
      ordinal: second.ordinal,
      outcome: 14,
    });
    await note.filter({ hasText: "Waiting for an answer" }).waitFor({ timeout: STEP_MS });
    await questions.waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await questions.waitFor({ state: "detached", timeout: STEP_MS });
    await dialog.getByRole("button", { name: "Stop", exact: true }).click();
    await until(
      async () => !(await call("questions_list")).some((q) => q.id === asked),
      "the pilot's question withdrawn",
      STEP_MS,
    );
    await endChain();
    await dialog.getByRole("button", { name: "Run All", exact: true }).waitFor({ timeout: STEP_MS });
    assert.equal(await rail().getByRole("row", { name: "Rates" }).locator("[class*=tk-pilot--]").count(), 0);
  });
});
