// The page and the real tarnwick-mcp program working on the same stores: a task added in the
// application tasks panel is listed by the program's list_tasks and one it creates shows up in the
// panel without a reload; a question it asks is answered in the page and its wait_answer gets the
// answer; "@" in the composer lists the thread's files; a conversation shows in the thread's tab.
import assert from "node:assert/strict";
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe } from "node:test";
import {
  answerFolderPicker,
  attachIpc,
  openProjectWithThread,
  openWindow,
  serverForFile,
  startBrowser,
  pageCall,
  until,
} from "./harness.mjs";
import { makeProject, mcpClient } from "./fixtures.mjs";
import { writeStandIn } from "./stand-in-tools.mjs";

// A stand-in for the maker's tool on the server's PATH: its version, and one pending development task
// that points at a specification document, under the governance root it is given.
const toolFolder = await mkdtemp(join(tmpdir(), "tarnwick-e2e-quorrel-bin-"));
await writeStandIn(
  toolFolder,
  "quorrel",
  `#!/bin/sh
if [ "$1" = "--version" ]; then echo 0.9.0; exit 0; fi
for last; do :; done
printf '{"root":"%s","tasks":[{"id":"T-1","summary":"Apply §2.1 of the rules","status":"todo","kind":"development","ready":true,"pending":true,"blockedBy":[],"dependsOn":[],"spec":"docs/rules.md"}]}' "$last"
`,
);
process.env.PATH = `${toolFolder}:${process.env.PATH}`;

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 15_000;
const SHOTS = process.env.TARNWICK_SHOTS || join(dirname(fileURLToPath(import.meta.url)), "shots");

async function eventuallyValue(read, expected) {
  let last;
  await until(async () => (last = await read()) === expected, JSON.stringify(expected), STEP_MS).catch(() => {});
  assert.equal(last, expected);
}

