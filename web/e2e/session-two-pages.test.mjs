// Two pages of one window (two browser tabs of `--serve`) and a thread whose agent floods: each page
// is owed what it was sent, so the one that draws less slows the agent instead of piling up what it
// cannot draw, and the other still draws every line once and in order. A page the user cannot see
// holds nobody back, and is drawn again from the kept screen once it is seen.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { browserForSuite, serverCall, serverForFile, until } from "./harness.mjs";
import { installScriptAgent, makeProject } from "./fixtures.mjs";
import { openWithoutWebgl } from "./terminal-scroll.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 240_000 });
const STEP_MS = 90_000;
const LINES = 520_000;
// A line: its number in nine digits, a space, 70 more columns, CR LF.
const LINE_UNITS = 9 + 1 + 70 + 2;
// The back end's window of a session's output, and one message past it.
const WINDOW = 8 * 1024 * 1024;
const BATCH = 64 * 1024;

const AGENT = `#!/bin/sh
read -r go
awk 'BEGIN { for (i = 1; i <= ${LINES}; i++) printf "%09d %s\\n", i, "${"y".repeat(70)}" }'
exec cat >/dev/null
`;

describe("two pages of one window under a flood", () => {
  const browser = browserForSuite(server);
  const call = serverCall(server);
  let work;
  const threads = {};

  before(async () => {
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-two-pages-"));
    await installScriptAgent(server, join(work, "agent-flood"), AGENT, { id: "flood", name: "Flood" });
    const [repo] = await makeProject(work, { id: "e2e-two-pages", name: "Two pages", externals: ["app"] });
    await call("window_open_project", { root: work, newWindow: false });
    for (const name of ["flooding", "quiet"]) {
      const thread = await call("thread_create", {
        name,
        description: "",
        agentProfileId: "flood",
        repos: [{ repo, role: "governance" }],
        branch: null,
        projectId: "e2e-two-pages",
      });
      threads[name] = thread.id;
    }
  });
  after(async () => {
    if (work) await rm(work, { recursive: true, force: true });
  });

  const showThread = async (page, name) => {
    await page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name }).click();
    await page
      .locator(`.session-terminal[data-thread-id="${threads[name]}"] .xterm-rows`)
      .waitFor({ timeout: STEP_MS });
  };
  const figures = (page) =>
    page.evaluate((id) => {
      const t = window.__tarnwickRender().terminals[id];
      return { handed: t?.totalBytes ?? 0, drawn: t?.drawnBytes ?? 0, lines: window.__tarnwickRender().lines?.[id] };
    }, threads.flooding);
  // The page as the browser tells a tab put behind another, or brought back.
  const setSeen = (page, visible) =>
    page.evaluate((visible) => {
      Object.defineProperty(document, "visibilityState", { value: visible ? "visible" : "hidden", configurable: true });
      document.dispatchEvent(new Event("visibilitychange"));
    }, visible);

  it("slows the agent to the page that draws less, then lets a hidden page go and draws it again when seen", async () => {
    const front = await openWithoutWebgl(browser.context, server.url);
    await showThread(front, "flooding");
    await front.waitForFunction(() => typeof window.__tarnwickRender?.checkLines === "function", null, {
      timeout: STEP_MS,
    });
    await front.evaluate(() => window.__tarnwickRender.checkLines());
    // The second page follows the flooding thread too, then shows the quiet one: its view of the
    // flood is hidden, drawn a slice a frame, slower than the first page's.
    const second = await openWithoutWebgl(browser.context, server.url);
    await showThread(second, "flooding");
    await showThread(second, "quiet");
    await front.evaluate(
      (id) => window.__ipc.invoke("session_write", { threadId: id, data: "go\r" }),
      threads.flooding,
    );

    // The second page is never sent a window more than it drew.
    let behind = 0;
    await until(
      async () => {
        const f = await figures(second);
        behind = Math.max(behind, f.handed - f.drawn);
        return (await figures(front)).drawn >= 2.5 * WINDOW;
      },
      "the first page drawing two and a half windows",
      STEP_MS,
      async () => JSON.stringify([await figures(front), await figures(second)]),
    );
    assert.ok(behind <= WINDOW + BATCH, `the second page held ${behind} units undrawn`);

    // Hidden, it no longer holds the agent: the first page draws the rest.
    await setSeen(second, false);
    const total = LINES * LINE_UNITS;
    await front.waitForFunction(
      ([id, total]) => (window.__tarnwickRender().terminals[id]?.drawnBytes ?? 0) >= total,
      [threads.flooding, total],
      { timeout: STEP_MS },
    );
    const lines = (await figures(front)).lines;
    assert.equal(lines.wrong, 0);
    assert.equal(lines.next, LINES + 1);

    // Seen again, the second page shows where the flood ended.
    await setSeen(second, true);
    await showThread(second, "flooding");
    const last = String(LINES).padStart(9, "0");
    await second.waitForFunction(
      ([id, last]) =>
        [...document.querySelectorAll(`.session-terminal[data-thread-id="${id}"] .xterm-rows > div`)]
          .map((r) => r.textContent.trim())
          .filter((t) => t !== "")
          .at(-1)
          ?.startsWith(`${last} `),
      [threads.flooding, last],
      { timeout: STEP_MS },
    );
    await second.close();
    await front.close();
  });
});
