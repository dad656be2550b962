// What a dropped event stream carried is read again once the page follows again: a page reads
// nothing while its thread's session ends and a Terminal pane floods, until the program drops its
// stream, and a thread is made meanwhile. Once it reads again, the session shows ended, the rail
// lists the new thread, and the pane says at once in one line that output was lost, above its screen
// as it is now and before what it prints next. The page's reads are held in the page, so the browser and the
// socket fill up behind it.
import assert from "node:assert/strict";
import { access, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { browserForSuite, serverCall, serverForFile, until } from "./harness.mjs";
import { installScriptAgent, makeProject } from "./fixtures.mjs";
import { holdReads, openTerminalPane, openWithoutWebgl, readStreamsAgain } from "./terminal-scroll.mjs";

// The login shell of the Terminal tool window's panes.
process.env.SHELL = "/bin/bash";
const { server, it } = await serverForFile({ testTimeoutMs: 300_000 });
const STEP_MS = 90_000;
const DROPPED = /the event stream of window 'main' was dropped/;
const drops = () => (server.errors().match(new RegExp(DROPPED.source, "g")) ?? []).length;
const LOST = "[Some output was lost while the page was not following]";

// Says it is ready, and ends on "quit".
const agent = `#!/usr/bin/perl
$| = 1;
system("stty -echo");
print "ready\\n";
while (my $line = <STDIN>) {
  exit 0 if $line =~ /^quit/;
}
`;

describe("what a dropped event stream carried", () => {
  const browser = browserForSuite(server);
  const call = serverCall(server);
  let work;
  let repo;
  let ending;
  const makeThread = (name) =>
    call("thread_create", {
      name,
      description: "",
      agentProfileId: "quitter",
      repos: [{ repo, role: "governance" }],
      branch: null,
      projectId: "e2e-stream-missed",
    });

  before(async () => {
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-stream-missed-"));
    await installScriptAgent(server, join(work, "agent-quit"), agent, { id: "quitter", name: "Quitter" });
    [repo] = await makeProject(work, { id: "e2e-stream-missed", name: "Missed", externals: ["app"] });
    await call("window_open_project", { root: work, newWindow: false });
    ending = (await makeThread("ending")).id;
  });
  after(async () => {
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("shows the session ended and the pane's lost output once the page reads again", async () => {
    const page = await openWithoutWebgl(browser.context, server.url, (p) => p.addInitScript(holdReads));
    await page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name: "ending" }).click();
    const session = page.locator(`.session-terminal[data-thread-id="${ending}"]`);
    await until(
      async () => (await session.innerText().catch(() => "")).includes("ready"),
      "the agent's first line",
      STEP_MS,
    );
    const { pane, screen } = await openTerminalPane(page, STEP_MS);

    const before = drops();
    const flooded = join(work, "flooded");
    await page.evaluate(() => window.__holdStreamReads());
    await page.keyboard.type(`seq 1 3000000; touch ${flooded}`);
    await page.keyboard.press("Enter");
    await until(async () => drops() > before, "the page's stream dropped", 3 * STEP_MS);
    // The session ends while the page has no stream: its end is told to nobody.
    await call("session_write", { threadId: ending, data: "quit\r" });
    await until(
      async () => !(await call("session_agents", {})).running.some((r) => r.threadId === ending),
      "the session's end",
      STEP_MS,
    );
    await until(
      () =>
        access(flooded).then(
          () => true,
          () => false,
        ),
      "the pane's flood printed",
      STEP_MS,
    );
    assert.equal(await page.locator(".session-ended").count(), 0, "the end was told before the page read again");
    // A thread made while the page has no stream: the list's change is told to nobody.
    await makeThread("made meanwhile");
    const rail = page.getByRole("complementary", { name: "Threads" });
    assert.equal(await rail.getByRole("row", { name: "made meanwhile" }).count(), 0);

    await readStreamsAgain(page, STEP_MS);
    await until(async () => (await page.locator(".session-ended").count()) > 0, "the session shown ended", STEP_MS);
    assert.match(await page.locator(".session-ended").innerText(), /Session ended/);
    await rail.getByRole("row", { name: "made meanwhile" }).waitFor({ timeout: STEP_MS });

    // The pane says at once, with no key typed, that output was lost, over its screen as it is now.
    const rows = async () => (await screen()).split("\n").map((row) => row.trimEnd());
    await until(async () => (await rows()).includes(LOST), "the lost-output line", STEP_MS, screen);
    const atOnce = await rows();
    assert.equal(atOnce.filter((row) => row === LOST).length, 1);
    assert.ok(atOnce.at(-1).endsWith("#"), `no prompt after the lost-output line: ${JSON.stringify(atOnce.slice(-4))}`);

    await pane.click();
    await page.keyboard.type("echo after-gap-$((40+2))");
    await page.keyboard.press("Enter");
    await until(async () => (await screen()).includes("after-gap-42"), "the output after the gap", STEP_MS, screen);
    const shown = await rows();
    // No second line for the same gap with what follows it.
    assert.ok(shown.filter((row) => row === LOST).length <= 1, JSON.stringify(shown));
    const lost = shown.indexOf(LOST);
    assert.ok(shown.indexOf("after-gap-42") > lost, "the line comes before what follows the gap");
    await page.close();
  });
});
