// A newcomer's agent under --serve: a shell-script agent (no child process of its own) stays in
// progress with no watch that could take it for gone, a reload takes its running session over with
// its output, the delete dialog of a pushed branch says nothing is lost, and Close Project with the
// agent running offers to end it.
import assert from "node:assert/strict";
import { chmod, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import {
  answerFolderPicker,
  attachIpc,
  openProjectWithThread,
  openWindow,
  pageCall,
  serverForFile,
  startBrowser,
  until,
} from "./harness.mjs";
import { git, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 15_000;

// Answers each line it reads, with shell builtins only.
const SHELL_AGENT = `#!/bin/sh
printf 'shell agent ready\\r\\n'
while IFS= read -r line; do printf 'heard %s\\r\\n' "$line"; done
`;

const terminalText = (page) =>
  page.evaluate(() => document.querySelector(".session-terminal:not([hidden]) .xterm-rows")?.textContent ?? "");

describe("a shell-script agent under --serve", () => {
  let browser;
  let page;
  let work;
  let project;
  let threadId;
  let row;
  const call = (cmd, args) => pageCall(page)(cmd, args);

  const railRow = () => page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name: /Fix login/ });
  const waitForTerminal = (needle) =>
    page.waitForFunction(
      (n) => (document.querySelector(".session-terminal:not([hidden]) .xterm-rows")?.textContent ?? "").includes(n),
      needle,
      { timeout: STEP_MS },
    );

  before(async () => {
    browser = await startBrowser({ args: ["--disable-webgl"] });
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-newcomer-agents-"));
    const agent = join(work, "shell-agent");
    await writeFile(agent, SHELL_AGENT);
    await chmod(agent, 0o755);
    await mkdir(join(server.quorrel, "agents"), { recursive: true });
    await writeFile(
      join(server.quorrel, "agents", "standin.json"),
      JSON.stringify({ id: "standin", name: "Shell agent", command: agent, resume: { kind: "none" } }),
    );
    project = join(work, "is-even");
    const [app] = await makeProject(project, {
      id: "is-even",
      name: "is-even",
      externals: ["app"],
      files: { "index.js": "module.exports = (n) => n % 2 === 0;\n" },
    });
    const origin = join(work, "origin.git");
    git(work, "init", "-q", "--bare", "-b", "main", origin);
    git(app, "remote", "add", "origin", origin);
    git(app, "push", "-q", "-u", "origin", "main");
    page = await browser.context.newPage();
    await page.goto(server.url);
    await attachIpc(page);
    await answerFolderPicker(page, () => project);
    row = await openProjectWithThread(page, "Fix login", STEP_MS);
    threadId = await row.getAttribute("data-thread-id");
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("stays in progress while its agent runs", async () => {
    await waitForTerminal("shell agent ready");
    const field = page.getByRole("textbox", { name: "Message to the agent" });
    await field.fill("hello");
    await field.press("Enter");
    await waitForTerminal("heard hello");
    await railRow().getByText("In progress").waitFor({ timeout: STEP_MS });
    // No watch of child processes decides on this agent after a grace, as it would on a wrapper's:
    // the session ends only with the agent's own process, however long it does its work itself.
    assert.deepEqual(await call("e2e_agent_watches", { threadId }), { watches: 0, gracesOver: false });
    const { running, absent } = await call("session_agents");
    assert.ok(
      running.some((r) => r.threadId === threadId),
      JSON.stringify(running),
    );
    assert.ok(!absent.includes(threadId), JSON.stringify(absent));
    assert.equal(await railRow().getByText("In progress").count(), 1, await railRow().textContent());
    assert.equal(await page.getByText("1 session", { exact: true }).count(), 1);
    assert.ok(await field.isVisible(), "the composer is shown");
  });

  it("shows the running session after a reload, with its profile and new output", async () => {
    const starts = [];
    const watch = (request) => {
      if (request.url().includes("/__ipc/invoke") && request.postDataJSON()?.cmd === "session_start")
        starts.push(request);
    };
    page.on("request", watch);
    await page.reload();
    await attachIpc(page);
    await railRow().getByText("In progress").waitFor({ timeout: STEP_MS });
    await railRow().click();
    await page.getByText("1 session", { exact: true }).waitFor({ timeout: STEP_MS });
    await page
      .getByText(/Shell agent ·/)
      .first()
      .waitFor({ timeout: STEP_MS });
    const field = page.getByRole("textbox", { name: "Message to the agent" });
    await field.waitFor({ timeout: STEP_MS });
    // Taken over, not waiting for a start.
    assert.equal(await page.locator(".session-terminal:not([hidden]) .session-starting:not([hidden])").count(), 0);
    await field.fill("after the reload");
    await field.press("Enter");
    await waitForTerminal("heard after the reload");
    page.off("request", watch);
    assert.equal(starts.length, 0, "no session is started again");
    // What the session drew before the reload is shown again, once.
    assert.equal((await terminalText(page)).split("shell agent ready").length, 2, "the earlier output is shown once");
  });

  it("asks to delete a thread whose branch was pushed by its id, with nothing at risk", async () => {
    const thread = (await call("threads_list")).find((t) => t.id === threadId);
    const worktree = thread.roots[0].worktree;
    await writeFile(join(worktree, "login.js"), "// fixed\n");
    git(worktree, "add", "login.js");
    git(worktree, "commit", "-q", "-m", "Fix the login");
    git(worktree, "push", "-q", "origin", "HEAD");
    await railRow().click({ button: "right" });
    await page.getByRole("menuitem", { name: "Delete Thread" }).click();
    const confirm = page.getByRole("alertdialog", { name: "Confirm Deletion" });
    // "Delete", the thread's id in bold (its name over it), and what goes with it.
    await confirm.getByText("? Its worktrees and its branch will be removed.", { exact: false }).waitFor({
      timeout: STEP_MS,
    });
    const id = confirm.locator("strong", { hasText: threadId });
    assert.equal(await id.getAttribute("title"), "Fix login");
    assert.match(
      await confirm.textContent(),
      new RegExp(`Delete ${threadId}\\? Its worktrees and its branch will be removed\\.`),
    );
    assert.doesNotMatch(await confirm.textContent(), /Nothing is lost/);
    assert.doesNotMatch(await confirm.textContent(), /exist nowhere else/);
    await confirm.getByRole("button", { name: "Delete", exact: true }).waitFor();
    await confirm.getByRole("button", { name: "Cancel" }).click();
  });

  it("offers End and Close when the project closes with the agent running", async () => {
    // Beside another window, closing the project closes this window with it (the only window would
    // ask to close the application instead).
    await call("window_new");
    const { page: other } = await openWindow(browser.context, `${server.url}&label=project-1`);
    await page.getByRole("menubar").getByRole("menuitem", { name: "File" }).click();
    await page.getByRole("menuitem", { name: /^Close Project/ }).click();
    await page
      .getByRole("alertdialog", { name: "Close is-even?" })
      .getByRole("button", { name: "Close Project" })
      .click();
    const confirm = page.getByRole("alertdialog", { name: "End the running sessions?" });
    await confirm.waitFor({ timeout: STEP_MS });
    assert.match(await confirm.textContent(), /the agent of “Fix login”/);
    await confirm.getByRole("button", { name: "End and Close" }).click();
    await confirm.waitFor({ state: "detached", timeout: STEP_MS });
    await other.getByText("0 sessions", { exact: true }).waitFor({ timeout: STEP_MS });
    await until(
      async () => !(await pageCall(other)("session_agents")).running.some((r) => r.threadId === threadId),
      "the agent to end after End and Close",
      STEP_MS,
    );
  });
});
