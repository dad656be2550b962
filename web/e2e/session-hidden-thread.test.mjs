// A thread's terminal while another thread is shown: its running session keeps no view in the page,
// and shown again it is drawn from the back end's kept screen where the user left it (scrolled up,
// a word selected), with what the program wrote meanwhile, and takes keys again. A session that ends
// while hidden shows its end with its last lines. The agent prints 3,000 numbered lines, then writes
// a line when the file "more" appears, ends when "quit" does, and echoes what it is sent.
import assert from "node:assert/strict";
import { access, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import {
  answerFolderPicker,
  newStandinThread,
  openProjectWithThread,
  openWindow,
  serverForFile,
  startBrowser,
  until,
} from "./harness.mjs";
import { installScriptAgent, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

const agentScript = (work) => `#!/usr/bin/perl
$| = 1;
system("stty raw -echo");
print "numbered $_\\r\\n" for 1 .. 3000;
print "ready\\r\\n";
my $told = 0;
while (1) {
  my $in = '';
  vec($in, fileno(STDIN), 1) = 1;
  if (select($in, undef, undef, 0.05)) {
    my $buf;
    last unless sysread(STDIN, $buf, 4096);
    print "heard: $buf\\r\\n";
  }
  if (!$told && -e "${work}/more") {
    $told = 1;
    print "written while hidden\\r\\n";
    open(my $f, ">", "${work}/printed");
    close($f);
  }
  if (-e "${work}/quit") {
    print "leaving now\\r\\n";
    exit 3;
  }
}
`;

describe("the terminal of a thread that is not shown", () => {
  let browser;
  let page;
  let work;
  const rail = () => page.getByRole("complementary", { name: "Threads" });
  const shownScreen = () =>
    page.evaluate(() => document.querySelector(".session-terminal:not([hidden]) .xterm-rows")?.textContent ?? "");
  const firstShown = async () => Number((await shownScreen()).match(/numbered (\d+)/)?.[1] ?? Infinity);
  const show = async (name) => {
    await rail().getByRole("row", { name }).click();
    await page.getByRole("region", { name: `Session of ${name}`, exact: true }).waitFor({ timeout: STEP_MS });
  };
  // Whether the thread's terminal has an xterm view in the page.
  const hasView = (id) =>
    page.evaluate((threadId) => !!document.querySelector(`.session-terminal[data-thread-id="${threadId}"] .xterm`), id);
  const exists = (file) =>
    access(join(work, file)).then(
      () => true,
      () => false,
    );
  let numbersId;

  before(async () => {
    browser = await startBrowser({ args: ["--disable-webgl"] });
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-hidden-terminal-"));
    await installScriptAgent(server, join(work, "agent-standin"), agentScript(work));
    const project = join(work, "shop");
    await makeProject(project, {
      id: "e2e-hidden-terminal",
      name: "Shop",
      externals: ["app"],
      files: { "a.md": "x\n" },
    });
    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await openProjectWithThread(page, "Numbers", STEP_MS);
    await show("Numbers");
    await until(async () => (await shownScreen()).includes("ready"), "the agent's lines", STEP_MS, shownScreen);
    numbersId = await page.evaluate(() => document.querySelector(".session-terminal:not([hidden])").dataset.threadId);
    await newStandinThread(page, "Other", STEP_MS);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("gives its view up, and comes back scrolled and selected as left with what came meanwhile", async () => {
    await show("Numbers");
    await until(async () => (await shownScreen()).includes("ready"), "the screen", STEP_MS, shownScreen);
    const screen = page.locator(".session-terminal:not([hidden]) .xterm-screen");
    await screen.hover();
    await until(
      async () => {
        await page.mouse.wheel(0, -3000);
        return (await firstShown()) <= 2900;
      },
      "the scroll-back",
      STEP_MS,
      async () => `the first line shown is ${await firstShown()}`,
    );
    // Where the wheel stopped, and a word of the third line shown selected.
    const top = await firstShown();
    const row = page.locator(".session-terminal:not([hidden]) .xterm-rows > div").nth(2);
    assert.equal(await row.textContent().then((t) => t.trim()), `numbered ${top + 2}`);
    const box = await row.boundingBox();
    await page.mouse.dblclick(box.x + 4, box.y + box.height / 2);
    const selection = page.locator(".session-terminal:not([hidden]) .xterm-selection div");
    await selection.first().waitFor({ timeout: STEP_MS });
    const rowTop = async () => (await row.boundingBox()).y;
    const selectionTop = async () => (await selection.first().boundingBox()).y;
    assert.ok(Math.abs((await selectionTop()) - (await rowTop())) < 2);

    await show("Other");
    await until(async () => !(await hasView(numbersId)), "the hidden thread's view to go", STEP_MS);
    await writeFile(join(work, "more"), "");
    await until(() => exists("printed"), "the line written while hidden", STEP_MS);

    await show("Numbers");
    await until(
      async () => (await firstShown()) === top,
      "the scroll kept",
      STEP_MS,
      async () => `the first line shown is ${await firstShown()}, not ${top}`,
    );
    await selection.first().waitFor({ timeout: STEP_MS });
    assert.ok(Math.abs((await selectionTop()) - (await rowTop())) < 2, "the selection on the same line");
    assert.equal(await row.textContent().then((t) => t.trim()), `numbered ${top + 2}`);

    // Down at the end, what the program wrote while hidden is there, and keys reach it.
    await until(
      async () => {
        await screen.hover();
        await page.mouse.wheel(0, 100_000);
        return (await shownScreen()).includes("written while hidden");
      },
      "the line written while hidden",
      STEP_MS,
      shownScreen,
    );
    await screen.click();
    await page.keyboard.type("k");
    await until(async () => (await shownScreen()).includes("heard: k"), "the key echoed", STEP_MS, shownScreen);
  });

  it("shows the end of a session that ended while hidden, with its last lines", async () => {
    await show("Other");
    await until(async () => !(await hasView(numbersId)), "the hidden thread's view to go", STEP_MS);
    await writeFile(join(work, "quit"), "");
    const ended = page.locator(`.session-terminal[data-thread-id="${numbersId}"] .session-ended`);
    await ended.waitFor({ state: "attached", timeout: STEP_MS });
    await show("Numbers");
    await ended.waitFor({ timeout: STEP_MS });
    const last = await ended.getByLabel("The program's last output").textContent();
    assert.match(last, /written while hidden[\s\S]*leaving now/);
    assert.match(await ended.textContent(), /Session ended with code 3/);
  });
});
