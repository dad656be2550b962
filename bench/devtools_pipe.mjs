// Headless Chromium driven over its DevTools pipe with nothing but the domains a load's moments need
// (Page for a script run before the page's own, Runtime for its console). Playwright enables the
// Network domain on every page, and with it the page's thread captures a stack trace for every
// request the page makes (3-4 ms a request on a cold bundle): a cost only pages that make requests pay,
// and no user's.
import { spawn } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { BROWSER_ARGS, chromiumPath } from "../web/e2e/browsers.mjs";

export async function startBareChromium(args = []) {
  const profile = await mkdtemp(join(tmpdir(), "tarnwick-bench-chromium-"));
  // fd 3 carries the commands in, fd 4 the answers and events out, each message ended by a NUL.
  const child = spawn(
    chromiumPath(),
    [
      "--headless",
      "--remote-debugging-pipe",
      `--user-data-dir=${profile}`,
      ...BROWSER_ARGS,
      ...args,
      "about:blank",
    ],
    { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] },
  );
  const input = child.stdio[3];
  const output = child.stdio[4];
  let id = 0;
  const waiting = new Map();
  const listeners = new Set();
  let buffered = "";
  output.setEncoding("utf8");
  output.on("data", (chunk) => {
    buffered += chunk;
    for (
      let end = buffered.indexOf("\0");
      end >= 0;
      end = buffered.indexOf("\0")
    ) {
      const message = JSON.parse(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
      const answer =
        message.id !== undefined ? waiting.get(message.id) : undefined;
      if (answer) {
        waiting.delete(message.id);
        if (message.error)
          answer.fail(
            new Error(`${answer.method}: ${JSON.stringify(message.error)}`),
          );
        else answer.done(message.result);
      } else for (const listener of listeners) listener(message);
    }
  });
  const exited = new Promise((done) => child.once("exit", done));
  const send = (method, params = {}, sessionId) =>
    new Promise((done, fail) => {
      const n = ++id;
      waiting.set(n, { done, fail, method });
      input.write(
        `${JSON.stringify({ id: n, method, params, ...(sessionId ? { sessionId } : {}) })}\0`,
      );
    });

  // Loads `url` in a fresh context (nothing cached, nothing stored) with each of `scripts` (functions
  // of no arguments, run in the page) run before the page's own; answers the values the page said on its console as "tarnwick-bench: NAME VALUE",
  // once it has said each of `names`. A probe's `before(send, sessionId, on)` runs just before the
  // navigation (`on(listener)` hears the page's events
  // and answers its own removal), and its `after()` before the context goes.
  const load = async (url, scripts, names, timeoutMs = 30_000, probe = {}) => {
    const { browserContextId } = await send("Target.createBrowserContext");
    try {
      const { targetId } = await send("Target.createTarget", {
        url: "about:blank",
        browserContextId,
      });
      const { sessionId } = await send("Target.attachToTarget", {
        targetId,
        flatten: true,
      });
      await send("Page.enable", {}, sessionId);
      await send(
        "Page.addScriptToEvaluateOnNewDocument",
        { source: scripts.map((f) => `(${f})();`).join("\n") },
        sessionId,
      );
      await send("Runtime.enable", {}, sessionId);
      const said = {};
      let listener;
      const all = new Promise((done, fail) => {
        const timer = setTimeout(
          () => fail(new Error(`${url} did not say ${names.join(", ")}`)),
          timeoutMs,
        );
        listener = (m) => {
          if (
            m.sessionId !== sessionId ||
            m.method !== "Runtime.consoleAPICalled"
          )
            return;
          const words = String(m.params.args[0]?.value ?? "").split(" ");
          if (words[0] !== "tarnwick-bench:") return;
          said[words[1]] = Number(words[2]);
          if (names.every((n) => n in said)) {
            clearTimeout(timer);
            done(said);
          }
        };
        listeners.add(listener);
      });
      await probe.before?.(send, sessionId, (l) => {
        listeners.add(l);
        return () => listeners.delete(l);
      });
      await send("Page.navigate", { url }, sessionId);
      try {
        const values = await all;
        await probe.after?.();
        return values;
      } finally {
        listeners.delete(listener);
      }
    } finally {
      await send("Target.disposeBrowserContext", { browserContextId });
    }
  };

  const stop = async () => {
    // A browser already gone has nothing to close.
    await send("Browser.close").catch(() => {});
    const timer = setTimeout(() => child.kill("SIGKILL"), 5_000);
    await exited;
    clearTimeout(timer);
    await rm(profile, { recursive: true, force: true });
  };
  return { load, stop };
}
