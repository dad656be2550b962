// The composer at an agent's start-up screens, in a thread the program made in a project opened from
// its repository's folder: while the agent is still starting, and while the trust question its gate
// left to the user (a project not trusted) stands on the screen, Enter types nothing, nor does a task
// order: the session goes on, the message stays in the composer and the message line says why. Once the user has answered in
// the terminal, Send submits the message: the paste and its Enter reach the agent in two reads, and the
// message line says so in place of the hold. The stand-in draws Claude Code's trust menu with its
// pointer on "No, exit", where an Enter ends it.
import assert from "node:assert/strict";
import { chmod, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe } from "node:test";
import { attachIpc, openWindow, serverForFile, startBrowser, until } from "./harness.mjs";
import { git, makeRepository, writeProjectFile } from "./fixtures.mjs";

const SOURCE = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 30_000;

// Draws nothing until the file `go` is there, then Claude Code's trust menu; Down and Up move its
// pointer, Enter on "No, exit" ends it with code 1, on "Yes" it draws its prompt between two rules
// and says what each submitted line was. Every read it makes is logged with its length.
const STAND_IN = `#!/usr/bin/perl
use strict;
use warnings;
my ($go, $log) = @ARGV;
system("stty raw -echo");
$| = 1;
open(my $reads, '>>', $log) or die;
$reads->autoflush(1);
my $pointer = "\\xe2\\x9d\\xaf";
my $rule = "\\xe2\\x94\\x80" x 40;
sub take {
  my $n = sysread(STDIN, my $bytes, 65536);
  exit 0 unless $n;
  (my $shown = $bytes) =~ s/\\e/ESC/g;
  $shown =~ s/\\r/\\\\r/g;
  print $reads "read len=$n $shown\\n";
  return $bytes;
}
select(undef, undef, undef, 0.05) until -e $go;
my $on = 0;
for (;;) {
  print "\\e[2J\\e[H Trust this folder?\\r\\n\\r\\n";
  print(($on == 0 ? " $pointer " : "   ") . "1. No, exit\\r\\n");
  print(($on == 1 ? " $pointer " : "   ") . "2. Yes, I trust this folder\\r\\n\\r\\n Enter to confirm\\r\\n");
  my $keys = take();
  $on = 1 if $keys =~ /\\e\\[B/;
  $on = 0 if $keys =~ /\\e\\[A/;
  next unless $keys =~ /\\r/;
  if ($on == 0) { print "\\r\\nThe agent did not start because this folder is not trusted\\r\\n"; exit 1; }
  last;
}
print "\\e[2J\\e[H$rule\\r\\n$pointer \\r\\n$rule\\r\\n";
my $line = "";
for (;;) {
  my $keys = take();
  $keys =~ s/\\e\\[20[01]~//g;
  for my $key (split //, $keys) {
    if ($key eq "\\r") { print "got: $line\\r\\n"; $line = ""; } else { $line .= $key; }
  }
}
`;

