// A page that stops reading its event stream while a thread's agent floods has its stream dropped:
// at the stream's cap while another tab of the window reads on, or once the socket has taken nothing
// for the stall time when it is the window's only tab. Once it reads again it opens a new stream, and
// its terminal is drawn again from the session's kept screen: the end of the flood is there, nothing
// twice, and the output that follows comes after it. The page's reads are held in the page, so the
// browser and the socket fill up behind it.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { browserForSuite, pageCall, serverCall, serverForFile, startBrowser, until } from "./harness.mjs";
import { installScriptAgent, makeProject } from "./fixtures.mjs";
import { holdReads, openTerminalPane, openWithoutWebgl, readStreamsAgain } from "./terminal-scroll.mjs";

// The login shell of the Terminal tool window's panes.
process.env.SHELL = "/bin/bash";
const { server, it } = await serverForFile({ testTimeoutMs: 300_000 });
const STEP_MS = 90_000;
// Lines of 80 columns: some 8 MB a batch, sent until the held tab's stream is dropped.
const BATCH = 100_000;
const MAX_BATCHES = 16;
const DROPPED = /the event stream of window 'main' was dropped/;
const drops = () => (server.errors().match(new RegExp(DROPPED.source, "g")) ?? []).length;

// Each "flood N" prints N more numbered lines, then "flooded" and the last number, which it also
// writes to `done` once printed.
const agent = (done) => `#!/usr/bin/perl
$| = 1;
system("stty -echo");
my $n = 0;
my $pad = "y" x 70;
print "ready\\n";
while (my $line = <STDIN>) {
  next unless $line =~ /^flood (\\d+)/;
  my $end = $n + $1;
  while ($n < $end) {
    my $out = "";
    for (1 .. 1000) { last if $n >= $end; $out .= sprintf("%09d %s\\n", ++$n, $pad); }
    print $out;
  }
  print "flooded $n\\n";
  open(my $f, ">", "${done}.part") or die;
  print $f $n;
  close $f;
  rename("${done}.part", "${done}") or die;
}
`;

// The rows a thread's terminal shows, blank ones left out.
const screenOf = (page, threadId) =>
  page.evaluate(
    (id) =>
      [...document.querySelectorAll(`.session-terminal[data-thread-id="${id}"] .xterm-rows > div`)]
        .map((row) => row.textContent.trimEnd())
        .filter((text) => text !== ""),
    threadId,
  );

