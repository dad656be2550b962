// A plain terminal from the page: opened with term_spawn through the page's command layer, typed into
// with term_write, its output read from the onOutput channel, its end seen as term_exited.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { browserForSuite, openWindow, serverForFile } from "./harness.mjs";

// Every wait is bounded, and so is each test: a broken event stream fails the test, never hangs it.
const { server, it } = await serverForFile({ testTimeoutMs: 45_000 });
const STEP_MS = 10_000;

function within(promise, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: nothing within ${STEP_MS} ms`)), STEP_MS);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

const waitIn = (page, fn, arg, what) =>
  page.waitForFunction(fn, arg, { timeout: STEP_MS }).catch((e) => {
    throw new Error(`${what}: ${e.message.split("\n")[0]}`);
  });

// Starts recording what reaches this window: term_exited events and the channel's text.
const recordTerminalEvents = (page) =>
  within(
    page.evaluate(async () => {
      window.__exits = [];
      window.__out = "";
      await window.__ipc.listen("term_exited", (r) => window.__exits.push(r.payload));
    }),
    "listening for term_exited",
  );

describe("plain terminals in a browser", () => {
  const browser = browserForSuite(server);

  it("a shell answers what is typed, and its exit reaches the opening window only", async () => {
    const main = await openWindow(browser.context, server.url);
    const other = await openWindow(browser.context, `${server.url}&label=project-7`);
    try {
      await recordTerminalEvents(main.page);
      await recordTerminalEvents(other.page);

      const info = await within(
        main.page.evaluate(() => {
          const ipc = window.__ipc;
          const onOutput = new ipc.Channel((text) => (window.__out += text));
          const options = { cwd: "", shell: "/bin/sh", args: [], env: { PS1: "ready> " }, cols: 80, rows: 24 };
          return ipc.invoke("term_spawn", { options, onOutput });
        }),
        "term_spawn",
      );
      assert.deepEqual(Object.keys(info), ["id", "title", "pid"]);
      assert.equal(info.title, "sh");
      assert.ok(Number.isInteger(info.id) && info.id > 0);
      assert.ok(Number.isInteger(info.pid));
      await waitIn(main.page, () => window.__out.includes("ready> "), null, "the prompt on onOutput");

      const write = (data) =>
        within(
          main.page.evaluate(([id, data]) => window.__ipc.invoke("term_write", { id, data }), [info.id, data]),
          `term_write ${JSON.stringify(data)}`,
        );
      assert.equal(await write("echo hi\r"), null);
      // The terminal echoes the typed line, then the shell's answer follows on a line of its own.
      await waitIn(main.page, () => window.__out.split("hi\r\n").length >= 3, null, "`hi` answered on onOutput");

      await write("exit 3\r");
      await waitIn(main.page, () => window.__exits.length === 1, null, "term_exited in the opening window");
      assert.deepEqual(await main.page.evaluate(() => window.__exits), [{ terminal: info.id, code: 3 }]);

      // The terminal is gone; the other window heard nothing of it.
      const late = await within(
        main.page.evaluate((id) => window.__ipc.invoke("term_write", { id, data: "x" }).catch((e) => e), info.id),
        "term_write after the exit",
      );
      assert.equal(late.kind, "termNotFound");
      assert.equal(late.message, "no such terminal");
      assert.deepEqual(await other.page.evaluate(() => window.__exits), []);
      assert.equal(await other.page.evaluate(() => window.__out), "");
    } finally {
      await main.page.close();
      await other.page.close();
    }
  });
});
