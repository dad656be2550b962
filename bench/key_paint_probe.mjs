// What the page benchmarks that type share: the key-to-paint probe, the browser's frame switches and
// a quantile.

// Chromium draws a frame only on its 60 Hz tick, so a key that is handled at once still waits up to
// 16.7 ms for the next one: measured to that tick, even an empty page's p95 sits near 16 ms and the
// figure says more about where the key fell between ticks than about the page. `--on-demand` on a
// benchmark's command line starts a frame as soon as the page asks for one, so the time to the end
// of its work is what the page costs. It is not the default: while anything animates (a caret's
// blink) Chromium then draws frames back to back, and on a busy machine with few cores the keys
// queue behind them (a bare CodeMirror page's p50 went from 15 ms to 485 ms on three loaded cores).
export const FRAME_ARGS = process.argv.includes("--on-demand")
  ? ["--disable-gpu-vsync", "--disable-frame-rate-limit"]
  : [];

export const FRAME_MODE = FRAME_ARGS.length
  ? "frames on demand"
  : "60 Hz frames";

// The command line without its switches, for the benchmarks' positional arguments.
export const benchArgs = () =>
  process.argv.slice(2).filter((a) => !a.startsWith("--"));

// Installed in the page: for each keydown, the time from the event to the end of the work of the first
// frame drawn after `selector` changed (the task right after that frame), pushed to `window.__paints`.
// The frame callback is asked for at the keydown, before the page's own, so that the task after the
// frame comes before the work the page leaves for after it. Installed again, it first takes away the
// earlier one (whose element may be gone, which would leave its keys waiting for a change forever).
// The task after the frame is a message posted from the frame's callback ("posted", the default), or
// with `[selector, "first"]` a task of the highest priority a page can post (`scheduler.postTask`'s
// "user-blocking"): a posted message waits behind the page's other tasks of its kind, which on a page
// that talks to its back end while keys come (answers, its event stream) are many, and then times
// that queue rather than the frame. `[selector, "both"]` times each key both ways, the first way to
// `__paints` and the posted to `__paintsPosted`.
export const PROBE = (arg) => {
  const [selector, frameEnd] = typeof arg === "string" ? [arg, "posted"] : arg;
  window.__probeOff?.();
  window.__paints = [];
  window.__paintsPosted = [];
  let pending = null;
  const post = (end, then) => {
    if (end === "first" && globalThis.scheduler?.postTask) {
      scheduler.postTask(then, { priority: "user-blocking" });
      return;
    }
    const channel = new MessageChannel();
    channel.port1.onmessage = () => then();
    channel.port2.postMessage(null);
  };
  const afterFrame = (end, then) =>
    requestAnimationFrame(() => post(end, then));
  const ends =
    frameEnd === "both"
      ? [
          ["first", "__paints"],
          ["posted", "__paintsPosted"],
        ]
      : [[frameEnd, "__paints"]];
  const onKey = (e) => {
    const key = { start: e.timeStamp, changed: false };
    pending = key;
    for (const [end, into] of ends) {
      const done = () => {
        if (key.changed) window[into].push(performance.now() - key.start);
        else if (pending === key) afterFrame(end, done);
      };
      afterFrame(end, done);
    }
  };
  document.addEventListener("keydown", onKey, true);
  const observer = new MutationObserver(() => {
    if (pending === null) return;
    pending.changed = true;
    pending = null;
  });
  observer.observe(document.querySelector(selector), {
    childList: true,
    subtree: true,
    characterData: true,
  });
  window.__probeOff = () => {
    document.removeEventListener("keydown", onKey, true);
    observer.disconnect();
    // A key still waiting for its change stops waiting, uncounted.
    pending = null;
  };
};

// The page's main-thread CPU time so far, in ms (Chromium's own counter, which counts from the
// session's start: one session a page): on a loaded machine it says what the page cost when the
// latencies say mostly how long it waited for a core.
const sessions = new WeakMap();
export async function mainThreadMs(page) {
  let cdp = sessions.get(page);
  if (!cdp) {
    cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");
    sessions.set(page, cdp);
  }
  const { metrics } = await cdp.send("Performance.getMetrics");
  return metrics.find((m) => m.name === "ThreadTime").value * 1000;
}

export const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(q * (sorted.length - 1))];
};
