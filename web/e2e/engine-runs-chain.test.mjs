// The chain of a task identifier as a person reaches it: a development task of a thread's Pending
// Tasks runs as the chain of the task its development was born from, and an identifier of the
// Application Tasks asks how it gets built. The development has no thread that writes governance, so
// the confirmation says where the chain would run could not be worked out and offers no start, and
// a thread that implements it is refused with the same reason. The automatic pilot of its pending
// tasks marks the thread's name and the development's heading while it runs and once it failed.
import assert from "node:assert/strict";
import { readFile, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { attachIpc, browserForSuite, openWindow, pageCall, serverForFile, until } from "./harness.mjs";
import { chainStandIns, originTask, pendingTask } from "./engine-runs-stand-ins.mjs";
import { git, makeProject, makeRepository } from "./fixtures.mjs";

const STEP_MS = 30_000;
// The maker's tool reports the piece's pending list: T-2 (development) and T-3 (governance), both
// ready, unless tasks.json in the work folder holds another.
const { work } = await chainStandIns("tarnwick-e2e-chain-", {
  version: "0.25.0",
  tasks: [pendingTask("T-2", "Round the rates", "development"), pendingTask("T-3", "Write the rule", "governance")],
});

const NO_ARCHITECT =
  "No thread of that development has a role the model declares as writing governance, so there is nothing to launch the chain from.";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });

