// Windows the program opens under --serve: a page that connects with an expected label is that
// window; closing it from the back end ends its event stream.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { browserForSuite, openWindow, serverForFile } from "./harness.mjs";

const TEST_TIMEOUT_MS = 60_000;
const FILE_TIMEOUT_MS = 10 * 60_000;

const { server, it } = await serverForFile({ testTimeoutMs: TEST_TIMEOUT_MS, fileTimeoutMs: FILE_TIMEOUT_MS });

describe("windows under tarnwick --serve", { timeout: FILE_TIMEOUT_MS }, () => {
  const browser = browserForSuite(server, { timeoutMs: TEST_TIMEOUT_MS });
  let work;
  before(async () => {
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-windows-"));
  });
  after(async () => {
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("window_new opens project-1, whose page gets windows_changed, and window_close ends its stream", async () => {
    const { page: main } = await openWindow(browser.context, server.url);
    assert.deepEqual(await main.evaluate(() => window.__ipc.invoke("window_context")), {
      label: "main",
      projectId: null,
      windows: 1,
    });

    // main shows a project, so window_new opens a window of its own.
    const root = join(work, "alpha");
    await mkdir(join(root, ".tarnwick"), { recursive: true });
    await writeFile(join(root, ".tarnwick", "project.json"), JSON.stringify({ id: "e2e-alpha", name: "Alpha" }));
    const opened = await main.evaluate(
      (r) => window.__ipc.invoke("window_open_project", { root: r, newWindow: false }),
      root,
    );
    assert.equal(opened.outcome, "current");
    assert.equal(opened.project.id, "e2e-alpha");

    assert.equal(await main.evaluate(() => window.__ipc.invoke("window_new")), null);
    assert.deepEqual(await main.evaluate(() => window.__ipc.invoke("window_context")), {
      label: "main",
      projectId: "e2e-alpha",
      windows: 2,
    });

    // The page that connects as project-1 is that window.
    const { page: second } = await openWindow(browser.context, `${server.url}&label=project-1&window=opened`);
    assert.deepEqual(await second.evaluate(() => window.__ipc.invoke("window_context")), {
      label: "project-1",
      projectId: null,
      windows: 2,
    });
    await second.evaluate(
      () =>
        new Promise((live) => {
          window.__changes = 0;
          window.__ipc.listen("windows_changed", () => (window.__changes += 1)).then(live);
        }),
    );

    // Another project in a new window from main: every window hears of it, project-1 included.
    const other = join(work, "beta");
    await mkdir(join(other, ".tarnwick"), { recursive: true });
    await writeFile(join(other, ".tarnwick", "project.json"), JSON.stringify({ id: "e2e-beta", name: "Beta" }));
    const beta = await main.evaluate(
      (r) => window.__ipc.invoke("window_open_project", { root: r, newWindow: true }),
      other,
    );
    assert.equal(beta.outcome, "opened");
    await second.waitForFunction(() => window.__changes > 0);

    // A stream of project-1's own, read to its end; the window is closed once the stream's first
    // frame came, so the close cannot pass the stream's connection.
    await second.evaluate(
      () =>
        new Promise((connected) => {
          window.__streamEnded = (async () => {
            const token = sessionStorage.getItem("tarnwick.token");
            const response = await fetch("/__ipc/events?label=project-1", { headers: { "X-Tarnwick-Token": token } });
            const reader = response.body.getReader();
            for (;;) {
              const { done } = await reader.read();
              connected();
              if (done) return true;
            }
          })();
        }),
    );
    assert.equal(await second.evaluate(() => window.__ipc.invoke("window_close", { confirmLive: false })), null);
    assert.equal(await second.evaluate(() => window.__streamEnded), true);
    assert.deepEqual(await main.evaluate(() => window.__ipc.invoke("window_context")), {
      label: "main",
      projectId: "e2e-alpha",
      windows: 2,
    });
  });
});
