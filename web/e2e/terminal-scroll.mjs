// What a terminal drawn by xterm.js shows in the page, and the wheel and scroll bar over it: for the
// cases that show a terminal again and check it reaches both ends of its scrollback.
import assert from "node:assert/strict";
import { attachIpc, until as waitFor } from "./harness.mjs";

// A window of the workbench without WebGL, so xterm draws with its DOM renderer. `prepare(page)`
// runs before the page loads (scripts of the test's own).
export async function openWithoutWebgl(context, url, prepare = async () => {}) {
  const page = await context.newPage();
  await prepare(page);
  await page.addInitScript(() => {
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
      return kind === "webgl" || kind === "webgl2" ? null : getContext.call(this, kind, ...rest);
    };
  });
  await page.setViewportSize({ width: 1400, height: 1000 });
  await page.goto(url);
  await attachIpc(page);
  return page;
}

// Opens the Terminal tool window's pane in `page` and waits for its prompt; answers the pane, with
// the rows it shows as text, once it has the keyboard.
export async function openTerminalPane(page, stepMs) {
  // A window the page before it left open is shown already: a click would hide it.
  const button = page.locator("[data-tool-window-button=terminal]");
  if ((await button.getAttribute("aria-pressed")) !== "true") await button.click();
  const pane = page.locator(".terminal-pane").last();
  const screen = () =>
    pane
      .locator(".xterm-rows")
      .innerText()
      .catch(() => "");
  await waitFor(async () => /[$#] *$/.test((await screen()).trimEnd() + " "), "a prompt", stepMs, screen);
  await pane.click();
  return { pane, screen };
}

// The page's reads of its streams wait while held: what the program sends piles up in the browser,
// then in the socket, then in the program's queue for the stream.
export const holdReads = () => {
  const read = ReadableStreamDefaultReader.prototype.read;
  let gate = null;
  let open = null;
  window.__holdStreamReads = () => {
    gate ??= new Promise((resolve) => (open = resolve));
  };
  window.__readStreamsAgain = () => {
    gate = null;
    open?.();
  };
  ReadableStreamDefaultReader.prototype.read = function (...args) {
    return gate ? gate.then(() => read.apply(this, args)) : read.apply(this, args);
  };
  // The event streams the program has answered: one more once the page is following again.
  const fetch = window.fetch;
  window.__eventStreams = 0;
  window.fetch = function (input, ...rest) {
    const answer = fetch.call(this, input, ...rest);
    if (String(input instanceof Request ? input.url : input).includes("/__ipc/events"))
      void answer.then((response) => response.ok && window.__eventStreams++).catch(() => {});
    return answer;
  };
};

// The page held by `holdReads` reads again, and a new event stream of it is answered.
export async function readStreamsAgain(page, stepMs) {
  const streams = await page.evaluate(() => window.__eventStreams);
  await page.evaluate(() => window.__readStreamsAgain());
  await waitFor(
    async () => (await page.evaluate(() => window.__eventStreams)) > streams,
    "the stream opened again",
    stepMs,
  );
}

// `root(key)`: the selector of the terminal's element; `host`: the selector, inside it, of the box its
// rows must fit (none: the element itself). Nothing is shown while it or a parent is hidden.
export function terminalScroll(page, { root, host = null, stepMs }) {
  // Its rows' text, whether each row lies inside the host, how much of the host is left below the
  // last row (less than a row when it is fitted).
  const view = (key) =>
    page.evaluate(
      ([selector, hostSelector]) => {
        const element = document.querySelector(selector);
        if (!element || element.closest("[hidden]")) return null;
        const box = (hostSelector ? element.querySelector(hostSelector) : element).getBoundingClientRect();
        const rows = [...element.querySelectorAll(".xterm-rows > div")];
        if (rows.length === 0) return null;
        const last = rows[rows.length - 1].getBoundingClientRect();
        return {
          text: rows.map((r) => r.textContent.trim()),
          inside: rows.every((r) => r.getBoundingClientRect().bottom <= box.bottom + 0.5),
          left: box.bottom - last.bottom,
          row: last.height,
        };
      },
      [root(key), host],
    );
  const lastLine = (v) => v.text.filter((t) => t !== "").at(-1);
  // What it shows once `done` holds for it.
  const until = async (key, done, what) => {
    const deadline = Date.now() + stepMs;
    let v = await view(key);
    while (!(v && done(v))) {
      assert.ok(Date.now() < deadline, `${what}: ${JSON.stringify(v)}`);
      v = await view(key);
    }
    return v;
  };
  // Turns the mouse's wheel over its screen, `turns` times a round (one turn moves a few lines), until
  // `done` holds.
  const wheelUntil = async (key, deltaY, turns, done, what) => {
    const deadline = Date.now() + stepMs;
    let v = await view(key);
    while (!(v && done(v))) {
      assert.ok(Date.now() < deadline, `${what}: ${JSON.stringify(v)}`);
      const box = await page.locator(`${root(key)} .xterm-screen`).boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      for (let i = 0; i < turns; i++) await page.mouse.wheel(0, deltaY);
      v = await view(key);
    }
    return v;
  };
  // Drags its scroll bar by `dy` (past either end) until `done` holds: a loaded page can take only the
  // first steps of a drag, so one that left the view short of it is dragged again.
  const drag = async (key, dy, done, what) => {
    const deadline = Date.now() + stepMs;
    let v = await view(key);
    while (!(v && done(v))) {
      assert.ok(Date.now() < deadline, `${what}: ${JSON.stringify(v)}`);
      const box = await page.locator(`${root(key)} .scrollbar.vertical .slider`).boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + dy, { steps: 4 });
      await page.mouse.up();
      v = await view(key);
    }
    return v;
  };
  const fitted = (key) => until(key, (v) => v.inside && v.left < v.row, "fitted to its host");
  // Shown at the end of `lines` lines "line N": its rows inside the host, the last line at the bottom
  // and the ones above it in order; the wheel goes up and back to the same rows, the scroll bar to the
  // first line and back.
  const reachesBothEnds = async (key, lines) => {
    const shown = await until(key, (v) => lastLine(v) === `line ${lines}`, "shown at its end");
    assert.ok(shown.inside, JSON.stringify(shown));
    const text = shown.text.filter((t) => t !== "");
    const first = lines - text.length + 1;
    assert.deepEqual(
      text,
      Array.from({ length: text.length }, (_, i) => `line ${first + i}`),
      JSON.stringify(shown),
    );
    assert.ok(text.length >= shown.text.length - 1, JSON.stringify(shown));
    await wheelUntil(key, -60, 1, (v) => lastLine(v) !== `line ${lines}`, "scrolled up");
    const end = await wheelUntil(key, 5000, 10, (v) => lastLine(v) === `line ${lines}`, "scrolled back to the end");
    assert.deepEqual(end.text, shown.text);
    const top = await drag(key, -10_000, (v) => v.text[0] === "line 1", "dragged to the first line");
    assert.deepEqual(top.text.slice(0, 3), ["line 1", "line 2", "line 3"]);
    const again = await drag(key, 10_000, (v) => lastLine(v) === `line ${lines}`, "dragged to the end again");
    assert.deepEqual(again.text, shown.text);
  };
  return { view, fitted, reachesBothEnds };
}
