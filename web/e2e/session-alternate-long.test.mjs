// An agent that stays on its alternate screen and redraws it for long (a spinner, a retry loop, a
// full-screen view left open) never takes the program down: past the bytes the back end keeps, its
// picture of that screen is drawn from megabytes at once. After a reload and after a restart of the
// program (which starts the session again), the view shows the last frame drawn.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import {
  answerFolderPicker,
  attachIpc,
  newThreadOnProjectFolder,
  openWindow,
  reportingPages,
  startBrowser,
  startServer,
  until,
} from "./harness.mjs";
import { installScriptAgent, makeProject } from "./fixtures.mjs";

const STEP_MS = 90_000;
const it = (name, fn) => test(name, { timeout: 300_000 }, reportingPages(fn));

// 38 rows a frame, drawn as agents draw them (synchronized output, truecolour, a spinner), until
// 20 MiB are out; the last frame says so, and the program waits on its screen without leaving it.
const AGENT = `#!/usr/bin/perl
$| = 1;
system("stty raw -echo");
print "shell line $_\\r\\n" for 1 .. 3;
print "\\e[?1049h\\e[H\\e[2J";
my @spin = ("\\xE2\\xA0\\x8B", "\\xE2\\xA0\\x99", "\\xE2\\xA0\\xB9");
my ($sent, $n) = (0, 0);
sub frame {
  my ($title) = @_;
  my $out = "\\e[?2026h\\e[H";
  for my $row (1 .. 38) {
    my $text = $row == 1 ? $title : sprintf("row %d of frame %d ", $row, $n);
    $out .= sprintf("\\e[%d;1H\\e[38;2;%d;120;40m%-90s\\e[0m%s", $row, $n % 256, $text, $spin[$n % 3]);
  }
  return $out . "\\e[?2026l";
}
while ($sent < 20 * 1024 * 1024) {
  $n++;
  my $f = frame("working, frame $n");
  print $f;
  $sent += length $f;
}
print frame("the last frame of the long run");
while (sysread(STDIN, my $c, 1)) {}
`;

describe("an agent that redraws its alternate screen for long", () => {
  let browser;
  let folders;
  let server;
  let page;
  let work;
  const screen = () =>
    page.evaluate(() => document.querySelector(".session-terminal:not([hidden]) .xterm-rows")?.textContent ?? "");
  const showsLastFrame = (what) =>
    until(async () => (await screen()).includes("the last frame of the long run"), what, STEP_MS, screen);
  const running = async (s) => {
    const ended = await Promise.race([s.exited().then(() => true), new Promise((r) => setImmediate(() => r(false)))]);
    return !ended;
  };

  before(async () => {
    folders = {
      home: await mkdtemp(join(tmpdir(), "tarnwick-e2e-long-home-")),
      quorrel: await mkdtemp(join(tmpdir(), "tarnwick-e2e-long-quorrel-")),
    };
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-long-work-"));
    server = await startServer(folders);
    browser = await startBrowser({ args: ["--disable-webgl"] });
    await installScriptAgent(server, join(work, "agent-standin"), AGENT);
    const project = join(work, "shop");
    await makeProject(project, {
      id: "e2e-alternate-long",
      name: "Shop",
      externals: ["."],
      files: { "README.md": "x\n" },
    });
    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    // Made by the rail's New Thread on the project's own folder, so its worktree is in `.worktrees/`.
    await newThreadOnProjectFolder(page, "Full screen", { agent: "standin", timeoutMs: STEP_MS });
  });
  after(async () => {
    await browser?.stop();
    await server?.stop?.();
    for (const folder of [folders?.home, folders?.quorrel, work])
      if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("stays up through 20 MiB of redraws and shows the last frame after a reload", async () => {
    await showsLastFrame("the last frame of the long run");
    if (!(await running(server))) throw new Error(`the program ended:\n${server.errors().slice(-2000)}`);
    await page.reload();
    await attachIpc(page);
    await page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name: "Full screen" }).click();
    await showsLastFrame("the last frame after a reload");
    if (!(await running(server))) throw new Error(`the program ended:\n${server.errors().slice(-2000)}`);
  });

  it("stays up when the program starts again with the session, and shows its last frame", async () => {
    await server.stop().catch(() => {});
    server = await startServer(folders);
    await page.close();
    ({ page } = await openWindow(browser.context, server.url));
    await page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name: "Full screen" }).click();
    await showsLastFrame("the last frame after a restart");
    if (!(await running(server))) throw new Error(`the program ended:\n${server.errors().slice(-2000)}`);
  });
});
