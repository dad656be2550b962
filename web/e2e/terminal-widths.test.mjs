// Wide characters in a thread's terminal take the cells an xterm gives them: the agent asks the
// terminal where its cursor is after each text, as a program lining up a table does.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import {
  answerFolderPicker,
  openProjectWithThread,
  openWindow,
  serverForFile,
  startBrowser,
  until,
} from "./harness.mjs";
import { installScriptAgent, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

// Each text on a line of its own, then a cursor position request; the columns it was told, at the end.
const AGENT = `#!/usr/bin/perl
$| = 1;
system("stty raw -echo");
my @cols;
for my $s ("\\xF0\\x9F\\x91\\x8D", "\\xE4\\xB8\\xAD\\xE6\\x96\\x87", "a\\xF0\\x9F\\x91\\x8Db\\xE4\\xB8\\xAD\\xE6\\x96\\x87c", "\\xF0\\x9F\\xA5\\xBA") {
  print "\\r\\n$s\\e[6n";
  my $reply = "";
  while ($reply !~ /R/) { sysread(STDIN, my $c, 1) or exit 1; $reply .= $c; }
  $reply =~ /\\[(\\d+);(\\d+)R/;
  push @cols, $2 - 1;
}
print "\\r\\ncolumns: @cols.\\r\\n";
while (sysread(STDIN, my $c, 1)) {}
`;

describe("wide characters in a thread's terminal", () => {
  let browser;
  let page;
  let work;
  const screen = () =>
    page.evaluate(() => document.querySelector(".session-terminal:not([hidden]) .xterm-rows")?.textContent ?? "");

  before(async () => {
    browser = await startBrowser({ args: ["--disable-webgl"] });
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-widths-"));
    await installScriptAgent(server, join(work, "agent-standin"), AGENT);
    const project = join(work, "shop");
    await makeProject(project, { id: "e2e-widths", name: "Shop", externals: ["app"], files: { "README.md": "x\n" } });
    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await openProjectWithThread(page, "Widths", STEP_MS);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("gives 👍 two cells and each ideograph two, as an xterm does", async () => {
    await until(async () => (await screen()).includes("columns:"), "the agent's columns", STEP_MS, screen);
    // 👍 → 2; 中文 → 4; a👍b中文c → 1+2+1+4+1 = 9; 🥺 (Unicode 11) → 2.
    assert.match(await screen(), /columns: 2 4 9 2\./);
  });
});
