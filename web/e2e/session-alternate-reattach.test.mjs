// A page that attaches again to a session whose program draws on the alternate screen gets that
// screen as it stands, even when the program has redrawn it over more lines than the back end keeps
// (the switch to it long gone from them), and the main screen's lines when the program leaves it.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import {
  answerFolderPicker,
  attachIpc,
  openProjectWithThread,
  openWindow,
  serverForFile,
  startBrowser,
  until,
} from "./harness.mjs";
import { installScriptAgent, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

// Three lines on the main screen; on the alternate one a title, then a status row rewritten 8,000
// times; a key takes it back to the main screen.
const AGENT = `#!/usr/bin/perl
$| = 1;
system("stty raw -echo");
print "shell line $_\\r\\n" for 1 .. 3;
print "\\e[?1049h\\e[H\\e[2Jthe full-screen title";
print "\\e[5;1Hstatus $_\\e[K\\n" for 1 .. 8000;
print "\\e[7;1Hwaiting for a key";
sysread(STDIN, my $key, 1) or exit 1;
print "\\e[?1049lback on the main screen\\r\\n";
while (sysread(STDIN, my $c, 1)) {}
`;

describe("a session on its alternate screen after a reload", () => {
  let browser;
  let page;
  let work;
  const screen = () =>
    page.evaluate(() => document.querySelector(".session-terminal:not([hidden]) .xterm-rows")?.textContent ?? "");

  before(async () => {
    browser = await startBrowser({ args: ["--disable-webgl"] });
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-alternate-"));
    await installScriptAgent(server, join(work, "agent-standin"), AGENT);
    const project = join(work, "shop");
    await makeProject(project, {
      id: "e2e-alternate",
      name: "Shop",
      externals: ["app"],
      files: { "README.md": "x\n" },
    });
    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await openProjectWithThread(page, "Full screen", STEP_MS);
    await until(async () => (await screen()).includes("waiting for a key"), "the full screen", STEP_MS, screen);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("shows the alternate screen as it stands, then the main screen's lines once the program leaves it", async () => {
    await page.reload();
    await attachIpc(page);
    await page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name: "Full screen" }).click();
    const shows =
      (...texts) =>
      async () => {
        const shown = await screen();
        return texts.every((t) => shown.includes(t));
      };
    await until(
      shows("the full-screen title", "status 8000", "waiting for a key"),
      "the alternate screen as it was",
      STEP_MS,
      screen,
    );
    await page.locator(".session-terminal:not([hidden]) .xterm-helper-textarea").focus();
    await page.keyboard.press("x");
    await until(shows("shell line 3", "back on the main screen"), "the main screen with its lines", STEP_MS, screen);
  });
});
