// A thread's terminal drawn with the DOM renderer (the page finds no WebGL here), shown again after
// another thread while output kept arriving and the window changed size: its rows fill its host and
// end with the last line written, and its scrollback scrolls to both ends.
import assert from "node:assert/strict";
import { chmod, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { attachIpc, browserForSuite, serverCall, serverForFile } from "./harness.mjs";
import { makeProject } from "./fixtures.mjs";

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
    const page = await browser.context.newPage();
    // No WebGL, so the terminals draw with the DOM renderer.
    await page.addInitScript(() => {
      const getContext = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        return kind === "webgl" || kind === "webgl2" ? null : getContext.call(this, kind, ...rest);
      };
    });
    await page.setViewportSize({ width: 1400, height: 1000 });
    await page.goto(server.url);
    await attachIpc(page);
    const rail = page.getByRole("complementary", { name: "Threads" });
    const show = (id) => rail.getByRole("row", { name: id === ids[0] ? "first" : "second" }).click();
    // What a terminal shows: its rows' text, whether each row lies inside its host, how much of the
    // host is left below the last row (less than a row when it is fitted), and its renderer.
    const view = (id) =>
      page.evaluate((id) => {
        const terminal = document.querySelector(`.session-terminal[data-thread-id="${id}"]`);
        if (!terminal || terminal.hidden) return null;
        const host = terminal.querySelector(".session-terminal-host").getBoundingClientRect();
        const rows = [...terminal.querySelectorAll(".xterm-rows > div")];
        if (rows.length === 0) return null;
        const last = rows[rows.length - 1].getBoundingClientRect();
        return {
          text: rows.map((r) => r.textContent.trim()),
          inside: rows.every((r) => r.getBoundingClientRect().bottom <= host.bottom + 0.5),
          left: host.bottom - last.bottom,
          row: last.height,
          renderer: window.__tarnwickRender?.().terminals?.[id]?.renderer ?? null,
        };
      }, id);
    const lastLine = (v) => v.text.filter((t) => t !== "").at(-1);
    // Turns the mouse's wheel over the terminal's screen, `turns` times a round (one turn moves a few
    // lines), until `done` holds for what the terminal shows.
    const wheelUntil = async (id, deltaY, turns, done, what) => {
      const deadline = Date.now() + STEP_MS;
      let v = await view(id);
      while (!(v && done(v))) {
        assert.ok(Date.now() < deadline, `${what}: ${JSON.stringify(v)}`);
        const box = await page.locator(`.session-terminal[data-thread-id="${id}"] .xterm-screen`).boundingBox();
        await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        for (let i = 0; i < turns; i++) await page.mouse.wheel(0, deltaY);
        v = await view(id);
      }
      return v;
    };
    // What the terminal shows once `done` holds for it.
    const until = async (id, done, what) => {
      const deadline = Date.now() + STEP_MS;
      let v = await view(id);
      while (!(v && done(v))) {
        assert.ok(Date.now() < deadline, `${what}: ${JSON.stringify(v)}`);
        v = await view(id);
      }
      return v;
    };
    // Drags the terminal's scroll bar by `dy` (past either end), until `done` holds for what it shows.
    const drag = async (id, dy, done, what) => {
      const slider = page.locator(`.session-terminal[data-thread-id="${id}"] .scrollbar.vertical .slider`);
      const box = await slider.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + dy, { steps: 4 });
      await page.mouse.up();
      return until(id, done, what);
    };
    const fitted = async (id) => {
      await page.waitForFunction(
        (id) => {
          const terminal = document.querySelector(`.session-terminal[data-thread-id="${id}"]`);
          if (!terminal || terminal.hidden) return false;
          const host = terminal.querySelector(".session-terminal-host").getBoundingClientRect();
          const rows = [...terminal.querySelectorAll(".xterm-rows > div")];
          if (rows.length === 0) return false;
          const last = rows[rows.length - 1].getBoundingClientRect();
          return last.bottom <= host.bottom + 0.5 && host.bottom - last.bottom < last.height;
        },
        id,
        { timeout: STEP_MS },
      );
      return view(id);
    };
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
      // Drawn once xterm sees it again: the rows end with the last line.
      const shown = await until(id, (v) => lastLine(v) === `line ${LINES}`, "shown at its end");
      assert.equal(shown.renderer, "dom");
      assert.ok(shown.inside, JSON.stringify(shown));
      // The rows end with the last line, the ones above it in order.
      const lines = shown.text.filter((t) => t !== "");
      const first = LINES - lines.length + 1;
      assert.deepEqual(
        lines,
        Array.from({ length: lines.length }, (_, i) => `line ${first + i}`),
        JSON.stringify(shown),
      );
      assert.ok(lines.length >= shown.text.length - 1, JSON.stringify(shown));
      // A little up, then back down to the end by the wheel.
      await wheelUntil(id, -60, 1, (v) => lastLine(v) !== `line ${LINES}`, "scrolled up");
      const end = await wheelUntil(id, 5000, 10, (v) => lastLine(v) === `line ${LINES}`, "scrolled back to the end");
      assert.deepEqual(end.text, shown.text);
      // Its scroll bar dragged up to its first line, and down to its end again.
      const top = await drag(id, -10_000, (v) => v.text[0] === "line 1", "dragged to the first line");
      assert.deepEqual(top.text.slice(0, 3), ["line 1", "line 2", "line 3"]);
      const again = await drag(id, 10_000, (v) => lastLine(v) === `line ${LINES}`, "dragged to the end again");
      assert.deepEqual(again.text, shown.text);
    }
    await page.close();
  });
});
