// A page that attaches again to a running session draws the program's kept output, terminal queries
// included, and answers none of them: the program asked for its Device Attributes once, at its start,
// and after five reloads it has been answered once. A drag of the view's scroll bar moves the view and
// sends the program nothing, though it asked for mouse reports. The agent logs every byte it is sent.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { attachIpc, serverForFile, startBrowser, until } from "./harness.mjs";
import { openScriptAgentThread } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 20_000;
const ANSWER = "\x1b[?1;2c";
// A key typed after each reload, none of them in the answer.
const MARKERS = ["v", "w", "x", "y", "z"];

// Asks for the Device Attributes, draws enough lines for a scroll bar, and asks for mouse reports
// (presses, drags, SGR coordinates).
const agentScript = (log) => `#!/usr/bin/perl
$| = 1;
system("stty raw -echo");
open(my $log, ">>", "${log}") or die;
binmode $log;
$log->autoflush(1);
print "\\e[c";
print "line $_\\r\\n" for 1 .. 300;
print "\\e[?1000h\\e[?1002h\\e[?1006h";
print "stand-in ready\\r\\n";
my $buf;
while (sysread(STDIN, $buf, 65536)) { print $log $buf; }
`;

const count = (text, part) => text.split(part).length - 1;

describe("a session's queries after reloads", () => {
  let browser;
  let page;
  let work;
  let log;
  const terminal = ".session-terminal:not([hidden])";
  const screen = () => page.evaluate((t) => document.querySelector(`${t} .xterm-rows`)?.textContent ?? "", terminal);
  const readLog = () => readFile(log, "latin1").catch(() => "");
  // Types `key` into the view and waits until the program has it: whatever the view sent before it
  // has arrived too.
  const typeMarker = async (key) => {
    await page.locator(`${terminal} .xterm-helper-textarea`).evaluate((el) => el.focus());
    await page.keyboard.type(key);
    await until(async () => (await readLog()).endsWith(key), `the key ${key}`, STEP_MS, readLog);
  };

  before(async () => {
    browser = await startBrowser({ args: ["--disable-webgl"] });
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-answers-"));
    ({ page, log } = await openScriptAgentThread(browser, server, work, {
      id: "e2e-answers",
      thread: "Queries",
      agentScript,
      timeoutMs: STEP_MS,
    }));
    await until(async () => (await screen()).includes("stand-in ready"), "the agent's lines", STEP_MS, screen);
    await until(async () => (await readLog()).includes(ANSWER), "the first answer", STEP_MS, readLog);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("answers the program's Device Attributes query once, however often the page reloads", async () => {
    for (const [i, marker] of MARKERS.entries()) {
      await page.reload();
      await attachIpc(page);
      await page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name: "Queries" }).click();
      await until(
        async () => (await screen()).includes("stand-in ready"),
        `the screen after reload ${i + 1}`,
        STEP_MS,
        screen,
      );
      await typeMarker(marker);
    }
    const typed = await readLog();
    assert.equal(count(typed, ANSWER), 1, JSON.stringify(typed));
    assert.equal(typed, `${ANSWER}${MARKERS.join("")}`);
  });

  it("sends the program nothing for a drag of the scroll bar, and a click on the screen as a report", async () => {
    const box = await page.locator(`${terminal} .xterm-screen`).boundingBox();
    // The program does take mouse reports: a click on the screen is one press and one release.
    const before = (await readLog()).length;
    await page.mouse.click(box.x + 20, box.y + 20);
    await until(
      async () => count((await readLog()).slice(before), "\x1b[<") >= 2,
      "the click's reports",
      STEP_MS,
      readLog,
    );
    await typeMarker("k");

    const from = (await readLog()).length;
    const topLine = () =>
      page.evaluate((t) => document.querySelector(`${t} .xterm-rows > div`)?.textContent.trim() ?? "", terminal);
    const last = await topLine();
    await until(
      async () => {
        const slider = await page.locator(`${terminal} .scrollbar.vertical .slider`).boundingBox();
        await page.mouse.move(slider.x + slider.width / 2, slider.y + slider.height / 2);
        await page.mouse.down();
        await page.mouse.move(slider.x + slider.width / 2, slider.y + slider.height / 2 - 10_000, { steps: 4 });
        await page.mouse.up();
        return (await topLine()) !== last;
      },
      "the view scrolled by the drag",
      STEP_MS,
      topLine,
    );
    // The mouse events of the same drag, which a browser that does not hold them back after the bar
    // took the pointer's press sends to the bar's element.
    await page.locator(`${terminal} .scrollbar.vertical .slider`).evaluate((slider) => {
      const { x, y, width, height } = slider.getBoundingClientRect();
      const at = (type, dy, buttons) =>
        new MouseEvent(type, {
          bubbles: true,
          cancelable: true,
          clientX: x + width / 2,
          clientY: y + height / 2 + dy,
          button: 0,
          buttons,
        });
      slider.dispatchEvent(at("mousedown", 0, 1));
      slider.dispatchEvent(at("mousemove", 40, 1));
      slider.dispatchEvent(at("mouseup", 40, 0));
    });
    await typeMarker("q");
    assert.equal((await readLog()).slice(from), "q");
  });
});
