// A Terminal window's pane drawn with the DOM renderer (the page finds no WebGL here), shown again
// after another tab or with its tool window, while its output kept arriving and the window changed
// size: its rows fill its host and end with the last line written, and its scrollback scrolls to both
// ends.
import assert from "node:assert/strict";
import { chmod, mkdtemp, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { browserForSuite, serverCall, serverForFile } from "./harness.mjs";
import { makeProject } from "./fixtures.mjs";
import { openWithoutWebgl, terminalScroll } from "./terminal-scroll.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 150_000 });
const STEP_MS = 30_000;
const LINES = 4000;

describe("a Terminal window's pane shown again", () => {
  const browser = browserForSuite(server);
  const call = serverCall(server);
  let work;
  let program;

  before(async () => {
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-pane-shown-again-"));
    // The panes' program: writes its lines in batches with a pause between them, so that they keep
    // arriving while the tabs are switched, marks its end with a file named after its tab, then stays.
    program = join(work, "lines");
    await writeFile(
      program,
      `#!/bin/sh
i=1
while [ $i -le ${LINES} ]; do
  echo "line $i"
  if [ $((i % 100)) -eq 0 ]; then sleep 0.1; fi
  i=$((i+1))
done
: > "$0.done.$$"
exec cat >/dev/null
`,
    );
    await chmod(program, 0o755);
    await makeProject(work, { id: "e2e-pane-shown-again", name: "Panes", externals: ["app"] });
    await call("window_open_project", { root: work, newWindow: false });
    await call("editor_settings_set", { threadId: null, scope: "global", key: "terminal.shellPath", value: program });
  });
  after(async () => {
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("fills its host with the last lines and scrolls to both ends of its scrollback", async () => {
    const page = await openWithoutWebgl(browser.context, server.url);
    const tabs = page.getByRole("tablist", { name: "Terminal tabs" });
    // The panes' keys, in the order of their tabs, Local and Local (2).
    const keys = [];
    const show = (key) =>
      tabs.getByRole("tab", { name: ["Local", "Local (2)"][keys.indexOf(key)], exact: true }).click();
    const activeKey = () =>
      page.evaluate(
        () => document.querySelector(".terminal-tab-body:not([hidden]) .terminal-pane")?.dataset.pane ?? null,
      );
    const { fitted, reachesBothEnds } = terminalScroll(page, {
      root: (key) => `.terminal-pane[data-pane="${key}"]`,
      stepMs: STEP_MS,
    });
    // Every program started has written all its lines.
    const ended = async () => {
      const deadline = Date.now() + STEP_MS * 2;
      for (;;) {
        const done = (await readdir(work)).filter((f) => f.startsWith("lines.done."));
        if (done.length >= 2) return;
        assert.ok(Date.now() < deadline, `the programs' ends: ${done}`);
        await new Promise((r) => setTimeout(r, 50));
      }
    };

    // Two tabs, switched back and forth while both programs write, the window made smaller while the
    // first is hidden and larger while the second is.
    await page.locator("[data-tool-window-button=terminal]").click();
    await page.waitForFunction(
      () => !!document.querySelector(".terminal-tab-body:not([hidden]) .terminal-pane"),
      null,
      {
        timeout: STEP_MS,
      },
    );
    keys.push(await activeKey());
    await page.getByRole("button", { name: "New Tab" }).click();
    await page.waitForFunction(() => document.querySelectorAll(".terminal-pane").length >= 2, null, {
      timeout: STEP_MS,
    });
    await page.waitForFunction(
      (first) => {
        const key = document.querySelector(".terminal-tab-body:not([hidden]) .terminal-pane")?.dataset.pane;
        return !!key && key !== first;
      },
      keys[0],
      { timeout: STEP_MS },
    );
    keys.push(await activeKey());
    await fitted(keys[1]);
    await show(keys[0]);
    await fitted(keys[0]);
    await show(keys[1]);
    await page.setViewportSize({ width: 1200, height: 760 });
    await fitted(keys[1]);
    await show(keys[0]);
    await fitted(keys[0]);
    await show(keys[1]);
    await page.setViewportSize({ width: 1300, height: 900 });
    await fitted(keys[1]);
    await show(keys[0]);
    await page.setViewportSize({ width: 1200, height: 700 });
    await fitted(keys[0]);
    // The whole tool window hidden while the window changes size again, then shown again.
    const button = page.locator("[data-tool-window-button=terminal]");
    await button.click();
    await page.waitForFunction(
      (key) => !document.querySelector(`.terminal-pane[data-pane="${key}"]`)?.offsetHeight,
      keys[0],
      {
        timeout: STEP_MS,
      },
    );
    await page.setViewportSize({ width: 1250, height: 820 });
    await button.click();
    await ended();

    for (const key of [keys[1], keys[0]]) {
      await show(key);
      await fitted(key);
      // Drawn once xterm sees it again.
      await reachesBothEnds(key, LINES);
    }
    await page.close();
  });
});
