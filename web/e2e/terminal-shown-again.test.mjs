// A thread's terminal drawn with the DOM renderer (the page finds no WebGL here), shown again after
// another thread while output kept arriving and the window changed size: its rows fill its host and
// end with the last line written, and its scrollback scrolls to both ends.
import assert from "node:assert/strict";
import { chmod, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { browserForSuite, serverCall, serverForFile } from "./harness.mjs";
import { makeProject } from "./fixtures.mjs";
import { openWithoutWebgl, terminalScroll } from "./terminal-scroll.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 150_000 });
const STEP_MS = 30_000;
const LINES = 4000;

// Writes its lines in batches with a pause between them, so that they keep arriving while the
// threads are switched, then stays.
const AGENT = `#!/bin/sh
i=1
while [ $i -le ${LINES} ]; do
  echo "line $i"
  if [ $((i % 250)) -eq 0 ]; then sleep 0.05; fi
  i=$((i+1))
done
exec cat >/dev/null
`;
// Every byte the agent writes: "line N" and CR LF.
const TOTAL = Array.from({ length: LINES }, (_, i) => `line ${i + 1}\r\n`.length).reduce((a, b) => a + b, 0);

describe("a thread's terminal shown again", () => {
  const browser = browserForSuite(server);
  const call = serverCall(server);
  let work;
  const ids = [];

  before(async () => {
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-shown-again-"));
    const agent = join(work, "agent-lines");
    await writeFile(agent, AGENT);
    await chmod(agent, 0o755);
    await mkdir(join(server.quorrel, "agents"), { recursive: true });
    await writeFile(
      join(server.quorrel, "agents", "lines.json"),
      JSON.stringify({ id: "lines", name: "Lines", command: agent, resume: { kind: "none" } }),
    );
    const [repo] = await makeProject(work, { id: "e2e-shown-again", name: "Shown", externals: ["app"] });
    await call("window_open_project", { root: work, newWindow: false });
    for (const name of ["first", "second"]) {
      const thread = await call("thread_create", {
        name,
        description: "",
        agentProfileId: "lines",
        repos: [{ repo, role: "governance" }],
        branch: null,
        projectId: "e2e-shown-again",
      });
      ids.push(thread.id);
    }
  });
  after(async () => {
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("fills its host with the last lines and scrolls to both ends of its scrollback", async () => {
    const page = await openWithoutWebgl(browser.context, server.url);
    const rail = page.getByRole("complementary", { name: "Threads" });
    const show = (id) => rail.getByRole("row", { name: id === ids[0] ? "first" : "second" }).click();
    const { fitted, reachesBothEnds } = terminalScroll(page, {
      root: (id) => `.session-terminal[data-thread-id="${id}"]`,
      host: ".session-terminal-host",
      stepMs: STEP_MS,
    });
    const arrived = (id) =>
      page.waitForFunction(
        ([id, total]) => {
          const t = window.__tarnwickRender?.().terminals?.[id];
          return t && t.totalBytes === total && t.drawnBytes === total;
        },
        [id, TOTAL],
        { timeout: STEP_MS * 2 },
      );

    // Switched back and forth while both agents write, the window made smaller while the first is
    // hidden and larger while the second is.
    await page.waitForFunction(() => document.querySelectorAll(".session-terminal").length >= 2, null, {
      timeout: STEP_MS,
    });
    await show(ids[0]);
    await fitted(ids[0]);
    await show(ids[1]);
    await fitted(ids[1]);
    await page.setViewportSize({ width: 1200, height: 760 });
    await show(ids[0]);
    await fitted(ids[0]);
    await show(ids[1]);
    await page.setViewportSize({ width: 1300, height: 900 });
    await fitted(ids[1]);
    await show(ids[0]);
    await page.setViewportSize({ width: 1200, height: 700 });
    await arrived(ids[0]);
    await arrived(ids[1]);

    for (const id of [ids[1], ids[0]]) {
      await show(id);
      await fitted(id);
      // Drawn once xterm sees it again, by the DOM renderer.
      await reachesBothEnds(id, LINES);
      assert.equal(
        await page.evaluate((id) => window.__tarnwickRender?.().terminals?.[id]?.renderer ?? null, id),
        "dom",
      );
    }
    await page.close();
  });
});