describe("the page and tarnwick-mcp on the same stores", () => {
  let browser;
  let page;
  let work;
  let project;
  let threadId;
  let developmentId;
  let threadRoot;
  const clients = [];
  // The page is made in `before`: each call takes the current one.
  const call = (cmd, args = {}) => pageCall(page)(cmd, args);

  before(async () => {
    browser = await startBrowser({ args: ["--disable-webgl"] });
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-agents-"));
    const agent = join(work, "agent-standin");
    await writeFile(agent, "#!/bin/sh\nprintf 'stand-in ready\\r\\n'\nexec cat >/dev/null\n");
    await chmod(agent, 0o755);
    await mkdir(join(server.quorrel, "agents"), { recursive: true });
    await writeFile(
      join(server.quorrel, "agents", "standin.json"),
      JSON.stringify({ id: "standin", name: "Stand-in", command: agent, resume: { kind: "none" } }),
    );
    project = join(work, "shop");
    await makeProject(project, {
      id: "e2e-agents",
      name: "Shop",
      externals: ["app"],
      files: { "README.md": "shop\n", "src/main.rs": "fn main() {}\n" },
    });
    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    const row = await openProjectWithThread(page, "Rates", STEP_MS);
    threadId = await row.getAttribute("data-thread-id");
  });
  after(async () => {
    clients.forEach((c) => c.stop());
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
    await rm(toolFolder, { recursive: true, force: true });
  });

  it("lists the thread's files after @ and inserts the chosen one", async () => {
    const field = page.getByRole("textbox", { name: "Message to the agent" });
    await field.waitFor({ timeout: STEP_MS });
    await field.click();
    await page.keyboard.type("look at @ma");
    const files = page.getByRole("listbox", { name: "Files" });
    await files.getByRole("option", { name: /main\.rs/ }).waitFor({ timeout: STEP_MS });
    await page.screenshot({ path: join(SHOTS, "composer-files.png") });
    await page.keyboard.press("Enter");
    assert.equal(await field.inputValue(), "look at @src/main.rs ");
    await field.fill("");
  });

  it("attaches a picked image with its preview and refuses a pasted one without a file", async () => {
    const thread = (await call("threads_list")).find((t) => t.id === threadId);
    const root = thread.roots[0].worktree || thread.roots[0].repo;
    threadRoot = root;
    const image = join(root, "shot.png");
    // A 1x1 transparent PNG.
    await writeFile(
      image,
      Buffer.from(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=",
        "base64",
      ),
    );
    await page.route("**/__ipc/invoke", async (route) => {
      const body = route.request().postDataJSON();
      if (body?.cmd === "pick_file_path")
        await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ path: image }) });
      else await route.fallback();
    });
    await page.getByRole("button", { name: "Attach Image…" }).click();
    await page.getByRole("button", { name: "Remove shot.png" }).waitFor({ timeout: STEP_MS });
    await page.locator('.composer-image img[src^="data:image/png;base64,iVBOR"]').waitFor({ timeout: STEP_MS });
    await page.getByRole("button", { name: "Remove shot.png" }).click();

    const field = page.getByRole("textbox", { name: "Message to the agent" });
    await field.evaluate((el) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array([137, 80, 78, 71])], "image.png", { type: "image/png" }));
      el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await page.getByText("The pasted image has no file", { exact: false }).waitFor({ timeout: STEP_MS });
    assert.equal(await page.locator(".composer-image").count(), 0);
  });

  it("shares the application tasks with tarnwick-mcp both ways", async () => {
    await page.getByRole("menubar").getByRole("menuitem", { name: "View" }).click();
    await page.getByRole("menuitem", { name: "Application Tasks" }).click();
    const panel = page.getByRole("complementary", { name: "Application Tasks" });
    await panel.getByText("Nothing noted yet.", { exact: false }).waitFor({ timeout: STEP_MS });
    await panel.getByRole("button", { name: "Add a Task" }).click();
    const editor = page.getByRole("dialog", { name: "Add Task" });
    await editor.getByRole("textbox", { name: "Task title" }).fill("Publish the rates");
    await editor.getByRole("textbox", { name: "Task description" }).fill("Every currency.");
    await editor.getByRole("button", { name: "Save" }).click();
    await editor.waitFor({ state: "detached", timeout: STEP_MS });
    await panel.getByText("Publish the rates").waitFor({ timeout: STEP_MS });
    assert.equal(await panel.getByRole("button", { name: /^Do Publish the rates — / }).isDisabled(), true);

    const mcp = mcpClient(server, { TARNWICK_PROJECT: project });
    clients.push(mcp);
    await mcp.start();
    const listed = await mcp.call("list_tasks", {});
    assert.deepEqual(
      listed.tasks.map((t) => t.title ?? t.text),
      ["Publish the rates"],
    );

    await mcp.call("create_task", { title: "Check the yen", description: "From the agent." });
    await panel.getByText("Check the yen").waitFor({ timeout: STEP_MS });
    await panel.getByText("The agent's").waitFor({ timeout: STEP_MS });
    await panel.getByRole("searchbox", { name: "Search tasks" }).fill("EVERY");
    await panel.getByText("Check the yen").waitFor({ state: "detached", timeout: STEP_MS });
    await page.screenshot({ path: join(SHOTS, "app-tasks.png") });
    await panel.getByRole("button", { name: "Clear Search" }).click();
    await panel.getByText("Check the yen").waitFor({ timeout: STEP_MS });

    // A task of no project is attributed to the focused one.
    const loose = mcpClient(server, {});
    clients.push(loose);
    await loose.start();
    await loose.call("create_task", { title: "Loose end" });
    const orphans = panel.getByRole("region", { name: "No Project" });
    await orphans.getByText("Loose end").waitFor({ timeout: STEP_MS });
    await orphans.getByRole("button", { name: "Attribute to Shop" }).click();
    await page.getByRole("alertdialog", { name: "Attribute Tasks" }).getByRole("button", { name: "Attribute" }).click();
    await orphans.waitFor({ state: "detached", timeout: STEP_MS });
    await panel.getByText("Loose end").waitFor({ timeout: STEP_MS });

    // A done task is purged after asking.
    const purge = panel.getByRole("button", { name: "Purge" });
    assert.equal(await purge.isDisabled(), true);
    await panel.getByRole("checkbox", { name: "Loose end" }).click();
    await page.waitForFunction(() => !document.querySelector('.app-tasks button[aria-label="Purge"]')?.disabled, null, {
      timeout: STEP_MS,
    });
    await purge.click();
    const confirm = page.getByRole("alertdialog", { name: "Purge Done Tasks" });
    await confirm.getByText("Remove 1 done task from Shop? This cannot be undone.").waitFor({ timeout: STEP_MS });
    await confirm.getByRole("button", { name: "Purge" }).click();
    await page.getByText("Purged 1 done tasks").waitFor({ timeout: STEP_MS });
    await panel.getByText("Loose end").waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("answers in the page a question tarnwick-mcp asked, and the asker gets the answer", async () => {
    const projectId = (await call("projects_list")).find((p) => p.name === "Shop").id;
    developmentId = (await call("development_wrap_thread", { projectId, threadId, role: "builder" })).development.id;
    const mcp = mcpClient(server, { TARNWICK_THREAD: threadId });
    clients.push(mcp);
    await mcp.start();
    const asked = await mcp.call("ask_question", { question: "Which currency first?", options: ["Euro", "Yen"] });
    const dialog = page.getByRole("dialog", { name: "Pending Questions" });
    await dialog.waitFor({ timeout: STEP_MS });
    await dialog.getByText("Asked by Rates").waitFor({ timeout: STEP_MS });
    await dialog.getByRole("radio", { name: "Yen" }).check();
    await dialog.getByRole("button", { name: /Accept/ }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    const answer = await mcp.call("wait_answer", { id: asked.id, wait_seconds: 10 });
    assert.deepEqual([answer.state, answer.answer, answer.choice], ["answered", "Yen", 1]);
  });

  it("shows the task the thread's development was born from", async () => {
    const task = (await call("tasks_load")).find((t) => t.text === "Publish the rates");
    await call("task_realized", { taskId: task.id, developmentId });
    const row = page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name: "Rates" });
    const entry = page.getByRole("menuitem", { name: "Show the task Rates was born from" });
    // The menu is built when it opens: it is opened again until the page knows the task.
    await until(
      async () => {
        await page.keyboard.press("Escape");
        await row.click({ button: "right" });
        return entry.isVisible();
      },
      "the thread's menu to offer its task",
      STEP_MS,
    );
    await entry.click();
    const dialog = page.getByRole("dialog", { name: "The Task Rates Was Born From" });
    await dialog.waitFor({ timeout: STEP_MS });
    await eventuallyValue(() => dialog.getByRole("textbox", { name: "Task title" }).inputValue(), "Publish the rates");
    assert.equal(await dialog.getByRole("textbox", { name: "Task description" }).inputValue(), "Every currency.");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("opens the section a pending task names in its document and asks before marking it done", async () => {
    const root = threadRoot;
    await mkdir(join(root, "docs"), { recursive: true });
    await writeFile(
      join(root, "docs", "rules.md"),
      "# 1 Scope\nAll of it.\n# 2 Rules\n## 2.1 Rates\nRates are **daily** and `rounded`.\n## 2.2 Fees\nNone.\n",
    );
    const record = join(server.quorrel, "developments", `${developmentId}.json`);
    const development = JSON.parse(await readFile(record, "utf8"));
    // A root names its branch: a record without one is no record, and the thread would lose its roots.
    development.roots = [{ repo: root, worktree: root, role: "governance", branch: development.roots[0].branch }];
    development.pieces = ["PIECE-1"];
    await writeFile(record, JSON.stringify(development));
    // The rail learns of the thread's development when it reads the threads again.
    await page.reload();

    const row = page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name: "Rates" });
    await row.waitFor({ timeout: STEP_MS });
    await attachIpc(page);
    // The thread's roots are its development's: its session finds its folder there (it is running,
    // or starts now).
    const started = await page.evaluate(
      ([threadId]) =>
        window.__ipc.invoke("session_start", { threadId }).then(
          () => "started",
          (e) => JSON.stringify(e),
        ),
      [threadId],
    );
    assert.ok(started === "started" || started.includes("sessionExists"), started);
    await row.click({ button: "right" });
    await page
      .getByRole("menuitem", { name: /^Show all the pending tasks of .*, of both classes, as a graph$/ })
      .click();
    const dialog = page.getByRole("dialog", { name: "Pending Tasks of Rates" });
    await dialog.getByRole("option", { name: /T-1/ }).click();
    await dialog.getByRole("button", { name: "Open docs/rules.md" }).click();
    const reader = page.getByRole("dialog", { name: "docs/rules.md" });
    await reader.getByRole("heading", { name: "2.1 Rates" }).waitFor({ timeout: STEP_MS });
    await reader.locator("strong", { hasText: "daily" }).waitFor({ timeout: STEP_MS });
    assert.equal(await reader.getByText("None.").count(), 0);
    await page.screenshot({ path: join(SHOTS, "task-document.png") });
    await reader.getByRole("button", { name: "Index" }).click();
    await reader.getByRole("list", { name: "Sections" }).getByRole("button", { name: "2.2 Fees" }).click();
    await reader.getByText("None.").waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await reader.waitFor({ state: "detached", timeout: STEP_MS });

    await dialog.getByRole("button", { name: "Mark Done", exact: true }).click();
    const confirm = page.getByRole("alertdialog", { name: "Mark a Task Done" });
    await confirm
      .getByText("Cut a branch gov/done-T-1 from origin/main into a new folder;")
      .waitFor({ timeout: STEP_MS });
    await confirm.getByRole("button", { name: "Mark Done" }).click();
    await confirm.waitFor({ state: "detached", timeout: STEP_MS });
    // This governance root has no origin to fetch, so the chain stops before its worktree: git's
    // refusal shows under the lists.
    await dialog
      .getByText("The «mark done» chain for T-1 did not get as far as its commit.", { exact: false })
      .waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("shows a conversation of the thread in its tab", async () => {
    const id = "c-e2e";
    const folder = join(server.quorrel, "ui-state", "conversations");
    await mkdir(folder, { recursive: true });
    const at = new Date().toISOString();
    const lines = [
      {
        op: "open",
        id,
        at,
        by: "peer",
        subject: "Shared rates",
        text: "Can you publish EUR first?",
        from: { thread: "peer", project: "/work/bank" },
        to: { thread: threadId, project },
      },
      { op: "message", by: threadId, at, text: "Yes, today." },
      { op: "close", by: "peer", at, agreement: "EUR today, the rest tomorrow." },
    ];
    await writeFile(join(folder, `${id}.jsonl`), `${lines.map((l) => JSON.stringify(l)).join("\n")}\n`);
    await page.getByRole("tab", { name: "Conversations" }).waitFor({ timeout: STEP_MS });
    await page.getByRole("tab", { name: "Conversations" }).click();
    const view = page.getByRole("region", { name: "Shared rates" });
    await view.getByText("With bank").waitFor({ timeout: STEP_MS });
    await view.getByText("This thread").waitFor({ timeout: STEP_MS });
    await view.getByText("EUR today, the rest tomorrow.").waitFor({ timeout: STEP_MS });
    await view.getByText("Closed by bank").waitFor({ timeout: STEP_MS });
    await page.screenshot({ path: join(SHOTS, "conversations.png") });
  });
});
