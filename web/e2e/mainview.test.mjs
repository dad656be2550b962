// The main view as a person uses it: the welcome screen opens a folder as a project, the New Thread
// dialog creates a thread on a temporary repository, its agent (a stand-in script) starts in the
// thread's terminal, echoes what is typed, shows its working mark, and the thread is restarted,
// stopped, renamed and deleted from the rail.
import assert from "node:assert/strict";
import { chmod, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe } from "node:test";
import { answerFolderPicker, openWindow, serverForFile, startBrowser } from "./harness.mjs";
import { makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 15_000;
const SHOTS = process.env.TARNWICK_SHOTS || join(dirname(fileURLToPath(import.meta.url)), "shots");

// Answers each line; "work" raises the working mark and "stop" takes it down. A program of its own (perl is always there on Debian) rather than a shell
// script: a script is watched for the agent it starts.
const AGENT = `#!/usr/bin/perl
use File::Basename;
use Cwd;
$| = 1;
print "stand-in agent ready in " . basename(getcwd()) . "\\n";
while (my $line = <STDIN>) {
  chomp $line;
  if ($line eq "work") {
    open(my $mark, ">", ".standin-working");
    close($mark);
    print "working on it\\n";
  } elsif ($line eq "stop") {
    unlink ".standin-working";
    print "done working\\n";
  } else {
    print "agent heard: $line\\n";
  }
}
`;

describe("the main view", () => {
  let browser;
  let page;
  let work;
  let pickedFolder = null;
  before(async () => {
    // Without WebGL the terminals draw with the DOM renderer, whose rows the test can read.
    browser = await startBrowser({ args: ["--disable-webgl"] });
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-mainview-"));
    const agent = join(work, "agent-standin");
    await writeFile(agent, AGENT);
    await chmod(agent, 0o755);
    await mkdir(join(server.quorrel, "agents"), { recursive: true });
    await writeFile(
      join(server.quorrel, "agents", "standin.json"),
      JSON.stringify({
        id: "standin",
        name: "Stand-in",
        command: agent,
        resume: { kind: "none" },
        workingFile: ".standin-working",
      }),
    );
    const project = join(work, "shop");
    await makeProject(project, { id: "e2e-main", name: "Shop", externals: ["app"], files: { "README.md": "shop\n" } });
    pickedFolder = project;
    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => pickedFolder);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  // What the thread's terminal shows, read from its rows.
  const screenText = () =>
    page.evaluate(() => document.querySelector(".session-terminal:not([hidden]) .xterm-rows")?.textContent ?? "");
  const waitScreen = (needle) =>
    page
      .waitForFunction(
        (n) => (document.querySelector(".session-terminal:not([hidden]) .xterm-rows")?.textContent ?? "").includes(n),
        needle,
        { timeout: STEP_MS },
      )
      .catch(async (e) => {
        await page.screenshot({ path: join(SHOTS, "failed.png") });
        throw new Error(`${e.message}; the terminal shows: ${JSON.stringify(await screenText())}`);
      });

  it("opens a folder, creates a thread and talks to its agent", async () => {
    await page.getByRole("button", { name: "Open", exact: true }).click();
    const rail = page.getByRole("complementary", { name: "Threads" });
    await rail.waitFor({ timeout: STEP_MS });
    await page.getByText("Create a thread to start an agent in its worktree.").waitFor({ timeout: STEP_MS });

    await rail.getByRole("button", { name: "New thread" }).click();
    const dialog = page.getByRole("dialog", { name: "New Thread" });
    await dialog.getByLabel("Name").fill("Multi Currency");
    await dialog.getByText("multi-currency").waitFor({ timeout: STEP_MS });
    await dialog.getByLabel("Agent").selectOption("standin");
    await dialog.getByRole("radio").check();
    await dialog.getByRole("button", { name: "Create Thread" }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });

    const row = rail.getByRole("row", { name: "Multi Currency" });
    await row.waitFor({ timeout: STEP_MS });
    await waitScreen("stand-in agent ready in multi-currency");

    await page.locator(".session-terminal:not([hidden]) .xterm").click();
    await page.keyboard.type("hello");
    await page.keyboard.press("Enter");
    await waitScreen("agent heard: hello");
    // What was typed is in the thread's request history, as the user's.
    const threadId = await row.getAttribute("data-thread-id");
    const history = await page.evaluate(
      (id) => window.__ipc.invoke("request_history_load", { threadId: id }),
      threadId,
    );
    assert.deepEqual(
      history.flatMap((s) => s.entries).map((e) => [e.text, e.via]),
      [["hello", "user"]],
    );
    await page.screenshot({ path: join(SHOTS, "session.png") });

    await page.keyboard.type("work");
    await page.keyboard.press("Enter");
    await waitScreen("working on it");
    await row
      .getByText("Agent working")
      .waitFor({ timeout: STEP_MS })
      .catch(async (e) => {
        await page.screenshot({ path: join(SHOTS, "failed.png") });
        const marks = await page.evaluate(() => window.__ipc.invoke("agent_marks"));
        throw new Error(
          `${e.message}; the row reads ${JSON.stringify(await row.textContent())}, the marks are ${JSON.stringify(marks)}`,
        );
      });
    await page.getByRole("status").filter({ hasText: "Agent working" }).waitFor({ timeout: STEP_MS });
    await page.screenshot({ path: join(SHOTS, "rail-working.png") });
    // The agent works until told to stop, so a slow machine cannot miss the mark.
    await page.keyboard.type("stop");
    await page.keyboard.press("Enter");
    await row.getByText("Agent working").waitFor({ state: "detached", timeout: STEP_MS });
    await waitScreen("done working");
  });

  it("restarts, stops, renames and deletes the thread", async () => {
    const rail = page.getByRole("complementary", { name: "Threads" });
    const row = rail.getByRole("row", { name: "Multi Currency" });

    await rail.getByRole("button", { name: "Start or restart the selected thread's session" }).click();
    const restart = page.getByRole("dialog", { name: "Restart Session" });
    // The stand-in resumes nothing, so the dialog does not say the conversation goes on; a profile
    // that resumes (Claude Code's) says so.
    await restart.getByText("Its worktree, its files, its open tabs").waitFor({ timeout: STEP_MS });
    const continues = restart.getByText("The new session continues the conversation.");
    assert.equal(await continues.count(), 0);
    await restart.getByLabel("Agent").selectOption("claude");
    await continues.waitFor({ timeout: STEP_MS });
    await restart.getByLabel("Agent").selectOption("standin");
    await continues.waitFor({ state: "detached", timeout: STEP_MS });
    await restart.getByRole("button", { name: "Restart the Session" }).click();
    // The new session draws on an empty screen: the old one's lines are gone.
    await page.waitForFunction(
      () => {
        const shown = document.querySelector(".session-terminal:not([hidden]) .xterm-rows")?.textContent ?? "";
        return shown.includes("stand-in agent ready") && !shown.includes("done working");
      },
      null,
      { timeout: STEP_MS },
    );

    await rail.getByRole("button", { name: "Stop the selected thread's session" }).click();
    const stop = page.getByRole("dialog", { name: "Stop Session" });
    await stop.getByRole("button", { name: "Stop the Session" }).click();
    await page.locator(".session-bar").getByText("Stopped").first().waitFor({ timeout: STEP_MS });

    await row.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Rename" }).click();
    const field = rail.getByRole("textbox", { name: "Rename Multi Currency" });
    await field.fill("Many Currencies");
    await field.press("Enter");
    await rail.getByRole("row", { name: "Many Currencies" }).waitFor({ timeout: STEP_MS });
    await page.screenshot({ path: join(SHOTS, "rail-stopped.png") });

    const renamed = rail.getByRole("row", { name: "Many Currencies" });
    // A copy, named in the rail, then deleted from the Threads dialog: nothing is at risk in it.
    await renamed.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Duplicate" }).click();
    const copyName = rail.getByRole("textbox", { name: "Name for the copy of Many Currencies" });
    await copyName.fill("Spare Change");
    await copyName.press("Enter");
    const copy = rail.getByRole("row", { name: "Spare Change" });
    await copy.waitFor({ timeout: STEP_MS });
    await page.getByRole("menubar").getByRole("menuitem", { name: "File" }).click();
    await page.getByRole("menuitem", { name: "Thread" }).hover();
    await page.getByRole("menuitem", { name: "Manage Threads…" }).click();
    const manage = page.getByRole("dialog", { name: "Threads" });
    await manage
      .getByRole("listitem")
      .filter({ hasText: "Spare Change" })
      .getByRole("button", { name: "Delete" })
      .click();
    const plain = page.getByRole("alertdialog", { name: "Confirm Deletion" });
    await plain.getByText("? Its worktrees and its branch will be removed.").waitFor({ timeout: STEP_MS });
    await plain.getByRole("button", { name: "Delete", exact: true }).click();
    await copy.waitFor({ state: "detached", timeout: STEP_MS });
    const threadId = await renamed.getAttribute("data-thread-id");
    // A change in the worktree makes the deletion ask first.
    const worktree = await page.evaluate(
      (id) => window.__ipc.invoke("threads_list").then((list) => list.find((t) => t.id === id).roots[0].worktree),
      threadId,
    );
    await writeFile(join(worktree, "README.md"), "changed\n");
    await renamed.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Delete Thread" }).click();
    const confirm = page.getByRole("alertdialog", { name: "Confirm Deletion" });
    await confirm.getByText(/has uncommitted changes in 1 root/).waitFor({ timeout: STEP_MS });
    await confirm.getByRole("button", { name: "Delete and Lose the Changes" }).click();
    await renamed.waitFor({ state: "detached", timeout: STEP_MS });
    const left = await page.evaluate(() => window.__ipc.invoke("threads_list"));
    assert.deepEqual(left, []);
  });
});