// The processes started with the thread's variable: the stand-in.
async function agentProcesses(threadId) {
  const pids = [];
  for (const name of await readdir("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const environ = await readFile(join("/proc", name, "environ"), "latin1").catch(() => "");
    if (environ.split("\0").includes(`TARNWICK_THREAD=${threadId}`)) pids.push(Number(name));
  }
  return pids;
}

describe("the composer at an agent's start-up screens", () => {
  let browser;
  let page;
  let work;
  let go;
  let log;
  let threadId;
  const field = () => page.getByRole("textbox", { name: "Message to the agent" });
  const screen = () =>
    page.evaluate(() => document.querySelector(".session-terminal:not([hidden]) .xterm-rows")?.textContent ?? "");
  const messageLine = () => page.getByRole("contentinfo").textContent();
  const reads = () => readFile(log, "utf8").catch(() => "");
  const gate = () => page.evaluate((id) => window.__ipc.invoke("session_gate_state", { threadId: id }), threadId);
  const sendWithEnter = async () => {
    await field().click();
    await page.keyboard.press("Enter");
  };
  const told = (what) => until(async () => (await messageLine()).includes(what), `"${what}"`, STEP_MS, messageLine);

  before(async () => {
    browser = await startBrowser({ args: ["--disable-webgl"] });
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-startup-question-"));
    go = join(work, "go");
    log = join(work, "reads.log");
    const agent = join(work, "trusty-agent");
    await writeFile(agent, STAND_IN);
    await chmod(agent, 0o755);
    // Claude Code's own start-up screen, with a deadline long enough that the gate is still deciding
    // while the stand-in waits for its file.
    const claude = JSON.parse(await readFile(join(SOURCE, "resources", "agents", "claude.json"), "utf8"));
    await mkdir(join(server.quorrel, "agents"), { recursive: true });
    await writeFile(
      join(server.quorrel, "agents", "trusty.json"),
      JSON.stringify({
        id: "trusty",
        name: "Trusty",
        command: agent,
        args: [go, log],
        resume: { kind: "none" },
        startupScreen: { ...claude.startupScreen, deadlineMs: 600_000 },
      }),
    );
    // The project's folder is its repository, as the README opens one.
    const root = join(work, "shop");
    await writeProjectFile(root, { id: "e2e-startup-question", name: "Shop" });
    await makeRepository(root, { files: null });
    git(root, "add", ".tarnwick/project.json");
    git(root, "commit", "-q", "-m", "project");
    ({ page } = await openWindow(browser.context, server.url));
    const opened = await page.evaluate((folder) => window.__ipc.invoke("project_open", { root: folder }), root);
    assert.equal(opened.id, "e2e-startup-question");
    // The program's own thread creation, its worktree in the project's `.worktrees`.
    const created = await page.evaluate((request) => window.__ipc.invoke("thread_create", request), {
      name: "Trusty",
      description: "",
      agentProfileId: "trusty",
      repos: [{ repo: root, role: "governed" }],
      projectId: "e2e-startup-question",
      branch: null,
    });
    assert.equal(created.roots[0].worktree, join(root, ".worktrees", "shop", "trusty"));
    threadId = created.id;
    await page.reload();
    await attachIpc(page);
    const row = page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name: "Trusty", exact: true });
    await row.waitFor({ timeout: STEP_MS });
    await row.click();
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("types nothing while the agent is still starting", async () => {
    await field().waitFor({ timeout: STEP_MS });
    assert.deepEqual(await gate(), { state: "pending", cause: null, dialog: false, question: false });
    await field().fill("hello");
    await sendWithEnter();
    await told("The agent is still starting, so nothing was sent");
    assert.equal(await field().inputValue(), "hello");
    assert.equal(await reads(), "");
  });

  it("types no task order while the agent starts or shows its trust question", async () => {
    await page.evaluate(
      (id) => window.__ipc.invoke("thread_task_add", { threadId: id, text: "Write the docs" }),
      threadId,
    );
    const order = async () => {
      await page.getByRole("tab", { name: "Tasks of Trusty" }).click();
      await page.getByRole("button", { name: "Send Write the docs to the Session" }).click();
    };
    await order();
    await told("The agent is still starting, so the order was not sent");
    assert.equal(await reads(), "");

    await writeFile(go, "");
    await until(async () => (await gate()).question === true, "the question on the screen", STEP_MS, gate);
    await order();
    await told("A start-up question is on the agent's screen, so the order was not sent");
    assert.equal(await reads(), "");
    await page.getByRole("tab", { name: "Session of Trusty" }).click();
    await until(async () => (await screen()).includes("1. No, exit"), "the trust menu", STEP_MS, screen);
    assert.ok(!(await screen()).includes("did not start"), await screen());
  });

  it("types nothing while the trust question is on the screen, and the session goes on", async () => {
    assert.deepEqual(await gate(), { state: "held", cause: "dialog", dialog: true, question: true });
    await until(async () => (await screen()).includes("1. No, exit"), "the trust menu", STEP_MS, screen);
    // The composer came back with the session's tab.
    await field().fill("hello");
    await sendWithEnter();
    await told("A start-up question is on the agent's screen, so nothing was sent");
    assert.equal(await field().inputValue(), "hello");
    assert.equal(await reads(), "");
    const shown = await screen();
    assert.ok(shown.includes("Trust this folder?") && !shown.includes("did not start"), shown);
    assert.equal(await page.locator(".session-ended").count(), 0);
  });

  it("sends the message once the user has answered the question in the terminal", async () => {
    await page.locator(".session-terminal:not([hidden]) .xterm").click();
    await page.keyboard.press("ArrowDown");
    await until(async () => (await reads()).includes("ESC[B"), "the Down key read", STEP_MS, reads);
    await page.keyboard.press("Enter");
    await until(async () => !(await screen()).includes("Trust this folder?"), "the prompt", STEP_MS, screen);
    await page.getByRole("button", { name: "Send", exact: true }).click();
    await until(async () => (await field().inputValue()) === "", "the composer emptied", STEP_MS);
    await until(async () => (await screen()).includes("got: hello"), "the message submitted", STEP_MS, screen);
    // The outcome takes the place of the earlier hold on the message line.
    await told("The message was submitted to the agent.");
    const line = await messageLine();
    assert.ok(!line.includes("nothing was sent"), line);
    // The paste and its Enter, each read on its own.
    const lines = (await reads()).trimEnd().split("\n");
    assert.deepEqual(lines.slice(-2), ["read len=17 ESC[200~helloESC[201~", "read len=1 \\r"], await reads());
  });

  it("asks before it sends again a message whose earlier paste stands unsubmitted", async () => {
    const pids = await agentProcesses(threadId);
    assert.ok(pids.length > 0);
    const readsBefore = (await reads()).length;
    pids.forEach((pid) => process.kill(pid, "SIGSTOP"));
    await field().fill("second");
    await sendWithEnter();
    await told("The agent did not read the message within 10 s");
    pids.forEach((pid) => process.kill(pid, "SIGCONT"));
    await until(async () => (await reads()).slice(readsBefore).includes("second"), "the paste read", STEP_MS, reads);
    // Edited since: the program cannot tell what the agent's line holds, so it asks.
    await field().fill("second, edited");
    await sendWithEnter();
    const question = page.getByRole("dialog", { name: "An Earlier Message Was Not Submitted" });
    await question.waitFor({ timeout: STEP_MS });
    await question.getByRole("button", { name: "Send the Enter" }).click();
    await told("The message was submitted to the agent.");
    await until(async () => (await screen()).includes("got: second"), "the earlier paste submitted", STEP_MS, screen);
    const lines = (await reads()).slice(readsBefore).trimEnd().split("\n");
    assert.deepEqual(lines, ["read len=18 ESC[200~secondESC[201~", "read len=1 \\r"], await reads());
    assert.ok(!(await screen()).includes("edited"), await screen());
    assert.equal(await field().inputValue(), "second, edited");
  });
});
