// A page that attaches again to a running session (a reload) gets what the back end kept of it: the
// screen, the last lines of scroll-back and the modes the program asked for, so a paste arrives as
// the program expects it. The agent asks for bracketed paste, prints 3,000 numbered lines and logs
// every byte it is sent.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { attachIpc, serverForFile, startBrowser, until } from "./harness.mjs";
import { openScriptAgentThread } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;
const LINES = 2000;

const agentScript = (log) => `#!/usr/bin/perl
$| = 1;
system("stty raw -echo");
open(my $log, ">>", "${log}") or die;
binmode $log;
$log->autoflush(1);
print "\\e[?2004h";
print "numbered $_\\r\\n" for 1 .. 3000;
print "ready for a paste\\r\\n";
my $buf;
while (sysread(STDIN, $buf, 65536)) { print $log $buf; }
`;

describe("a running session after a reload", () => {
  let browser;
  let page;
  let work;
  let log;
  const screen = () =>
    page.evaluate(() => document.querySelector(".session-terminal:not([hidden]) .xterm-rows")?.textContent ?? "");
  const readLog = () => readFile(log, "latin1").catch(() => "");

  before(async () => {
    browser = await startBrowser({ args: ["--disable-webgl"] });
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-reattach-"));
    ({ page, log } = await openScriptAgentThread(browser, server, work, {
      id: "e2e-reattach",
      thread: "Numbers",
      agentScript,
      timeoutMs: STEP_MS,
    }));
    await until(async () => (await screen()).includes("ready for a paste"), "the agent's lines", STEP_MS, screen);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("shows the screen and the last lines of scroll-back again, and takes a paste as one bracketed paste", async () => {
    await page.reload();
    await attachIpc(page);
    await page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name: "Numbers" }).click();
    await until(
      async () => {
        const shown = await screen();
        return shown.includes("numbered 3000") && shown.includes("ready for a paste");
      },
      "the screen as it was",
      STEP_MS,
      screen,
    );
    // Scrolled up, the lines before the screen are there (well above it: the screen holds some 40).
    const host = page.locator(".session-terminal:not([hidden]) .xterm-screen");
    await host.hover();
    const firstShown = async () => Number((await screen()).match(/numbered (\d+)/)?.[1] ?? Infinity);
    await until(
      async () => {
        await page.mouse.wheel(0, -5000);
        return (await firstShown()) <= 2900;
      },
      "the scroll-back",
      STEP_MS,
      async () => `the first line shown is ${await firstShown()}`,
    );

    const text = Array.from({ length: LINES }, (_, i) => `pasted ${i + 1}`).join("\n");
    await page.locator(".session-terminal:not([hidden]) .xterm-helper-textarea").evaluate((el, pasted) => {
      el.focus();
      const data = new DataTransfer();
      data.setData("text/plain", pasted);
      el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    }, text);
    await until(async () => (await readLog()).includes("\x1b[201~"), "the end of the paste", STEP_MS);
    const typed = await readLog();
    assert.equal(typed, `\x1b[200~${text.replaceAll("\n", "\r")}\x1b[201~`);
  });
});
