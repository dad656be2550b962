// A thread's terminal shown while its agent prints megabytes at once: everything is drawn, each line
// once and in order, and the view follows to the last line. The page hands such output to xterm in
// slices, so this is what the slices must keep.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { browserForSuite, serverCall, serverForFile } from "./harness.mjs";
import { installScriptAgent, makeProject } from "./fixtures.mjs";
import { openWithoutWebgl } from "./terminal-scroll.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 150_000 });
const STEP_MS = 60_000;
const LINES = 50_000;
// Each line its number in nine digits, a space and 70 more columns; the pseudo terminal ends it with
// CR LF.
const LINE_UNITS = 9 + 1 + 70 + 2;

const AGENT = `#!/bin/sh
read -r go
awk 'BEGIN { for (i = 1; i <= ${LINES}; i++) printf "%09d %s\\n", i, "${"y".repeat(70)}" }'
exec cat >/dev/null
`;

describe("a thread's terminal under a flood", () => {
  const browser = browserForSuite(server);
  const call = serverCall(server);
  let work;
  let threadId;

  before(async () => {
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-session-flood-"));
    await installScriptAgent(server, join(work, "agent-flood"), AGENT, { id: "flood", name: "Flood" });
    const [repo] = await makeProject(work, { id: "e2e-session-flood", name: "Flood", externals: ["app"] });
    await call("window_open_project", { root: work, newWindow: false });
    const thread = await call("thread_create", {
      name: "flooding",
      description: "",
      agentProfileId: "flood",
      repos: [{ repo, role: "governance" }],
      branch: null,
      projectId: "e2e-session-flood",
    });
    threadId = thread.id;
  });
  after(async () => {
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("draws every line once and in order, and ends at the last one", async () => {
    const page = await openWithoutWebgl(browser.context, server.url);
    await page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name: "flooding" }).click();
    const rows = page.locator(`.session-terminal[data-thread-id="${threadId}"] .xterm-rows`);
    await rows.waitFor({ timeout: STEP_MS });
    await page.waitForFunction(() => typeof window.__tarnwickRender?.checkLines === "function", null, {
      timeout: STEP_MS,
    });
    await page.evaluate(() => window.__tarnwickRender.checkLines());
    await page.evaluate((id) => window.__ipc.invoke("session_write", { threadId: id, data: "go\r" }), threadId);

    // The go's own echo comes first.
    const total = LINES * LINE_UNITS;
    await page.waitForFunction(
      ([id, total]) => (window.__tarnwickRender().terminals[id]?.drawnBytes ?? 0) >= total,
      [threadId, total],
      { timeout: STEP_MS * 2 },
    );
    const lines = await page.evaluate((id) => window.__tarnwickRender().lines?.[id], threadId);
    assert.equal(lines.wrong, 0);
    assert.equal(lines.next, LINES + 1);
    const last = String(LINES).padStart(9, "0");
    await page.waitForFunction(
      ([id, last]) => {
        const shown = [...document.querySelectorAll(`.session-terminal[data-thread-id="${id}"] .xterm-rows > div`)]
          .map((r) => r.textContent.trim())
          .filter((t) => t !== "");
        return shown.at(-1)?.startsWith(`${last} `);
      },
      [threadId, last],
      { timeout: STEP_MS },
    );
    await page.close();
  });
});
