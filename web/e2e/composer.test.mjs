// Talking to an agent from the page: a two-line message from the composer reaches a stand-in agent as
// one bracketed paste and one carriage return, recall brings it back, a task added in the thread's
// register lands in its file and one appended by another process shows up, a task order is typed
// into the session, and a question written by another process is answered in the page.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { appendFile, chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe } from "node:test";
import {
  answerFolderPicker,
  openProjectWithThread,
  openWindow,
  serverForFile,
  startBrowser,
  until,
} from "./harness.mjs";
import { makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 15_000;
const SHOTS = process.env.TARNWICK_SHOTS || join(dirname(fileURLToPath(import.meta.url)), "shots");
const ESC = "\x1b";
const SETTING = {
  id: "model",
  name: "Model",
  command: "/model {value}",
  values: [
    { value: "fast", label: "Fast" },
    { value: "deep", label: "Deep" },
  ],
};

// Reads its terminal raw and keeps every byte it receives in a log, so the test sees exactly what
// was typed, and each read as a line of hex in a second log, so it sees what came apart; it says
// "submitted" after each carriage return.
const agentScript = (log) => `#!/usr/bin/perl
$| = 1;
system("stty raw -echo");
open(my $log, ">>", "${log}") or die;
open(my $reads, ">>", "${log}.reads") or die;
binmode $log;
$log->autoflush(1);
$reads->autoflush(1);
print "stand-in ready\\r\\n";
my $buf;
while (sysread(STDIN, $buf, 4096)) {
  print $log $buf;
  print $reads unpack("H*", $buf), "\\n";
  my $n = () = $buf =~ /\\r/g;
  print "submitted\\r\\n" for 1 .. $n;
}
`;

async function eventually(read, check, what) {
  let last;
  await until(
    async () => check((last = await read())),
    what,
    STEP_MS,
    async () => `; last seen: ${JSON.stringify(last)}`,
  );
  return last;
}

describe("talking to an agent from the page", () => {
  let browser;
  let page;
  let work;
  let log;
  let threadId;
  const uiState = () => join(server.quorrel, "ui-state");
  const readLog = () => readFile(log, "utf8").catch(() => "");
  // Each read the stand-in made, one a line.
  const readReads = async () =>
    (await readFile(`${log}.reads`, "utf8").catch(() => ""))
      .split("\n")
      .filter(Boolean)
      .map((hex) => Buffer.from(hex, "hex").toString("utf8"));

  before(async () => {
    browser = await startBrowser({ args: ["--disable-webgl"] });
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-composer-"));
    log = join(work, "typed.log");
    const agent = join(work, "agent-standin");
    await writeFile(agent, agentScript(log));
    await chmod(agent, 0o755);
    await mkdir(join(server.quorrel, "agents"), { recursive: true });
    await writeFile(
      join(server.quorrel, "agents", "standin.json"),
      JSON.stringify({
        id: "standin",
        name: "Stand-in",
        command: agent,
        resume: { kind: "none" },
        sessionSettings: [SETTING],
      }),
    );
    await writeFile(
      join(server.quorrel, "agents", "watcher.json"),
      JSON.stringify({
        id: "watcher",
        name: "Watcher",
        command: "watcher",
        resume: { kind: "none" },
        waitingFile: ".agent/waiting",
        workingFile: ".agent/working",
        errorFile: ".agent/error",
        waitingSetup: {
          file: ".agent/waiting",
          steps: [{ kind: "file", path: "~/.watcher/hook.txt", content: "hook" }],
        },
      }),
    );
    const project = join(work, "shop");
    await makeProject(project, {
      id: "e2e-composer",
      name: "Shop",
      externals: ["app"],
      files: { "README.md": "shop\n" },
    });
    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("sends a two-line prompt as one paste and recalls it", async () => {
    const row = await openProjectWithThread(page, "Multi Currency", STEP_MS);
    threadId = await row.getAttribute("data-thread-id");
    await page.waitForFunction(
      () =>
        (document.querySelector(".session-terminal:not([hidden]) .xterm-rows")?.textContent ?? "").includes(
          "stand-in ready",
        ),
      null,
      { timeout: STEP_MS },
    );

    const field = page.getByRole("textbox", { name: "Message to the agent" });
    await field.click();
    await page.keyboard.type("line one");
    await page.keyboard.press("Shift+Enter");
    await page.keyboard.type("line two");
    await page.screenshot({ path: join(SHOTS, "composer.png") });
    await page.keyboard.press("Enter");
    const typed = await eventually(readLog, (t) => t.includes("\r"), "the agent never got a carriage return");
    assert.equal(typed, `${ESC}[200~line one\nline two${ESC}[201~\r`);
    // The carriage return comes on its own, after the paste: an agent that reads it in the paste's
    // chunk takes it as a line break of the paste.
    const reads = await readReads();
    assert.equal(reads.at(-1), "\r", JSON.stringify(reads));
    assert.equal(reads.slice(0, -1).join(""), `${ESC}[200~line one\nline two${ESC}[201~`);
    await eventually(
      () => field.inputValue(),
      (v) => v === "",
      "the composer kept the sent text",
    );

    const history = await page.evaluate(
      (id) => window.__ipc.invoke("request_history_load", { threadId: id }),
      threadId,
    );
    assert.deepEqual(
      history.flatMap((s) => s.entries).map((e) => [e.text, e.via]),
      [["line one\nline two", "user"]],
    );
    // The page learns of the prompt from the back end's event; recall works once it has.
    await eventually(
      async () => {
        await field.press("ArrowUp");
        return field.inputValue();
      },
      (v) => v === "line one\nline two",
      "recall did not bring the last prompt back",
    );
    await field.press("ArrowDown");
    assert.equal(await field.inputValue(), "");

    await page.getByRole("menubar").getByRole("menuitem", { name: "View" }).click();
    await page.getByRole("menuitem", { name: "Requests" }).click();
    await page.locator(".request-text").filter({ hasText: "line one" }).waitFor({ timeout: STEP_MS });
    await page.getByText("User prompt").first().waitFor({ timeout: STEP_MS });
    await page.screenshot({ path: join(SHOTS, "requests.png") });
  });

  it("keeps the thread's tasks with its register file and orders one to the agent", async () => {
    await page.getByRole("tab", { name: /Tasks of Multi Currency/ }).click();
    await page.getByText("Nothing noted yet.", { exact: false }).waitFor({ timeout: STEP_MS });
    await page.getByRole("button", { name: "Add a Task" }).click();
    const editor = page.getByRole("dialog", { name: "Add Task" });
    const title = editor.getByRole("textbox", { name: "Task title" });
    await title.click();
    await page.keyboard.type("Wrong");
    await page.keyboard.press("Control+z");
    assert.equal(await title.inputValue(), "");
    await page.keyboard.press("Control+Shift+z");
    assert.equal(await title.inputValue(), "Wrong");
    await title.fill("Write the docs");
    await editor.getByRole("textbox", { name: "Task description" }).fill("All of them.");
    await editor.getByRole("button", { name: "Save" }).click();
    await editor.waitFor({ state: "detached", timeout: STEP_MS });
    const file = join(uiState(), "tasks", `${threadId}.jsonl`);
    await eventually(
      () => readFile(file, "utf8").catch(() => ""),
      (t) => t.includes("Write the docs"),
      "the register file lacks the task",
    );

    // Another process appends to the register.
    await appendFile(
      file,
      `${JSON.stringify({ op: "add", text: "Check the rates", by: "agent", at: new Date().toISOString() })}\n`,
    );
    await page.getByText("Check the rates").waitFor({ timeout: STEP_MS });
    await page.getByText("The agent's").waitFor({ timeout: STEP_MS });
    // A task without a priority says so.
    const appended = page.locator(".task-row", { hasText: "Check the rates" });
    await appended.getByText("Priority: None", { exact: true }).waitFor({ timeout: STEP_MS });
    await page.screenshot({ path: join(SHOTS, "tasks.png") });

    const before = (await readLog()).length;
    await page.getByRole("button", { name: "Send Write the docs to the Session" }).click();
    await page.getByRole("textbox", { name: "Message to the agent" }).waitFor({ timeout: STEP_MS });
    const order = await eventually(
      async () => (await readLog()).slice(before),
      (t) => t.endsWith("\r"),
      "the task order was not submitted",
    );
    assert.equal(
      order,
      `${ESC}[200~Implementa esta tarea del registro del hilo: «Write the docs»\nAll of them.${ESC}[201~\r`,
    );
    const history = await page.evaluate(
      (id) => window.__ipc.invoke("request_history_load", { threadId: id }),
      threadId,
    );
    assert.deepEqual(
      history.flatMap((s) => s.entries).map((e) => e.via),
      ["user", "manual"],
    );
  });

  it("changes the agent's model from the composer", async () => {
    const before = (await readLog()).length;
    await page.getByRole("combobox", { name: "Model" }).selectOption("deep");
    const typed = await eventually(
      async () => (await readLog()).slice(before),
      (t) => t.endsWith("\r"),
      "the model command was not typed",
    );
    assert.equal(typed, "/model deep\r");
  });

  it("saves a profile from the dialog and keeps what the form does not show", async () => {
    await page.getByRole("menubar").getByRole("menuitem", { name: "Agents" }).click();
    await page.getByRole("menuitem", { name: "Agent Profiles…" }).click();
    const dialog = page.getByRole("dialog", { name: "Agent Profiles" });
    await dialog.getByRole("option", { name: /Stand-in/ }).click();
    await dialog.getByText("Not tested").first().waitFor({ timeout: STEP_MS });
    await dialog.getByText("Needs thread identity").first().waitFor({ timeout: STEP_MS });
    await dialog.getByRole("textbox", { name: "Display name" }).fill("Stand-in Two");
    // "Modify options" is a button with a menu; what it reveals takes the focus.
    const modify = dialog.getByRole("button", { name: "Modify options", exact: true });
    await modify.click();
    const options = page.getByRole("menu", { name: "Modify options" });
    const first = options.getByRole("menuitem").first();
    const group = (await first.textContent()).trim();
    await first.click();
    await options.waitFor({ state: "detached", timeout: STEP_MS });
    await eventually(
      () => page.evaluate(() => document.activeElement?.getAttribute("aria-label")),
      (focused) => focused === group,
      `the ${group} group focused`,
    );
    await page.screenshot({ path: join(SHOTS, "profiles.png") });
    await dialog.getByRole("button", { name: "OK", exact: true }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });

    // The watching of a profile that declares one is installed from the dialog.
    await page.getByRole("menubar").getByRole("menuitem", { name: "Agents" }).click();
    await page.getByRole("menuitem", { name: "Agent Profiles…" }).click();
    await dialog.getByRole("option", { name: /Watcher/ }).click();
    await dialog.getByRole("button", { name: "Watching", exact: true }).click();
    const panel = dialog.getByRole("region", { name: "Notification Watching · Watcher" });
    await panel.getByText("Missing").waitFor({ timeout: STEP_MS });
    await panel.getByRole("button", { name: "Install" }).click();
    await page.getByRole("button", { name: "Install" }).last().click();
    await dialog.getByText("Watching installed for “Watcher”.", { exact: false }).waitFor({ timeout: STEP_MS });
    await panel.getByText("Watching is ready.").waitFor({ timeout: STEP_MS });
    await page.screenshot({ path: join(SHOTS, "watching.png") });
    assert.equal(await readFile(join(server.home, ".watcher", "hook.txt"), "utf8"), "hook");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    const saved = JSON.parse(await readFile(join(server.quorrel, "agents", "standin.json"), "utf8"));
    assert.equal(saved.name, "Stand-in Two");
    assert.deepEqual(saved.sessionSettings, [SETTING]);
  });

  it("answers a question another process asked", async () => {
    const id = randomUUID();
    const folder = join(uiState(), "questions");
    await mkdir(folder, { recursive: true });
    const file = join(folder, `${id}.jsonl`);
    await writeFile(
      file,
      `${JSON.stringify({ op: "ask", id, text: "Which currency first?", development: "dev-rates", by: "agent", at: new Date().toISOString(), options: ["Euro", "Yen"], thread: threadId })}\n`,
    );
    const dialog = page.getByRole("dialog", { name: "Pending Questions" });
    await dialog.waitFor({ timeout: STEP_MS });
    await dialog.getByText("Asked by Multi Currency").waitFor({ timeout: STEP_MS });
    const accept = dialog.getByRole("button", { name: /Accept/ });
    assert.equal(await accept.isDisabled(), true);
    await dialog.getByRole("radio", { name: "Yen" }).check();
    await page.screenshot({ path: join(SHOTS, "questions.png") });
    await accept.click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    const lines = (await readFile(file, "utf8"))
      .trim()
      .split("\n")
      .map((l) => JSON.parse(l));
    assert.deepEqual([lines.at(-1).op, lines.at(-1).text, lines.at(-1).choice], ["answer", "Yen", 1]);
  });
});