describe("a page whose event stream was dropped during a flood", () => {
  const browser = browserForSuite(server);
  const call = serverCall(server);
  let work;
  let done;
  let flooding;

  before(async () => {
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-stream-dropped-"));
    done = join(work, "flooded");
    await installScriptAgent(server, join(work, "agent-flood"), agent(done), { id: "flood", name: "Flood" });
    const [repo] = await makeProject(work, { id: "e2e-stream-dropped", name: "Dropped", externals: ["app"] });
    await call("window_open_project", { root: work, newWindow: false });
    const make = (name) =>
      call("thread_create", {
        name,
        description: "",
        agentProfileId: "flood",
        repos: [{ repo, role: "governance" }],
        branch: null,
        projectId: "e2e-stream-dropped",
      });
    flooding = (await make("flooding")).id;
    await make("quiet");
  });
  after(async () => {
    if (work) await rm(work, { recursive: true, force: true });
  });

  const printed = async () => Number((await readFile(done, "utf8").catch(() => "0")) || 0);
  const showThread = (page, name) =>
    page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name }).click();

  // The held tab reads again: its terminal shows the end of the `lines` printed, then the 30 lines
  // printed after, in order and each once. Answers the rows it shows.
  const readAgain = async (page, lines) => {
    const last = `flooded ${lines}`;
    await page.evaluate(() => window.__readStreamsAgain());
    await until(
      async () => (await screenOf(page, flooding)).includes(last),
      "the end of the flood in the tab that reads again",
      STEP_MS,
      async () => `; it shows ${JSON.stringify((await screenOf(page, flooding)).slice(-3))}`,
    );
    await call("session_write", { threadId: flooding, data: "flood 30\r" });
    const after = `flooded ${lines + 30}`;
    await until(async () => (await screenOf(page, flooding)).includes(after), "the output after", STEP_MS);
    const shown = await screenOf(page, flooding);
    assert.equal(shown.at(-1), after);
    assertInOrder(shown, lines + 30);
    assert.equal(shown[shown.length - 32], last);
    return shown;
  };

  it("draws the session's screen again once the page reads again, and what follows after it", async () => {
    // The tab that reads shows the other thread: the flood's view there takes it in without drawing it.
    const reading = await openWithoutWebgl(browser.context, server.url);
    await showThread(reading, "quiet");
    const stopping = await openWithoutWebgl(browser.context, server.url, (page) => page.addInitScript(holdReads));
    await showThread(stopping, "flooding");
    await until(async () => (await screenOf(stopping, flooding)).includes("ready"), "the agent's first line", STEP_MS);

    await stopping.evaluate(() => window.__holdStreamReads());
    const write = pageCall(reading);
    let lines = 0;
    for (let batch = 0; batch < MAX_BATCHES && !DROPPED.test(server.errors()); batch++) {
      lines += BATCH;
      await write("session_write", { threadId: flooding, data: `flood ${BATCH}\r` });
      await until(async () => (await printed()) === lines, `the agent's ${lines} lines`, STEP_MS);
    }
    assert.match(server.errors(), DROPPED, `no stream dropped after ${lines} lines`);
    // Output while the held tab has no stream at all.
    lines += 50;
    await write("session_write", { threadId: flooding, data: "flood 50\r" });
    const last = `flooded ${lines}`;
    await showThread(reading, "flooding");
    await until(async () => (await screenOf(reading, flooding)).includes(last), "the end of the flood", STEP_MS);

    const shown = await readAgain(stopping, lines);
    await until(
      async () => (await screenOf(reading, flooding)).includes(shown.at(-1)),
      "the output after in the tab that read",
      STEP_MS,
    );
    assert.deepEqual(shown, await screenOf(reading, flooding));
    await reading.close();
    await stopping.close();
  });

  // The one tab of the window stops reading: the agent waits for it until the program stops writing
  // to its stream (the socket took nothing for the stall time) and drops it, then goes on.
  it("draws it again when the window's only tab read nothing until its stream was dropped", async () => {
    const page = await openWithoutWebgl(browser.context, server.url, (p) => p.addInitScript(holdReads));
    await showThread(page, "flooding");
    let lines = await printed();
    const before = `flooded ${lines}`;
    await until(async () => (await screenOf(page, flooding)).includes(before), "the screen taken over", STEP_MS);

    await page.evaluate(() => window.__holdStreamReads());
    // More than the browser and the socket hold: what is left waits for the stream.
    lines += 4 * BATCH;
    await call("session_write", { threadId: flooding, data: `flood ${4 * BATCH}\r` });
    await until(async () => (await printed()) === lines, "the flood let go by the dropped stream", 3 * STEP_MS);
    lines += 50;
    await call("session_write", { threadId: flooding, data: "flood 50\r" });
    await until(async () => (await printed()) === lines, "the lines after the drop", STEP_MS);
    await readAgain(page, lines);
    await page.close();
  });

  // A Terminal pane's output comes in the numbered messages of its channel: what the dropped stream
  // held is lost, and the pane goes on with what comes after it rather than waiting for it for good.
  it("goes on drawing a terminal pane's output once its dropped stream is opened again", async () => {
    const page = await openWithoutWebgl(browser.context, server.url, (p) => p.addInitScript(holdReads));
    const { screen } = await openTerminalPane(page, STEP_MS);
    const before = drops();
    await page.evaluate(() => window.__holdStreamReads());
    await page.keyboard.type("while :; do seq 1 100000; done");
    await page.keyboard.press("Enter");
    await until(async () => drops() > before, "the pane's stream dropped", 3 * STEP_MS);
    // What the pane prints while the page has no stream is lost: the command after the gap goes once
    // the page follows again.
    await readStreamsAgain(page, STEP_MS);
    await page.keyboard.press("Control+C");
    await page.keyboard.type("echo after-gap-$((40+2))");
    await page.keyboard.press("Enter");
    await until(async () => (await screen()).includes("after-gap-42"), "the output after the gap", STEP_MS, screen);
    await page.close();
  });

  // The page stops altogether (paused in its debugger) while a Terminal pane floods, until the
  // program drops its stream; the flood then ends in a prompt while the page has no stream. Once
  // the page runs again, with no key typed, the pane shows the lost-output line and the prompt at
  // once, not with the next output.
  it("shows a terminal pane's lost output and its prompt as soon as a frozen page runs again", async () => {
    // Paused in a browser of its own: pages of other files in the same renderer would pause with it.
    const alone = await startBrowser({ own: true });
    try {
      const page = await openWithoutWebgl(alone.context, server.url);
      const { screen } = await openTerminalPane(page, STEP_MS);
      await page.keyboard.type("PS1='back-$((40+2))> '");
      await page.keyboard.press("Enter");
      await until(async () => (await screen()).includes("back-42>"), "the prompt set", STEP_MS, screen);
      const stop = join(work, "stop-flood");
      const ended = join(work, "flood-ended");
      await page.keyboard.type(`while [ ! -e ${stop} ]; do seq 1 100000; done; touch ${ended}`);
      await page.keyboard.press("Enter");
      await until(async () => /\n\d{5}\s*$/.test(await screen()), "the flood drawn", STEP_MS, screen);
      const before = drops();
      const debug = await page.context().newCDPSession(page);
      await debug.send("Debugger.enable");
      await debug.send("Debugger.pause");
      await until(async () => drops() > before, "the frozen page's stream dropped", 3 * STEP_MS);
      await writeFile(stop, "");
      await until(async () => (await readFile(ended, "utf8").catch(() => null)) !== null, "the flood ended", STEP_MS);
      const lost = "[Some output was lost while the page was not following]";
      const resumed = Date.now();
      await debug.send("Debugger.resume");
      await until(
        async () => {
          const rows = (await screen()).trimEnd().split("\n");
          return rows.at(-1).trimEnd() === "back-42>" && rows.some((row) => row.includes(lost));
        },
        "the lost-output line and the prompt",
        STEP_MS,
        screen,
      );
      const shownAfter = Date.now() - resumed;
      assert.ok(shownAfter <= 2_000, `shown ${shownAfter} ms after the page ran again`);
      await debug.detach();
      await page.close();
    } finally {
      await alone.stop();
    }
  });
});

// The numbered rows of a screen ending at line `last`: in order, each once.
function assertInOrder(shown, last) {
  const numbers = shown.filter((row) => /^\d{9} y{70}$/.test(row)).map((row) => Number(row.slice(0, 9)));
  assert.ok(numbers.length > 10, `only ${numbers.length} numbered rows shown`);
  assert.deepEqual(
    numbers,
    numbers.map((_, i) => last - numbers.length + 1 + i),
  );
}
