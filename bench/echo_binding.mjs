// A typed key's echo told by the page through a CDP binding (Runtime.addBinding): the typist waits
// for each echo without running a script in the page for each key. Such a script is the benchmark's
// own work on the page's main thread, and a reference page typed into without it would be charged
// less for the same keys. Both typists of the echo benchmark use it: the workbench's and the bare
// page's.
//
// In the page, `watchEcho(target, rows, name)` (ECHO_WATCH, a script to evaluate once) arms at each
// `x` key pressed on `target` and calls the binding with the milliseconds from the key's event to
// the first change of `rows` that shows one more `x`.
export const ECHO_WATCH = `window.watchEcho = (target, rows, name) => {
  const xs = () => (rows.textContent.match(/x/g) ?? []).length;
  let armed = null;
  target.addEventListener("keydown", (e) => {
    if (e.key === "x") armed = { at: e.timeStamp, seen: xs() };
  }, true);
  new MutationObserver(() => {
    if (!armed || xs() <= armed.seen) return;
    const took = performance.now() - armed.at;
    armed = null;
    window[name](String(took));
  }).observe(rows, { childList: true, subtree: true, characterData: true });
  return { typed: xs };
};`;

// The binding `name` on `page`: `next()` answers the next echo's milliseconds told after it was
// asked, so a key is asked for before it is pressed.
export async function echoBinding(page, name = "__echoed") {
  const cdp = await page.context().newCDPSession(page);
  let waiting = null;
  cdp.on("Runtime.bindingCalled", (e) => {
    if (e.name !== name || !waiting) return;
    const done = waiting;
    waiting = null;
    done(Number(e.payload));
  });
  await cdp.send("Runtime.addBinding", { name });
  return { next: () => new Promise((done) => (waiting = done)) };
}

// Types `keys` keys of `x` into the focused element of `page`, one every `paceMs` at most and each
// after the last one's echo (`echoed`, an echoBinding), and answers each echo's milliseconds. A line
// never grows past the terminal's width: before every 50th key `kill()` empties it.
export async function typeEchoed(page, echoed, { keys, paceMs = 0, kill }) {
  const times = [];
  const began = Date.now();
  for (let i = 0; i < keys; i++) {
    const wait = began + i * paceMs - Date.now();
    if (wait > 0) await page.waitForTimeout(wait);
    if (i % 50 === 49) await kill();
    const echo = echoed.next();
    await page.keyboard.press("x");
    times.push(await echo);
  }
  return times;
}