describe("the chain of a task identifier", () => {
  const browser = browserForSuite(server);
  let page;
  let threadId;
  let developmentId;
  const project = join(work, "lab");
  const call = (cmd, args = {}) => pageCall(page)(cmd, args);

  before(async () => {
    await makeProject(project, { id: "e2e-chain", name: "Lab" });
    await makeRepository(project, { files: { GOVERNANCE: "GOVERNANCE\n" } });
    const app = await makeRepository(join(work, "app"), { files: { "README.md": "app\n" } });
    const worktree = join(work, "wt");
    git(app, "worktree", "add", "-q", "-b", "feature", worktree);
    ({ page } = await openWindow(browser.context, server.url));
    await call("project_open", { root: project });
    const thread = await call("thread_create", {
      name: "Rates",
      description: "",
      agentProfileId: "claude",
      repos: [{ repo: worktree, role: "governed" }],
      projectId: "e2e-chain",
      branch: null,
    });
    threadId = thread.id;
    developmentId = (
      await call("development_wrap_thread", { projectId: "e2e-chain", threadId: thread.id, role: "developer" })
    ).development.id;
    // The development reads its pending work from the project's governance repository.
    const record = join(server.quorrel, "developments", `${developmentId}.json`);
    const development = JSON.parse(await readFile(record, "utf8"));
    development.roots = [
      ...development.roots,
      { repo: project, worktree: project, role: "governance", branch: "main" },
    ];
    development.pieces = ["PIECE-1"];
    await writeFile(record, JSON.stringify(development));
    // The development was born from a task of the list, which names the identifier T-2.
    await originTask(call, server, { project, developmentId });
    await page.reload();
    await attachIpc(page);
  });
  after(() => rm(work, { recursive: true, force: true }));

  // The pilot's badge on the heading of the thread's development.
  const headingPilot = () =>
    page
      .getByRole("complementary", { name: "Threads" })
      .locator(`.rail-development-title[data-development-id="${developmentId}"] .rail-badge--pilot`);

  // The chain confirmation of T-2 as far as the back end works it out: not resolved, no start.
  const unresolvedChain = async () => {
    const confirm = page.getByRole("alertdialog", { name: "Run the Chain" });
    await confirm.getByText("Run the whole chain for “T-2” on ?").waitFor({ timeout: STEP_MS });
    await confirm
      .getByText(`Where this would run could not be resolved: ${NO_ARCHITECT}`)
      .waitFor({ timeout: STEP_MS });
    assert.equal(await confirm.getByRole("button", { name: "Run the Chain", exact: true }).isDisabled(), true);
    await confirm.getByRole("button", { name: "Cancel" }).click();
    await confirm.waitFor({ state: "detached", timeout: STEP_MS });
  };

  it("Pending Tasks runs a development task as the chain of the task its development was born from", async () => {
    const row = page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name: "Rates" });
    await row.waitFor({ timeout: STEP_MS });
    await row.click({ button: "right" });
    await page
      .getByRole("menuitem", { name: /^Show all the pending tasks of .*, of both classes, as a graph$/ })
      .click();
    const dialog = page.getByRole("dialog", { name: "Pending Tasks of Rates" });
    await dialog.getByRole("option", { name: /T-2/ }).click();
    // Offered once the task it came from and the project's launch sets are known.
    const run = dialog.getByRole("button", { name: "Run", exact: true });
    await run.waitFor({ timeout: STEP_MS });
    await run.click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    await unresolvedChain();
  });

  it("an identifier of the Application Tasks asks how it gets built, and Run Drovikar opens its chain", async () => {
    await page.getByRole("menubar").getByRole("menuitem", { name: "View" }).click();
    await page.getByRole("menuitem", { name: "Application Tasks" }).click();
    const panel = page.getByRole("complementary", { name: "Application Tasks" });
    const entry = panel.getByRole("button", { name: "Run the Chain for T-2", exact: true });
    await entry.waitFor({ timeout: STEP_MS });
    // The model of the project is not to be read here, so the identifier's class is unknown.
    const option = panel
      .getByRole("listbox", { name: "What is left to implement of Rates of the shop" })
      .getByRole("option", { name: "T-2 — Class unknown: the governance model of this project could not be read" });
    await option.waitFor({ timeout: STEP_MS });
    assert.equal(await option.getAttribute("data-class"), "unknown");
    await entry.click();
    const mode = page.getByRole("dialog", { name: "How Should This Be Implemented?" });
    await mode.getByText("Choose how T-2 gets built.").waitFor({ timeout: STEP_MS });
    await mode.getByText("Adds a thread to the development this task came from. Nothing runs yet.").waitFor();
    await mode.getByRole("button", { name: "Cancel" }).click();
    await mode.waitFor({ state: "detached", timeout: STEP_MS });

    await entry.click();
    await mode.getByRole("button", { name: "Run Drovikar", exact: true }).click();
    await mode.waitFor({ state: "detached", timeout: STEP_MS });
    await unresolvedChain();
  });

  it("Open a Thread That Implements It keeps its refusal in the dialog", async () => {
    const panel = page.getByRole("complementary", { name: "Application Tasks" });
    await panel.getByRole("button", { name: "Run the Chain for T-2", exact: true }).click();
    const mode = page.getByRole("dialog", { name: "How Should This Be Implemented?" });
    const before = (await call("threads_list")).length;
    await mode.getByRole("button", { name: "Open a Thread That Implements It", exact: true }).click();
    await mode.locator(".tk-alert--severe", { hasText: NO_ARCHITECT }).waitFor({ timeout: STEP_MS });
    // Nothing was added, and the launch is offered again once the refusal is in.
    assert.equal((await call("threads_list")).length, before);
    await mode.getByRole("button", { name: "Open a Thread That Implements It", exact: true }).waitFor();
    await mode.getByRole("button", { name: "Cancel" }).click();
    await mode.waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("the automatic pilot leaves outside what the core refuses and ends when a delivery fails", async () => {
    await page.keyboard.press("Escape");
    const row = page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name: "Rates" });
    await row.click({ button: "right" });
    await page
      .getByRole("menuitem", { name: /^Show all the pending tasks of .*, of both classes, as a graph$/ })
      .click();
    const dialog = page.getByRole("dialog", { name: "Pending Tasks of Rates" });
    await dialog.getByRole("combobox", { name: "How the automatic pilot runs them" }).selectOption("sequential");
    const runAll = dialog.getByRole("button", { name: "Run All", exact: true });
    await runAll.waitFor({ timeout: STEP_MS });
    await runAll.click();
    // The thread's session is ended first, so the governance task has nowhere to go.
    await call("session_kill", { threadId }).catch(() => {});
    await until(
      async () => !(await call("session_agents")).running.some((r) => r.threadId === threadId),
      "the thread's session ended",
      STEP_MS,
    );
    const confirm = page.getByRole("alertdialog", { name: "Run All the Pending Tasks" });
    await confirm.getByText("Run all the pending tasks of PIECE-1?").waitFor({ timeout: STEP_MS });
    await confirm.getByText("T-2 — Round the rates").waitFor();
    await confirm.getByText("T-3 — Write the rule").waitFor();
    await confirm.getByText("Mode: Sequential.").waitFor();
    // The core cannot launch T-2 here: it stays outside, and the governance task is left to run.
    await confirm.getByText("Left outside the pilot — these will not be launched or delivered:").waitFor({
      timeout: STEP_MS,
    });
    await confirm.getByText(`T-2: ${NO_ARCHITECT}`).waitFor();
    const go = confirm.getByRole("button", { name: "Run All", exact: true });
    await until(async () => !(await go.isDisabled()), "the batch offered with the engine's profile", STEP_MS);
    await go.click();
    await confirm.waitFor({ state: "detached", timeout: STEP_MS });
    // T-3 goes to the thread's session, which is not running: the delivery is refused and the pilot ends.
    await dialog.getByText(`Outside the pilot: ${NO_ARCHITECT}`).waitFor({ timeout: STEP_MS });
    // The thread's name wears the pilot's end, and its tooltip says it.
    await row.locator(".rail-name.tk-pilot--failed").waitFor({ timeout: STEP_MS });
    // The development's heading says it in words.
    await headingPilot().and(page.locator(".tk-pilot--failed")).waitFor({ timeout: STEP_MS });
    assert.equal(await headingPilot().textContent(), "Pilot failed");
    assert.equal(await headingPilot().getAttribute("title"), "Pilot failed");
    assert.match(
      await row.getAttribute("data-tooltip"),
      / — The automatic pilot finished and something did not get done$/,
    );
    await runAll.waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("a running pilot blocks each task's own Run, marks the rail and stops at Stop", async () => {
    // A governance task that waits on another: the pilot holds it, and stays running.
    await writeFile(
      join(work, "tasks.json"),
      JSON.stringify([
        {
          id: "T-5",
          summary: "Wait for it",
          status: "todo",
          kind: "governance",
          ready: false,
          pending: true,
          blockedBy: ["T-9"],
          dependsOn: [],
        },
      ]),
    );
    try {
      const row = page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name: "Rates" });
      await row.click({ button: "right" });
      await page
        .getByRole("menuitem", { name: /^Show all the pending tasks of .*, of both classes, as a graph$/ })
        .click();
      const dialog = page.getByRole("dialog", { name: "Pending Tasks of Rates" });
      await dialog.getByRole("option", { name: /T-5/ }).waitFor({ timeout: STEP_MS });
      await dialog.getByRole("button", { name: "Run All", exact: true }).click();
      const confirm = page.getByRole("alertdialog", { name: "Run All the Pending Tasks" });
      await confirm.getByText("No development task.").waitFor({ timeout: STEP_MS });
      await confirm.getByText("T-5 — Wait for it").waitFor();
      const go = confirm.getByRole("button", { name: "Run All", exact: true });
      await until(async () => !(await go.isDisabled()), "the batch offered with the engine's profile", STEP_MS);
      await go.click();
      await confirm.waitFor({ state: "detached", timeout: STEP_MS });

      await dialog.locator(".pilot-note", { hasText: "Waiting" }).waitFor({ timeout: STEP_MS });
      await dialog.getByRole("button", { name: "Run — The automatic pilot is running this piece" }).waitFor();
      assert.equal(
        await dialog.getByRole("combobox", { name: "How the automatic pilot runs them" }).isDisabled(),
        true,
      );
      await row.locator(".tk-pilot--running").waitFor({ timeout: STEP_MS });
      await headingPilot().and(page.locator(".tk-pilot--running")).waitFor({ timeout: STEP_MS });
      assert.equal(await headingPilot().textContent(), "Pilot running");

      await dialog.getByRole("button", { name: "Stop", exact: true }).click();
      await dialog.getByRole("button", { name: "Run All", exact: true }).waitFor({ timeout: STEP_MS });
      await row.locator(".tk-pilot--running").waitFor({ state: "detached", timeout: STEP_MS });
      assert.equal(await row.locator("[class*=tk-pilot--]").count(), 0);
      // A stopped pilot leaves the heading unmarked.
      await headingPilot().waitFor({ state: "detached", timeout: STEP_MS });
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    } finally {
      await rm(join(work, "tasks.json"), { force: true });
    }
  });
});
