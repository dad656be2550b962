// Typing into a 5,000-line C file with clangd on, in the workbench page and in a stock CodeMirror 6
// page (the bare page: basicSetup, the C++ language, a linter over the whole document and word
// completion), its editor the workbench editor's size and font, in the same headless Chromium: key to paint (the key event's time to the end of the first frame that
// shows the key, see key_paint_probe.mjs), p50/p95, and the page's main-thread time a key, with the
// ratios of both to the bare page; for the workbench also its requests to the back end a key (the
// browser's resource timing).
//
// Playwright watches every page it drives: it keeps the Network domain on (each request the page
// sends is reported to it, its body and its answer's headers) and the workbench's folder picker is a
// route, so each request also stops in Playwright on its way out. The bare page sends no requests and
// never pays for that; the workbench sends one or two a key. So the browser is started here, with a
// DevTools pipe of the benchmark's own beside the port Playwright connects over: Playwright opens the
// project, the file and the bare page, types into both once (the figures "under Playwright"), then
// disconnects. Once no debugger is attached to either page (checked, and printed), both are typed into
// over the pipe alone, with nothing but Performance on: the figures the target reads. Every pass types
// the same keys on the same empty line, after the workbench has settled, and takes them away again.
//
// The bare page has CodeMirror's stock extensions, not the workbench editor's own. So each round over
// the pipe also types into the workbench's own editor alone: the same view, with its extensions, its
// document session, language server and back end, in the same tab, moved out of the page into a box
// of the same size after the body, the body (the React root and what its portals draw) hidden
// (display:none), then put back. Each move is checked (focus, caret, scroll position, size, the
// window showing the editor at the caret, and the view back in the editor area after it), and
// before each pass in that tab the editor must type, complete and send its edits, or the run fails. Printed beside it, for fairness: the tab's main-thread time at rest (no keys, as long as a
// pass) in both states, the commands a key sends in both (counted from the page's fetch over a few
// keys), the editor's transactions and view updates a key in both and in the bare page (the same
// keys, counted at the view), the listeners for a key's events left between the editor and the window, the page's size,
// and what of the editor's computed style the move changed. The ratios to both references are
// printed with the target's lines.
//
// Then a table of what each part of the workbench's editor costs a key: the page is opened with
// `?editorOff=` (a switch the page honours only from a program run with --e2e-hooks), and each part
// it names is switched off alone in the workbench's tab and typed into (--table-keys=N keys, as
// many as a round's by default; --table-rounds=N rounds over them, 2), passes with everything on
// between every three, each part read against the two around its three; the page around the
// editor is the rounds' workbench against its editor alone. --no-table leaves it out. Last turn's
// figures are printed beside today's.
//
// With --profile[=N], one more round over the plain connection samples the three with the CPU profiler
// and lists the N functions (40) of each that take the most time a key, by their own (self) time and
// with what they call, each beside the others' figures for the same function (the workbench and its
// editor alone share their script; the bare page's is built apart, so its names do not match theirs);
// --save=PREFIX writes the profiles to PREFIX-workbench.cpuprofile, PREFIX-alone.cpuprofile and
// PREFIX-bare.cpuprofile, and the bare page's source map to PREFIX-bare.js.map (profile_modules.mjs
// reads them by source module); --profile-passes=N samples N passes a page and reads them as one.
//
// With --heap[=N], one more round over the plain connection samples what the three allocate (the heap
// profiler, every 512 bytes, what the collector took back included) and lists the N functions (30)
// of each that allocate the most bytes a key, each beside the others' figures (--save=PREFIX writes
// the profiles to PREFIX-workbench.heapprofile, PREFIX-alone.heapprofile and PREFIX-bare.heapprofile).
//
// With --trace, one more round over the plain connection traces the three (DevTools' timeline
// categories) and prints a table of the browser's own work a key in each: style recalculation (and
// the elements it styled), layout (its objects, and how many layouts script forced), pre-paint,
// paint, layerization, commit, hit tests, intersections and garbage collection; then what
// invalidated style, layout and paint in each, by reason and node (--save=PREFIX writes the traces
// to PREFIX-workbench.trace.json, PREFIX-editor-alone.trace.json and PREFIX-stock-page.trace.json).
// --trace-more=a,b adds categories to those (Blink's own, `blink`, names the work inside the key
// events' own time: the text's insertion, the selection's update and what they lay out).
// bench/trace_own_events.mjs reads the saved traces of one or more rounds event name by event name.
//
// With --snapshot, both tabs' live heaps are read once they are set up (two full collections, then a
// heap snapshot each, see heap_snapshot.mjs), and nothing is typed over the pipe; --save=PREFIX writes
// them to PREFIX-workbench.heapsnapshot and PREFIX-stock-page.heapsnapshot; --snapshot-after=S
// reads them S seconds after the set-up instead of at once.
//
// With --layers, one more pass each lists the composited layers of the three after its last key (the
// compositor's layer tree): their count, and each layer's element, size and why it was composited.
//
// With --rest-trace[=S], once the tabs are set up, each of the three is traced for S seconds (10) at
// rest and then over one typing pass, and nothing else is typed: what runs in each, task by task, by
// where Chromium posted it and by origin (rest_tasks.mjs; the page's functions read through the maps
// of --maps=DIR, a build of the front end with hidden maps), per second at rest beside per second
// while keys go in; and the React components each workbench state renders at rest, counted over S
// seconds more by a hook React reports its commits to (installed before the page loads, only with
// this option). --rest-profile with it samples S seconds at rest more in each with the CPU profiler
// (--save=PREFIX writes PREFIX-<page>-rest.cpuprofile, for profile_modules.mjs, and the rest traces).
//
//   node bench/editor_typing_bench.mjs [keys] [--rounds=N] [--table-keys=N] [--table-rounds=N | --no-table] [--on-demand] [--words]
//     [--profile[=N] [--profile-passes=N] [--save=PREFIX]] [--heap[=N]] [--trace [--trace-more=a,b]] [--layers] [--listed] [--snapshot [--snapshot-after=S]]
//     [--rest-trace[=S] [--maps=DIR] [--rest-profile]]
//   (from the repository, after scripts/build; TARNWICK_BIN picks another tarnwick)
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startServer, until } from "../web/e2e/harness.mjs";
import { BROWSER_ARGS, chromium, chromiumPath } from "../web/e2e/browsers.mjs";
import { editorWindowIn } from "../web/e2e/editor-fixture.mjs";
import {
  compareHeaps,
  compareProfiles,
  heapBytes,
  profileTimes,
} from "./cpu_profile.mjs";
import { printPhases, TRACE_CATEGORIES, tracePhases } from "./trace_phases.mjs";
import { printRest, REST_CATEGORIES, restTasks } from "./rest_tasks.mjs";
import { sourcePlaces } from "./source_places.mjs";
import { pageLayers, printLayers } from "./layer_tree.mjs";
import { summarize, takeSnapshot } from "./heap_snapshot.mjs";
import {
  bareSourceMap,
  cDoc,
  openBareToType,
  openBigCToType,
} from "./editor_bare_page.mjs";
import {
  benchArgs,
  FRAME_ARGS,
  FRAME_MODE,
  mainThreadMs,
  PROBE,
  quantile,
} from "./key_paint_probe.mjs";

const keys = Number(benchArgs()[0] ?? 300);
// With --listed the passes over the pipe type with the completion list open at every key: "f" typed
// before the pass and its list awaited, then "unction_" and eight Backspaces over and over (each key
// one of the pass's), the list closed with Escape after the last.
const withList = process.argv.includes("--listed");
const LISTED_KEYS = [..."unction_", ...Array(8).fill("Backspace")];
// With --words the passes type words as a person does, the file's and others, a space after each,
// so that word completion is asked at every word's start (BENCH_C_LINES=N sets the file's length);
// a second stock page, whose completion is asked at the keystroke as the workbench's is, is typed
// into too and is the target's reference (the stock page waits for 100 ms without a key, which keys
// typed this fast never leave it), and each page's lists opened are counted.
const withWords = process.argv.includes("--words");
const WORD_KEYS = [
  ..."static int counter return function_12 value if x printf total function_ ",
];
const keyAt = (i) =>
  withList
    ? LISTED_KEYS[i % LISTED_KEYS.length]
    : withWords
      ? WORD_KEYS[i % WORD_KEYS.length]
      : "k";
// The words a pass of `typed` keys starts: a letter after anything else, the words' first letters.
const wordsIn = (typed) => {
  let words = 0;
  for (let i = 0; i < typed; i++)
    if (/\w/.test(keyAt(i)) && (i === 0 || !/\w/.test(keyAt(i - 1)))) words++;
  return words;
};
const rounds = Number(
  process.argv.find((a) => a.startsWith("--rounds="))?.slice(9) ?? 3,
);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const restTracing = process.argv.find((a) => a.startsWith("--rest-trace"));

// A DevTools client over Chromium's pipe (fd 3 in, fd 4 out, messages ended by a NUL).
function pipeClient(child) {
  const out = child.stdio[3];
  const pending = new Map();
  // Event handlers by method and session ("" for the browser's own).
  const handlers = new Map();
  let next = 1;
  let buffered = "";
  child.stdio[4].setEncoding("utf8");
  child.stdio[4].on("data", (text) => {
    buffered += text;
    let end;
    while ((end = buffered.indexOf("\0")) >= 0) {
      const message = JSON.parse(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
      if (message.method)
        for (const fn of handlers.get(
          `${message.sessionId ?? ""} ${message.method}`,
        ) ?? [])
          fn(message.params);
      const waiting = message.id && pending.get(message.id);
      if (!waiting) continue;
      pending.delete(message.id);
      if (message.error)
        waiting.reject(
          new Error(`${waiting.method}: ${message.error.message}`),
        );
      else waiting.resolve(message.result);
    }
  });
  const send = (method, params = {}, sessionId = undefined) =>
    new Promise((resolve, reject) => {
      const id = next++;
      pending.set(id, { resolve, reject, method });
      out.write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
    });
  const on = (method, fn, sessionId = "") => {
    const key = `${sessionId} ${method}`;
    handlers.set(key, [...(handlers.get(key) ?? []), fn]);
    return () =>
      handlers.set(
        key,
        handlers.get(key).filter((f) => f !== fn),
      );
  };
  return { send, on };
}

// Chromium with both a pipe (ours) and a port (Playwright's); the window is the size Playwright's
// pages are by default, since over a plain connection nothing emulates a viewport.
async function startChromium() {
  const profile = await mkdtemp(join(tmpdir(), "tarnwick-bench-chromium-"));
  const child = spawn(
    chromiumPath(),
    [
      ...BROWSER_ARGS,
      ...FRAME_ARGS,
      "--headless",
      `--user-data-dir=${profile}`,
      "--remote-debugging-pipe",
      "--remote-debugging-port=0",
      "--window-size=1280,720",
      "--hide-scrollbars",
      "--mute-audio",
      "--disable-background-timer-throttling",
      "--disable-backgrounding-occluded-windows",
      "--disable-renderer-backgrounding",
      "about:blank",
    ],
    { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] },
  );
  const endpoint = await new Promise((resolve, reject) => {
    let text = "";
    child.stderr.setEncoding("utf8");
    child.stderr.on("data", (chunk) => {
      text += chunk;
      const m = /DevTools listening on (ws:\/\/\S+)/.exec(text);
      if (m) resolve(m[1]);
    });
    child.on("exit", (code) =>
      reject(new Error(`chromium exited (${code}):\n${text}`)),
    );
  });
  const cdp = pipeClient(child);
  // Closed over the pipe: the browser writes its profile out before it exits, and the folder can go.
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      const exited = new Promise((r) => child.once("exit", r));
      await cdp.send("Browser.close").catch(() => child.kill("SIGTERM"));
      await exited;
    }
    await rm(profile, { recursive: true, force: true, maxRetries: 5 });
  };
  return { endpoint, cdp, stop };
}

// A page driven over the pipe: key presses as Playwright's keyboard sends them, the main thread's
// time, an expression's value.
async function plainPage(cdp, targetId) {
  const { sessionId } = await cdp.send("Target.attachToTarget", {
    targetId,
    flatten: true,
  });
  const send = (method, params) => cdp.send(method, params, sessionId);
  await send("Performance.enable");
  const evaluate = async (expression) => {
    const { result, exceptionDetails } = await send("Runtime.evaluate", {
      expression,
      returnByValue: true,
      awaitPromise: true,
    });
    if (exceptionDetails)
      throw new Error(
        `${expression.slice(0, 80)}: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`,
      );
    return result.value;
  };
  const KEYS = {
    Backspace: { code: "Backspace", windowsVirtualKeyCode: 8 },
    Escape: { code: "Escape", windowsVirtualKeyCode: 27 },
    Home: { code: "Home", windowsVirtualKeyCode: 36 },
    " ": { code: "Space", windowsVirtualKeyCode: 32, text: " " },
  };
  // A lower-case letter as a US keyboard sends it.
  const keyOf = (key) => {
    if (KEYS[key]) return KEYS[key];
    const upper = key.toUpperCase();
    return {
      code: `Key${upper}`,
      windowsVirtualKeyCode: upper.charCodeAt(0),
      text: key,
    };
  };
  // `modifiers` as DevTools counts them (8: Shift).
  const press = async (key, { delay = 0, modifiers = 0 } = {}) => {
    const { text, ...rest } = keyOf(key);
    await send("Input.dispatchKeyEvent", {
      type: text ? "keyDown" : "rawKeyDown",
      key,
      modifiers,
      ...rest,
      ...(text ? { text, unmodifiedText: text } : {}),
    });
    if (delay) await sleep(delay);
    await send("Input.dispatchKeyEvent", {
      type: "keyUp",
      key,
      modifiers,
      ...rest,
    });
    if (delay) await sleep(delay);
  };
  const threadMs = async () =>
    (await send("Performance.getMetrics")).metrics.find(
      (m) => m.name === "ThreadTime",
    ).value * 1000;
  // A trace with `categories`, from `start` to `stop`, which answers the trace's events and the
  // page's main frame.
  const tracer = (categories) => {
    const events = [];
    let off;
    let done;
    return {
      start: async () => {
        off = cdp.on(
          "Tracing.dataCollected",
          ({ value }) => events.push(...value),
          sessionId,
        );
        done = new Promise((r) => {
          const stop = cdp.on(
            "Tracing.tracingComplete",
            () => {
              stop();
              r();
            },
            sessionId,
          );
        });
        await send("Tracing.start", {
          transferMode: "ReportEvents",
          traceConfig: { includedCategories: categories },
        });
      },
      stop: async () => {
        await send("Tracing.end");
        await done;
        off();
        const { frameTree } = await send("Page.getFrameTree");
        return { events, frame: frameTree.frame.id };
      },
    };
  };
  const onEvent = (method, fn) => cdp.on(method, fn, sessionId);
  return { send, on: onEvent, evaluate, press, threadMs, tracer };
}

// The page's requests to the back end so far, by the browser's resource timing (its buffer made large
// enough first). The edits an http page sends from its worker are not in it: the commands' count
// shows them.
const REQUESTS = () =>
  performance
    .getEntriesByType("resource")
    .filter((e) => e.name.includes("/__ipc/")).length;

// Whether a completion list is open, and the caret's line. The caret's line is read in the C file's
// editor alone (`__benchEditor`): with the editor taken out of the page, the page's other editors
// come before it in the document. The list is looked for in the whole page: the workbench draws its
// editors' tooltips in a layer of the page outside the views (earlier builds inside the view), and
// only the C file's editor has the focus to show one.
const COMPLETING = () => !!document.querySelector(".cm-tooltip-autocomplete");
// Read from the view's state, not its active line's highlight, which the table switches off.
const ACTIVE_LINE = () => {
  const within = window.__benchEditor ?? document;
  const content =
    within.querySelector(".editor-area .cm-content") ??
    within.querySelector(".cm-content");
  const state = content?.cmTile?.root?.view?.state;
  return state ? state.doc.lineAt(state.selection.main.head).text : null;
};

// Under --words, the completion lists the editor opens while keys go in, each with the word before the
// caret when it opened: a list's element is added to the view's tooltip container (the view itself in
// a stock page; in the workbench the container in the page's tooltip layer that the view names), so
// only that container's children are watched. Called with true before the keys, with false after,
// which answers the words.
const WATCH_LISTS = (on) => {
  if (!on) {
    window.__benchLists.observer.disconnect();
    return window.__benchLists.words;
  }
  const within = window.__benchEditor ?? document;
  const content =
    within.querySelector(".editor-area .cm-content") ??
    within.querySelector(".cm-content");
  const view = content.cmTile.root.view;
  const box = view.dom.dataset.tooltipBox
    ? document.querySelector(
        `[data-tooltips-of="${view.dom.dataset.tooltipBox}"]`,
      )
    : null;
  const container = box?.firstElementChild ?? view.dom;
  const words = [];
  const observer = new MutationObserver((records) => {
    for (const r of records)
      for (const node of r.addedNodes)
        if (node.classList?.contains("cm-tooltip-autocomplete")) {
          const { state } = view;
          const head = state.selection.main.head;
          const line = state.doc.lineAt(head);
          words.push(/[\w$]*$/.exec(line.text.slice(0, head - line.from))[0]);
        }
  });
  observer.observe(container, { childList: true });
  window.__benchLists = { observer, words };
};

// Installed in the workbench's tab: the C file's editor view taken out of the page into a box of its
// own after the body (`alone`, the body hidden) and put back in its place (`back`). After the body,
// not in it: React listens on the body too, for what its portals draw there; and the body hidden,
// not only the React root, or the box would sit below the body's full height, outside the window,
// and never be drawn.
// CodeMirror keeps the view's tile on its content's element, and through it the view. Each move
// answers what is wrong after it (a lost focus, caret or scroll position, another size, the page's
// editor area no longer holding the view) and how the computed style of the editor's elements
// differs from before the move.
const ALONE_HELPERS = (box) => {
  const content = document.querySelector(".editor-area .cm-content");
  const view = content?.cmTile?.root?.view;
  if (!view) throw new Error("no editor view on .editor-area .cm-content");
  const home = { parent: view.dom.parentNode, next: view.dom.nextSibling };
  const host = document.createElement("div");
  host.id = "bench-alone";
  // The class of the view's host in the workbench: the page's rule for the view under it (its
  // height) holds in the box too.
  host.className = home.parent.className;
  host.style.cssText = `width:${box.width}px;height:${box.height}px;overflow:hidden`;
  window.__benchEditor = view.dom;
  const shown = document.body.style.display;
  const where = () => {
    const { width, height } = view.dom.getBoundingClientRect();
    return {
      width,
      height,
      head: view.state.selection.main.head,
      top: view.scrollDOM.scrollTop,
      left: view.scrollDOM.scrollLeft,
    };
  };
  // The computed style of each kind of element in the editor (tag and classes), the first of each.
  const look = () => {
    const styles = new Map();
    for (const el of [view.dom, ...view.dom.querySelectorAll("*")]) {
      const key = `${el.tagName} ${el.getAttribute("class") ?? ""}`;
      if (styles.has(key)) continue;
      const computed = getComputedStyle(el);
      const values = new Map();
      for (const name of computed)
        values.set(name, computed.getPropertyValue(name));
      styles.set(key, values);
    }
    return styles;
  };
  const frames = () =>
    new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const move = async (into) => {
    // The last key's scroll into view is done in the view's next measure, a frame later.
    await frames();
    const was = where();
    const styled = look();
    into();
    view.scrollDOM.scrollTop = was.top;
    view.scrollDOM.scrollLeft = was.left;
    view.focus();
    // The page shown again lays itself out over a few frames (its parts that size themselves from
    // what they measure): the checks wait for it, up to a second's frames.
    const wrong = () => {
      const now = where();
      const problems = [];
      if (!view.dom.isConnected) problems.push("the view left the document");
      // Drawn in the window: what is at the caret is the editor.
      const caret = view.coordsAtPos(now.head);
      const there =
        caret &&
        document.elementFromPoint(
          caret.left + 1,
          (caret.top + caret.bottom) / 2,
        );
      if (!there || !view.dom.contains(there))
        problems.push(
          `the editor is not what the window shows at the caret, ${caret ? `${caret.left},${caret.top}` : "not drawn"} (${there?.outerHTML.slice(0, 80) ?? "nothing"})`,
        );
      if (!view.hasFocus || !document.hasFocus())
        problems.push("the view lost the focus");
      if (now.head !== was.head)
        problems.push(`the caret moved: ${was.head} to ${now.head}`);
      if (Math.abs(now.top - was.top) > 1 || Math.abs(now.left - was.left) > 1)
        problems.push(
          `the scroll position moved: ${was.top},${was.left} to ${now.top},${now.left}`,
        );
      if (
        Math.abs(now.width - was.width) > 0.5 ||
        Math.abs(now.height - was.height) > 0.5
      )
        problems.push(
          `the size changed: ${was.width}x${was.height} to ${now.width}x${now.height}`,
        );
      return problems;
    };
    let problems;
    let settled = 0;
    do {
      await frames();
      problems = wrong();
    } while (problems.length && ++settled < 30);
    // The page's own custom properties, set above the editor, by name; the other values in full.
    const styles = { custom: new Set(), other: [] };
    const after = look();
    for (const [key, values] of styled) {
      const other = after.get(key);
      if (!other) continue;
      for (const [name, value] of values)
        if (other.get(name) === value) continue;
        else if (name.startsWith("--")) styles.custom.add(name);
        else
          styles.other.push(`${key}: ${name} ${value} -> ${other.get(name)}`);
    }
    styles.custom = [...styles.custom];
    return { problems, styles, settled };
  };
  // The editors' tooltip layer, in the body (none in earlier builds), goes out with the view: a
  // completion list shown while the editor is alone is drawn.
  const tips = document.querySelector("body > .editor-tooltips");
  window.__bench = {
    alone: () =>
      move(() => {
        document.documentElement.append(host);
        document.body.style.display = "none";
        host.append(view.dom);
        if (tips) document.documentElement.append(tips);
      }),
    back: async () => {
      const report = await move(() => {
        if (tips) document.body.append(tips);
        document.body.style.display = shown;
        const next = home.next?.parentNode === home.parent ? home.next : null;
        home.parent.insertBefore(view.dom, next);
        host.remove();
      });
      if (
        document.querySelector(".editor-area .cm-content") !== view.contentDOM
      )
        report.problems.push("the page's editor area no longer holds the view");
      return report;
    },
  };
};

// The back end's commands the page sends while `keys` (an array) are typed, counted from its
// `fetch` (wrapped for those keys alone, the wrapper taken away after).
const COUNT_COMMANDS = (on) => {
  if (!on) {
    globalThis.fetch = window.__benchFetch;
    return window.__benchCommands;
  }
  window.__benchFetch = globalThis.fetch;
  window.__benchCommands = [];
  globalThis.fetch = (input, init) => {
    try {
      window.__benchCommands.push(JSON.parse(init.body).cmd);
    } catch {
      window.__benchCommands.push(String(input));
    }
    return window.__benchFetch(input, init);
  };
};
// The editor view's updates and the transactions they carry while keys are typed, counted by
// wrapping the view's `update` (the view found through CodeMirror's tile on its content) for those
// keys alone: every transaction beyond the key's own is a whole update of every extension, and an
// update without one is a measure.
const COUNT_UPDATES = (on) => {
  const view = (window.__benchEditor ?? document).querySelector(".cm-content")
    .cmTile.root.view;
  if (!on) {
    delete view.update;
    return window.__benchUpdates;
  }
  const update = view.update;
  const counts = (window.__benchUpdates = { updates: 0, transactions: 0 });
  view.update = function (transactions) {
    counts.updates++;
    counts.transactions += transactions.length;
    return update.call(this, transactions);
  };
};
// The page's elements (all of them, and those drawn) and its style rules.
const PAGE_SIZE = () => {
  let rules = 0;
  for (const sheet of document.styleSheets)
    try {
      rules += sheet.cssRules.length;
    } catch {
      // A sheet of another origin does not show its rules.
    }
  const all = [...document.getElementsByTagName("*")];
  return {
    elements: all.length,
    drawn: all.filter((e) => e.checkVisibility()).length,
    rules,
  };
};

// The listeners for a key's events on the path from the editor (`editor`, an expression) up to the
// window, outside the editor itself: their number, and the nodes that have them.
const KEY_EVENTS = new Set([
  "keydown",
  "keypress",
  "keyup",
  "beforeinput",
  "input",
  "textInput",
  "compositionstart",
  "compositionend",
  "selectionchange",
  "focusin",
  "focusout",
]);
async function keyListeners(onPage, editor) {
  const length = await onPage.evaluate(`(() => {
    const path = [];
    for (let n = (${editor}).parentNode; n; n = n.parentNode) path.push(n);
    path.push(window);
    window.__benchPath = path;
    return path.length;
  })()`);
  let count = 0;
  const nodes = [];
  for (let i = 0; i < length; i++) {
    const { result } = await onPage.send("Runtime.evaluate", {
      expression: `window.__benchPath[${i}]`,
    });
    const { listeners } = await onPage.send("DOMDebugger.getEventListeners", {
      objectId: result.objectId,
    });
    await onPage.send("Runtime.releaseObject", { objectId: result.objectId });
    const keyed = listeners.filter((l) => KEY_EVENTS.has(l.type));
    if (!keyed.length) continue;
    count += keyed.length;
    const types = {};
    for (const l of keyed) types[l.type] = (types[l.type] ?? 0) + 1;
    nodes.push(
      `${result.description} ${Object.entries(types)
        .map(([t, n]) => `${t} ${n}`)
        .join(", ")}`,
    );
  }
  await onPage.evaluate("delete window.__benchPath");
  return { count, nodes };
}

const OFFERS = () =>
  [
    ...document.querySelectorAll(
      ".cm-tooltip-autocomplete .cm-completionLabel",
    ),
  ].map((e) => e.textContent);
// Waits until the typed line holds no more than its indentation.
async function typedAway(line) {
  for (let tries = 0; ; tries++) {
    const text = await line();
    if (text !== null && text.trim() === "") return;
    if (tries > 5000)
      throw new Error(`the typed text was not taken away: ${text}`);
    await new Promise((r) => setImmediate(r));
  }
}

const figures = (paints, cpu) => ({
  p50: quantile(paints, 0.5),
  p95: quantile(paints, 0.95),
  n: paints.length,
  cpu,
});
const line = (name, f) =>
  `${name}: key to paint p50 ${f.p50.toFixed(2)} ms, p95 ${f.p95.toFixed(2)} ms (${f.n} keys); main thread ${f.cpu.toFixed(1)} ms a key${f.requests ? `, ${f.requests.toFixed(2)} requests a key` : ""}${f.listed ? "; a completion list open at the last key" : ""}`;
const ratios = (w, b) =>
  `p95 ${(w.p95 / b.p95).toFixed(2)}x (target <= 1.2), main thread ${(w.cpu / b.cpu).toFixed(2)}x (target <= 1.4)`;

// Under --rest-trace, the hook React reports its commits to (React looks for it when it loads): while
// counting, each commit's components that rendered, by their function. A fiber reached from a commit's
// root was worked on in that render (a subtree that bailed out keeps the same child fibers, and is not
// walked into); of those, a mount or one with React's PerformedWork flag rendered.
const COMMIT_HOOK = () => {
  const types = new Map();
  let counting = false;
  let commits = 0;
  const visit = (first) => {
    for (let f = first; f; f = f.sibling) {
      const was = f.alternate;
      const t = f.type;
      if ((!was || f.flags & 1) && t && typeof t !== "string") {
        const fn = typeof t === "function" ? t : (t.render ?? t.type ?? t);
        types.set(fn, (types.get(fn) ?? 0) + 1);
      }
      if (f.child && (!was || f.child !== was.child)) visit(f.child);
    }
  };
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject: () => 1,
    checkDCE() {},
    onScheduleFiberRoot() {},
    onCommitFiberRoot(_id, root) {
      if (!counting) return;
      commits++;
      visit(root.current.child);
    },
    onCommitFiberUnmount() {},
    onPostCommitFiberRoot() {},
    setStrictMode() {},
  };
  window.__benchCommits = (on) => {
    counting = on;
    if (on) {
      types.clear();
      commits = 0;
      return null;
    }
    window.__benchCommitList = [...types.keys()];
    return { commits, counts: [...types.values()] };
  };
};

// The components counted by COMMIT_HOOK, each by where its function is (read through `place`).
async function commitsNamed(onPage, counted, place) {
  const urls = new Map();
  const off = onPage.on("Debugger.scriptParsed", ({ scriptId, url }) =>
    urls.set(scriptId, url),
  );
  await onPage.send("Debugger.enable");
  const named = new Map();
  for (let i = 0; i < counted.counts.length; i++) {
    const { result } = await onPage.send("Runtime.evaluate", {
      expression: `window.__benchCommitList[${i}]`,
    });
    const { internalProperties = [] } = await onPage.send(
      "Runtime.getProperties",
      { objectId: result.objectId, ownProperties: true },
    );
    const loc = internalProperties.find(
      (p) => p.name === "[[FunctionLocation]]",
    )?.value?.value;
    const p = loc
      ? place({
          url: urls.get(loc.scriptId),
          lineNumber: loc.lineNumber,
          columnNumber: loc.columnNumber,
          functionName: result.description?.slice(0, 40),
        })
      : { fn: result.description?.slice(0, 40), module: "?" };
    const key = `${p.fn} (${p.module})`;
    named.set(key, (named.get(key) ?? 0) + counted.counts[i]);
    await onPage.send("Runtime.releaseObject", { objectId: result.objectId });
  }
  await onPage.send("Debugger.disable");
  off();
  return named;
}

const server = await startServer();
const chrome = await startChromium();
const work = await mkdtemp(join(tmpdir(), "tarnwick-bench-typing-"));
try {
  const pw = await chromium.connectOverCDP(chrome.endpoint);
  const context = pw.contexts()[0];

  // The workbench: a project of one repository holding the C file, a thread on it, the file open
  // with clangd ready and the caret on a new line in the last function's body. The thread's agent
  // shows a prompt once started, as agents do: over a terminal that has shown nothing the page keeps
  // its "Starting the session…" spinner turning, a frame at every vsync that no session shows once
  // its agent is up.
  // The page's switch for parts of the editor (`?editorOff=`, honoured under --e2e-hooks alone):
  // nothing off to start with, for the table of what each part costs a key.
  if (restTracing) await context.addInitScript(COMMIT_HOOK);
  const switchable = new URL(server.url);
  switchable.searchParams.set("editorOff", "");
  const { page, tree } = await editorWindowIn(
    context,
    { ...server, url: switchable.href },
    work,
    {
      id: "bench-typing",
      files: { "big.c": cDoc },
      timeoutMs: 60_000,
      agentPrompt: "> ",
    },
  );
  await openBigCToType(page, tree);
  await page.evaluate(PROBE, ".editor-area .cm-content");
  await page.evaluate(() => performance.setResourceTimingBufferSize(1e6));

  // The bare page, its caret at the same place, its editor the workbench's size in the workbench's
  // font: a wider editor would scroll sideways later in the line, and a taller one draw more lines.
  const box = await page.evaluate(() => {
    const editor = document.querySelector(".editor-area .cm-editor");
    const { width, height } = editor.getBoundingClientRect();
    const font = getComputedStyle(editor.querySelector(".cm-content"));
    return {
      width,
      height,
      font: `${font.fontSize}/${font.lineHeight} ${font.fontFamily}`,
    };
  });
  const bare = await openBareToType(context, { box, stock: true });
  await bare.evaluate(PROBE, ".cm-content");
  // Under --words, a second stock page whose completion is asked at the keystroke, as the
  // workbench's is: the reference the words' target reads, the first one printed beside it.
  const bareAtKey = withWords
    ? await openBareToType(context, { box, stock: "at-key" })
    : null;
  await bareAtKey?.evaluate(PROBE, ".cm-content");

  // Once under Playwright, as the earlier benchmarks typed. Each pass, here and below, types on the
  // same empty line and takes what it typed away again: a word left from a pass before would be
  // offered by the workbench's word completion at every key of the next, a list the first pass never
  // had to draw.
  const typeUnder = async (onPage, settleMs) => {
    await onPage.bringToFront();
    await onPage.evaluate(() => (window.__paints = []));
    await sleep(settleMs);
    const asked = await onPage.evaluate(REQUESTS);
    const from = await mainThreadMs(onPage);
    const began = performance.now();
    await onPage.keyboard.type(
      Array.from({ length: keys }, (_, i) => keyAt(i)).join(""),
      { delay: 25 },
    );
    const ms = performance.now() - began;
    const cpu = ((await mainThreadMs(onPage)) - from) / keys;
    const requests = ((await onPage.evaluate(REQUESTS)) - asked) / keys;
    const listed = await onPage.evaluate(COMPLETING);
    const paints = await onPage.evaluate(() => window.__paints);
    if (withWords) await onPage.keyboard.press("Escape");
    await onPage.keyboard.press("Shift+Home");
    await onPage.keyboard.press("Backspace");
    await typedAway(() => onPage.evaluate(ACTIVE_LINE));
    return { ...figures(paints, cpu), listed, requests, ms };
  };
  const underW = await typeUnder(page, 3000);
  const underB = await typeUnder(bare, 1000);

  // Then Playwright lets go of the browser, and the pages are found again over the pipe.
  const targetOf = async (onPage) => {
    const session = await context.newCDPSession(onPage);
    const { targetInfo } = await session.send("Target.getTargetInfo");
    await session.detach();
    return targetInfo.targetId;
  };
  const ids = {
    workbench: await targetOf(page),
    bare: await targetOf(bare),
    atKey: bareAtKey && (await targetOf(bareAtKey)),
  };
  await pw.close();
  let targets = [];
  for (let tries = 0; ; tries++) {
    ({ targetInfos: targets } = await chrome.cdp.send("Target.getTargets"));
    targets = targets.filter((t) => t.type === "page");
    if (targets.every((t) => !t.attached)) break;
    if (tries > 200)
      throw new Error(
        `a debugger is still attached: ${JSON.stringify(targets)}`,
      );
    await new Promise((r) => setImmediate(r));
  }
  const plainW = await plainPage(chrome.cdp, ids.workbench);
  const plainB = await plainPage(chrome.cdp, ids.bare);
  const plainK = ids.atKey && (await plainPage(chrome.cdp, ids.atKey));
  // The stock page the target reads: under --words the one whose list opens at the keystroke.
  const plainRef = plainK ?? plainB;

  // With --snapshot, the live heap of both tabs as they stand here; nothing is typed over the pipe.
  if (process.argv.includes("--snapshot")) {
    const prefix = process.argv
      .find((a) => a.startsWith("--save="))
      ?.slice("--save=".length);
    // --snapshot-after=S: read S seconds after the set-up. Chromium's V8 drops the bytecode of a
    // function that has not run for 180 s, which no number of collections does sooner.
    const after = Number(
      process.argv
        .find((a) => a.startsWith("--snapshot-after="))
        ?.slice("--snapshot-after=".length) ?? 0,
    );
    if (after > 0) await new Promise((done) => setTimeout(done, after * 1000));
    for (const [name, onPage] of [
      ["workbench", plainW],
      ["stock page", plainB],
    ]) {
      const taken = await takeSnapshot(onPage);
      if (prefix)
        await writeFile(
          `${prefix}-${name.replace(" ", "-")}.heapsnapshot`,
          taken.text,
        );
      console.log(summarize(name, taken).join("\n"));
    }
    await chrome.stop();
    await server.stop();
    await rm(work, { recursive: true, force: true });
    process.exit(0);
  }

  // `around` runs just before the first key and just after the last. With `restMs`, the page's
  // main-thread time over that span with no keys is read first, after the settling (`rest`, ms a
  // key-equivalent: divided by the keys of a pass).
  const typePlain = async (
    onPage,
    settleMs,
    around = async () => {},
    { restMs, keys: typed = keys } = {},
  ) => {
    await onPage.send("Page.bringToFront");
    // The focus stays with the editor while its tab comes forward; a page that lost it would measure
    // nothing.
    const focused = await onPage.evaluate(
      "document.hasFocus() && !!document.activeElement?.closest('.cm-content')",
    );
    if (!focused) throw new Error("the editor does not have the focus");
    await sleep(settleMs);
    let rest;
    if (restMs) {
      const still = await onPage.threadMs();
      await sleep(restMs);
      rest = ((await onPage.threadMs()) - still) / typed;
    }
    if (withList) {
      await onPage.press("f", { delay: 25 });
      await until(
        async () => (await onPage.evaluate(`(${OFFERS})()`)).length > 0,
        "the completion list before the pass",
        60_000,
      );
    }
    await onPage.evaluate("window.__paints = []");
    const asked = await onPage.evaluate(`(${REQUESTS})()`);
    if (withWords) await onPage.evaluate(`(${WATCH_LISTS})(true)`);
    const from = await onPage.threadMs();
    const began = performance.now();
    await around();
    for (let i = 0; i < typed; i++)
      await onPage.press(keyAt(i), {
        delay: 25,
      });
    await around();
    const ms = performance.now() - began;
    const cpu = ((await onPage.threadMs()) - from) / typed;
    const lists = withWords
      ? {
          at: await onPage.evaluate(`(${WATCH_LISTS})(false)`),
          of: wordsIn(typed),
        }
      : null;
    const requests =
      ((await onPage.evaluate(`(${REQUESTS})()`)) - asked) / typed;
    const shownList = await onPage.evaluate(`(${COMPLETING})()`);
    const paints = await onPage.evaluate("window.__paints");
    if (withList || withWords) await onPage.press("Escape");
    await onPage.press("Home", { modifiers: 8 });
    await onPage.press("Backspace");
    await typedAway(() => onPage.evaluate(`(${ACTIVE_LINE})()`));
    return {
      ...figures(paints, cpu),
      listed: shownList,
      requests,
      ms,
      rest,
      lists,
    };
  };

  // The workbench's own editor alone: the same view, its extensions, document session, language
  // server and back end, in the same tab, taken out of the page around it. Each move is checked
  // (focus, caret, scroll position, size, the view back in the editor area), and before each pass
  // in the workbench's tab the editor must still type, complete and send its edits.
  await plainW.evaluate(`(${ALONE_HELPERS})(${JSON.stringify(box)})`);
  let styleChanges = null;
  // The most pairs of frames the checks waited for after a move, each way.
  const settling = { alone: 0, back: 0 };
  const moved = async (to) => {
    await plainW.send("Page.bringToFront");
    const { problems, styles, settled } = await plainW.evaluate(
      `window.__bench.${to}()`,
    );
    settling[to] = Math.max(settling[to], settled);
    if (problems.length)
      throw new Error(
        `the editor ${to === "alone" ? "taken out of the page" : "put back"}: ${problems.join("; ")}`,
      );
    if (to === "alone") styleChanges ??= styles;
  };
  const CHECK_KEYS = 30;
  const works = async (state) => {
    await plainW.send("Page.bringToFront");
    await plainW.evaluate(`(${COUNT_COMMANDS})(true)`);
    try {
      for (const key of "functi") await plainW.press(key, { delay: 25 });
      await until(
        async () =>
          (await plainW.evaluate(`(${OFFERS})()`)).some((o) =>
            o.startsWith("function_"),
          ),
        `the completion list in the ${state}`,
        60_000,
      );
      const typed = (await plainW.evaluate(`(${ACTIVE_LINE})()`))?.trim();
      if (typed !== "functi")
        throw new Error(`the ${state} typed "${typed}" for "functi"`);
      await plainW.press("Escape");
      await plainW.press("Home", { modifiers: 8 });
      await plainW.press("Backspace");
      await typedAway(() => plainW.evaluate(`(${ACTIVE_LINE})()`));
      const sent = await plainW.evaluate("window.__benchCommands");
      if (!sent.includes("doc_edit"))
        throw new Error(
          `the ${state} sent no doc_edit: ${JSON.stringify(sent)}`,
        );
      // The commands a plain key sends, the measured passes' key.
      await plainW.evaluate("window.__benchCommands = []");
      await plainW.evaluate(`(${COUNT_UPDATES})(true)`);
      for (let i = 0; i < CHECK_KEYS; i++)
        await plainW.press("k", { delay: 25 });
      const commands = await plainW.evaluate("window.__benchCommands");
      const updates = await plainW.evaluate(`(${COUNT_UPDATES})(false)`);
      await plainW.press("Home", { modifiers: 8 });
      await plainW.press("Backspace");
      await typedAway(() => plainW.evaluate(`(${ACTIVE_LINE})()`));
      const counted = {};
      for (const c of commands) counted[c] = (counted[c] ?? 0) + 1 / CHECK_KEYS;
      return { counted, updates };
    } finally {
      await plainW.evaluate(`(${COUNT_COMMANDS})(false)`);
    }
  };

  // What sets the workbench's tab apart from the bare page in each state, outside the editor.
  const pageOf = async (onPage, editor) => ({
    ...(await onPage.evaluate(`(${PAGE_SIZE})()`)),
    listeners: await keyListeners(onPage, editor),
  });
  const around = {
    w: await pageOf(plainW, "window.__benchEditor"),
    b: await pageOf(plainB, "document.querySelector('.cm-editor')"),
  };

  // With --rest-trace, each page traced at rest and over a typing pass, and nothing else typed.
  if (restTracing) {
    const seconds = Number(restTracing.split("=")[1] ?? 10);
    const place = sourcePlaces(
      process.argv.find((a) => a.startsWith("--maps="))?.slice(7),
    );
    const profilePrefix = process.argv
      .find((a) => a.startsWith("--save="))
      ?.slice("--save=".length);
    const atRest = [];
    const typing = [];
    const commits = [];
    const traceOne = async (name, onPage, settleMs) => {
      await onPage.send("Page.bringToFront");
      await sleep(settleMs);
      const tracing = onPage.tracer(REST_CATEGORIES);
      await tracing.start();
      await sleep(seconds * 1000);
      const still = await tracing.stop();
      if (profilePrefix)
        await writeFile(
          `${profilePrefix}-${name.replace(" ", "-")}-rest.trace.json`,
          JSON.stringify(still),
        );
      atRest.push([name, restTasks(still.events, still.frame, place), seconds]);
      let trace;
      const tracingKeys = onPage.tracer(REST_CATEGORIES);
      const pass = await typePlain(onPage, settleMs, async () => {
        if (trace === undefined) {
          trace = null;
          await tracingKeys.start();
        } else trace = await tracingKeys.stop();
      });
      typing.push([
        name,
        restTasks(trace.events, trace.frame, place),
        pass.ms / 1000,
      ]);
      if (name !== "stock page") {
        await sleep(settleMs);
        await onPage.evaluate("window.__benchCommits(true)");
        await sleep(seconds * 1000);
        const counted = await onPage.evaluate("window.__benchCommits(false)");
        commits.push([
          name,
          counted.commits,
          await commitsNamed(onPage, counted, place),
        ]);
      }
      if (process.argv.includes("--rest-profile")) {
        await sleep(settleMs);
        await onPage.send("Profiler.enable");
        await onPage.send("Profiler.setSamplingInterval", { interval: 100 });
        await onPage.send("Profiler.start");
        await sleep(seconds * 1000);
        const { profile } = await onPage.send("Profiler.stop");
        await onPage.send("Profiler.disable");
        if (profilePrefix)
          await writeFile(
            `${profilePrefix}-${name.replace(" ", "-")}-rest.cpuprofile`,
            JSON.stringify(profile),
          );
      }
    };
    await traceOne("workbench", plainW, 3000);
    await moved("alone");
    await traceOne("editor alone", plainW, 3000);
    await moved("back");
    await traceOne("stock page", plainRef, 1000);
    console.log(
      `load average ${readFileSync("/proc/loadavg", "utf8").trim()}; ${keys} keys a pass`,
    );
    printRest(`at rest, ${seconds} s each, per second:`, atRest);
    printRest(`while a pass of ${keys} keys goes in, per second:`, typing);
    for (const [name, n, named] of commits) {
      console.log(
        `React at rest in the ${name}: ${(n / seconds).toFixed(2)} commits/s; components rendered/s:`,
      );
      for (const [k, v] of [...named].sort((a, b) => b[1] - a[1]).slice(0, 30))
        console.log(`    ${(v / seconds).toFixed(2).padStart(7)}  ${k}`);
    }
    await chrome.stop();
    await server.stop();
    await rm(work, { recursive: true, force: true });
    process.exit(0);
  }

  const plain = [];
  let passMs = underW.ms;
  for (let r = 0; r < rounds; r++) {
    const commandsW = await works("workbench");
    const w = await typePlain(plainW, 3000, undefined, { restMs: passMs });
    passMs = w.ms;
    await moved("alone");
    around.a ??= await pageOf(plainW, "window.__benchEditor");
    const commandsA = await works("editor alone");
    const a = await typePlain(plainW, 3000, undefined, { restMs: passMs });
    await moved("back");
    plain.push({
      w,
      a,
      b: await typePlain(plainB, 1000),
      k: plainK ? await typePlain(plainK, 1000) : null,
      commands: { w: commandsW, a: commandsA },
    });
  }

  // The bare page at rest once, after its rounds: what an editor costs with no keys (its caret's
  // blink), beside the workbench's tab in both states.
  await plainB.send("Page.bringToFront");
  await sleep(3000);
  const bareStill = await plainB.threadMs();
  await sleep(passMs);
  const bareRest = ((await plainB.threadMs()) - bareStill) / keys;
  // The bare page's updates for the same keys as the workbench's, once.
  await plainB.evaluate(`(${COUNT_UPDATES})(true)`);
  for (let i = 0; i < CHECK_KEYS; i++) await plainB.press("k", { delay: 25 });
  const bareUpdates = await plainB.evaluate(`(${COUNT_UPDATES})(false)`);
  await plainB.press("Home", { modifiers: 8 });
  await plainB.press("Backspace");
  await typedAway(() => plainB.evaluate(`(${ACTIVE_LINE})()`));

  // What each part of the workbench's editor costs a key: each switched off alone in the workbench's
  // tab (the page shown; the whole configuration made anew without it, the text kept), typed into,
  // and switched on again; passes with everything on come between every few, and each part is read
  // against the mean of the two around it.
  let table = null;
  if (!process.argv.includes("--no-table")) {
    const tableKeys = Number(
      process.argv.find((a) => a.startsWith("--table-keys="))?.slice(13) ??
        keys,
    );
    const switchOff = async (names) => {
      // A tab behind another draws no frames.
      await plainW.send("Page.bringToFront");
      const known = await plainW.evaluate(
        `window.__tarnwickEditorOff(${JSON.stringify(names)})`,
      );
      // The view configured anew draws and asks its servers again before it is typed into.
      await plainW.evaluate(
        "new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))",
      );
      return known;
    };
    const parts = (await switchOff([])).sort();
    const pass = async () => {
      process.stderr.write(".");
      return typePlain(plainW, 2000, undefined, { keys: tableKeys });
    };
    // Each round over every part, every other round the other way round (a drift of the machine's
    // load then leans both ways); a part's saving is read against the passes with everything on
    // just before and after its group of three.
    const tableRounds = Number(
      process.argv.find((a) => a.startsWith("--table-rounds="))?.slice(15) ?? 2,
    );
    const on = [];
    const saved = new Map(parts.map((name) => [name, []]));
    for (let r = 0; r < tableRounds; r++) {
      const order = r % 2 ? [...parts].reverse() : parts;
      for (let i = 0; i < order.length; i += 3) {
        const before = on.length ? on.at(-1) : await pass();
        if (!on.length) on.push(before);
        const offs = [];
        for (const name of order.slice(i, i + 3)) {
          await switchOff([name]);
          offs.push({ name, off: await pass() });
          await switchOff([]);
        }
        const after = await pass();
        on.push(after);
        for (const { name, off } of offs)
          saved.get(name).push({
            cpu: (before.cpu + after.cpu) / 2 - off.cpu,
            p95: (before.p95 + after.p95) / 2 - off.p95,
            off,
          });
      }
    }
    table = { keys: tableKeys, rounds: tableRounds, on, saved };
  }

  // One pass of `run` in the workbench, its editor alone and the stock page, in that order.
  const eachPage = async (run, [workbench, alone, stock]) => {
    const w = await run(workbench, plainW, 3000);
    await moved("alone");
    const a = await run(alone, plainW, 3000);
    await moved("back");
    return [w, a, await run(stock, plainRef, 1000)];
  };

  // With --save=PREFIX, a round's profile or trace of a page written to PREFIX-<page><ext>.
  const savedPrefix = process.argv
    .find((a) => a.startsWith("--save="))
    ?.slice("--save=".length);
  const save = async (name, ext, data) => {
    if (savedPrefix)
      await writeFile(
        `${savedPrefix}-${name.replace(" ", "-")}${ext}`,
        JSON.stringify(data),
      );
  };

  const profiling = process.argv.find((a) => a.startsWith("--profile"));
  let profiles = null;
  if (profiling) {
    // --profile-passes=N: N passes a page, each sampled, read as one (saved as PREFIX-<page>-<i>).
    const passes = Number(
      process.argv.find((a) => a.startsWith("--profile-passes="))?.slice(17) ??
        1,
    );
    const sampled = async (name, onPage, settleMs) => {
      await onPage.send("Profiler.enable");
      await onPage.send("Profiler.setSamplingInterval", { interval: 100 });
      const times = { self: new Map(), total: new Map() };
      for (let i = 0; i < passes; i++) {
        let profile;
        await typePlain(onPage, settleMs, async () => {
          if (profile === undefined) {
            profile = null;
            await onPage.send("Profiler.start");
          } else ({ profile } = await onPage.send("Profiler.stop"));
        });
        await save(
          passes > 1 ? `${name}-${i + 1}` : name,
          ".cpuprofile",
          profile,
        );
        const one = profileTimes(profile, keys * passes);
        for (const kind of ["self", "total"])
          for (const [k, v] of one[kind])
            times[kind].set(k, (times[kind].get(k) ?? 0) + v);
      }
      await onPage.send("Profiler.disable");
      return { name, times };
    };
    profiles = await eachPage(sampled, ["workbench", "alone", "bare"]);
    // The bare page's script is built apart: its map reads its frames (profile_modules.mjs).
    await save("bare", ".js.map", bareSourceMap());
  }

  // With --heap[=N], one more round sampled by the heap profiler, the objects the collector took
  // back counted too: what each page allocates a key, by the function that allocated it.
  const heaping = process.argv.find((a) => a.startsWith("--heap"));
  let heaps = null;
  if (heaping) {
    const sampled = async (name, onPage, settleMs) => {
      await onPage.send("HeapProfiler.enable");
      let profile;
      await typePlain(onPage, settleMs, async () => {
        if (profile === undefined) {
          profile = null;
          await onPage.send("HeapProfiler.startSampling", {
            samplingInterval: 512,
            includeObjectsCollectedByMajorGC: true,
            includeObjectsCollectedByMinorGC: true,
          });
        } else ({ profile } = await onPage.send("HeapProfiler.stopSampling"));
      });
      await onPage.send("HeapProfiler.disable");
      await save(name, ".heapprofile", profile);
      return { name, bytes: heapBytes(profile, keys) };
    };
    heaps = await eachPage(sampled, ["workbench", "alone", "bare"]);
  }

  // With --trace, one more round traced for the browser's own work a key in each.
  let phases = null;
  const moreCategories =
    process.argv
      .find((a) => a.startsWith("--trace-more="))
      ?.slice(13)
      .split(",") ?? [];
  if (process.argv.includes("--trace")) {
    const traced = async (name, onPage, settleMs) => {
      const tracing = onPage.tracer([...TRACE_CATEGORIES, ...moreCategories]);
      let trace;
      await typePlain(onPage, settleMs, async () => {
        if (trace === undefined) {
          trace = null;
          await tracing.start();
        } else trace = await tracing.stop();
      });
      await save(name, ".trace.json", trace);
      return [name, tracePhases(trace.events, trace.frame, keys)];
    };
    phases = await eachPage(traced, [
      "workbench",
      "editor alone",
      "stock page",
    ]);
  }

  // With --layers, one more pass each, the composited layers of each page read after its last key.
  let layers = null;
  if (process.argv.includes("--layers")) {
    const listed = async (name, onPage, settleMs) => {
      let typed = false;
      let found;
      await typePlain(onPage, settleMs, async () => {
        if (typed) found = await pageLayers(onPage);
        typed = true;
      });
      return [name, found];
    };
    layers = await eachPage(listed, [
      "workbench",
      "editor alone",
      "stock page",
    ]);
  }

  console.log(
    `keys ${keys}, ${FRAME_MODE}, ${rounds} rounds over the plain connection; load average ${readFileSync("/proc/loadavg", "utf8").trim()}`,
  );
  console.log(
    `both editors ${Math.round(box.width)} x ${Math.round(box.height)} px, ${box.font}`,
  );
  console.log(`under Playwright (Network on, the picker's route in place):`);
  console.log(`  ${line("workbench, C file, clangd on", underW)}`);
  console.log(`  ${line("bare CodeMirror, C++ mode", underB)}`);
  console.log(`  workbench to bare: ${ratios(underW, underB)}`);
  console.log(
    `over the plain connection (no debugger attached before it: ${targets.length} pages; Performance only):`,
  );
  // Under --words, where each page's completion list opened in a pass.
  const opened = ({ lists }) =>
    `lists opened at ${lists.at.length} of the ${lists.of} words begun (${lists.at.join(" ")})`;
  plain.forEach(({ w, a, b, k }, r) => {
    console.log(`  round ${r + 1}: ${line("workbench", w)}`);
    console.log(`  round ${r + 1}: ${line("bare", b)}`);
    console.log(`  round ${r + 1}: workbench to bare: ${ratios(w, b)}`);
    if (k) {
      console.log(
        `  round ${r + 1}: ${line("bare, completion at the keystroke", k)}`,
      );
      console.log(
        `  round ${r + 1}: workbench to bare, completion at the keystroke: ${ratios(w, k)}`,
      );
    }
    if (withWords)
      for (const [name, of] of [
        ["workbench", w],
        ["editor alone", a],
        ["bare", b],
        ["bare, completion at the keystroke", k],
      ])
        console.log(`  round ${r + 1}: ${name}: ${opened(of)}`);
  });
  const mean = (of) => of.reduce((a, b) => a + b, 0) / of.length;
  // The target's reference: under --words the stock page whose list opens at the keystroke.
  const ref = plainK ? "k" : "b";
  const cpuRatios = plain.map((p) => p.w.cpu / p[ref].cpu);
  const p95Ratios = plain.map((p) => p.w.p95 / p[ref].p95);
  console.log(
    `plain, over ${rounds} rounds: main thread ${mean(cpuRatios).toFixed(2)}x (${Math.min(...cpuRatios).toFixed(2)}-${Math.max(...cpuRatios).toFixed(2)}; target <= 1.4), p95 ${mean(p95Ratios).toFixed(2)}x (${Math.min(...p95Ratios).toFixed(2)}-${Math.max(...p95Ratios).toFixed(2)}; target <= 1.2); workbench ${mean(plain.map((p) => p.w.cpu)).toFixed(1)} ms a key, bare${plainK ? " (completion at the keystroke)" : ""} ${mean(plain.map((p) => p[ref].cpu)).toFixed(1)} ms`,
  );
  if (withWords) {
    // Where each page's list opened, fewest and most over the rounds: a reference whose list never
    // opens reads against a page that did less than the workbench.
    const opens = (of) => {
      const n = plain.map((p) => p[of].lists.at.length);
      return `${Math.min(...n)}-${Math.max(...n)}`;
    };
    console.log(
      `word completion, lists opened a pass of ${plain[0].w.lists.of} words begun: the reference (asked at the keystroke) ${opens(ref)}, the workbench ${opens("w")}, the stock page as basicSetup sets it (asked after 100 ms without a key) ${opens("b")}`,
    );
  }

  // The second reference: the workbench's own editor alone, in the same tab.
  const range = (of, digits = 2) =>
    `${mean(of).toFixed(digits)} (${Math.min(...of).toFixed(digits)}-${Math.max(...of).toFixed(digits)})`;
  const perKey = (of) =>
    Object.entries(of)
      .sort((x, y) => y[1] - x[1])
      .map(([c, n]) => `${c} ${n.toFixed(2)}`)
      .join(", ");
  const perUpdate = ({ updates, transactions }) =>
    `${(transactions / CHECK_KEYS).toFixed(2)} transactions in ${(updates / CHECK_KEYS).toFixed(2)} updates`;
  const pageLine = (p) =>
    `${p.elements} elements (${p.drawn} drawn), ${p.rules} style rules; ${p.listeners.count} listeners for a key's events between the editor and the window${p.listeners.nodes.length ? `: ${p.listeners.nodes.join("; ")}` : ""}`;
  console.log(
    `editor alone: the workbench's C editor view moved out of the page into a ${Math.round(box.width)} x ${Math.round(box.height)} px box after the body, the body display:none, and put back after each pass (checked: focus, caret, scroll position, size; before each pass in its tab it typed, completed and sent doc_edit)`,
  );
  console.log(
    `  the checks held at the latest ${settling.alone * 2 + 2} frames after taking the editor out, ${settling.back * 2 + 2} after putting it back`,
  );
  console.log(
    `  the computed style of the editor's elements, alone against in the page: ${styleChanges.other.length} values differ${styleChanges.other.length ? `: ${styleChanges.other.slice(0, 12).join("; ")}` : ""}; the page's custom properties set above the editor and no longer inherited: ${styleChanges.custom.join(", ") || "none"}`,
  );
  console.log(`  workbench's tab, page shown: ${pageLine(around.w)}`);
  console.log(`  workbench's tab, editor alone: ${pageLine(around.a)}`);
  console.log(`  bare page: ${pageLine(around.b)}`);
  plain.forEach(({ w, a, b, commands }, r) => {
    console.log(`  round ${r + 1}: ${line("editor alone", a)}`);
    console.log(
      `  round ${r + 1}: workbench to editor alone: ${ratios(w, a)}; editor alone to bare: ${ratios(a, b)}`,
    );
    console.log(
      `  round ${r + 1}: at rest (no keys, ${(w.ms / 1000).toFixed(1)} s, ms a key-equivalent): workbench ${w.rest.toFixed(2)}, editor alone ${a.rest.toFixed(2)}`,
    );
    console.log(
      `  round ${r + 1}: commands a key (${CHECK_KEYS} keys, counted from fetch): workbench ${perKey(commands.w.counted)}; editor alone ${perKey(commands.a.counted)}`,
    );
    console.log(
      `  round ${r + 1}: the editor's transactions and updates a key (${CHECK_KEYS} keys): workbench ${perUpdate(commands.w.updates)}; editor alone ${perUpdate(commands.a.updates)}; bare page (once) ${perUpdate(bareUpdates)}`,
    );
  });
  const aloneCpu = plain.map(({ w, a }) => w.cpu / a.cpu);
  const aloneP95 = plain.map(({ w, a }) => w.p95 / a.p95);
  const verdict = (of, limit) =>
    `${mean(of).toFixed(2)}x (rounds ${Math.min(...of).toFixed(2)}-${Math.max(...of).toFixed(2)}; target <= ${limit}: ${mean(of) <= limit ? "met" : "not met"})`;
  console.log(
    `the target, main thread a key <= 1.4x and p95 key to paint <= 1.2x the reference, over ${rounds} rounds:`,
  );
  if (plainK) {
    console.log(
      `  against the stock page with its completion asked at the keystroke, as the workbench's is (basicSetup, C++, a whole-document linter, word completion): main thread ${verdict(cpuRatios, 1.4)}, p95 ${verdict(p95Ratios, 1.2)}`,
    );
    const asSet = (key) => plain.map((p) => p.w[key] / p.b[key]);
    console.log(
      `  beside it, against the stock page as basicSetup sets it (its list asked after 100 ms without a key): main thread ${verdict(asSet("cpu"), 1.4)}, p95 ${verdict(asSet("p95"), 1.2)}`,
    );
  } else
    console.log(
      `  against the stock page (basicSetup, C++, a whole-document linter, word completion): main thread ${verdict(cpuRatios, 1.4)}, p95 ${verdict(p95Ratios, 1.2)}`,
    );
  console.log(
    `  against the workbench's editor alone (its own extensions): main thread ${verdict(aloneCpu, 1.4)}, p95 ${verdict(aloneP95, 1.2)}`,
  );
  for (const [name, of] of [
    ["workbench", "w"],
    ["editor alone", "a"],
    ["bare page", "b"],
    ...(plainK ? [["bare page, completion at the keystroke", "k"]] : []),
  ])
    console.log(
      `  ${name}: main thread ${range(
        plain.map((p) => p[of].cpu),
        1,
      )} ms a key, p50 ${range(
        plain.map((p) => p[of].p50),
        1,
      )} ms, p95 ${range(
        plain.map((p) => p[of].p95),
        1,
      )} ms, ${range(plain.map((p) => p[of].requests))} requests a key${of === "k" ? "" : `, at rest ${of === "b" ? `${bareRest.toFixed(2)} (once)` : range(plain.map((p) => p[of].rest))} ms a key-equivalent`}`,
    );
  console.log(
    `  last turn (main at 7c91756a, 200 keys x 3 rounds, against a stock page with basicSetup, C++, a whole-document linter and word completion): main thread 1.87-1.92x, p95 1.26-1.30x; last stop (main at 99f52db1, the same keys, five runs) 1.73-1.88x (mean 1.81x), p95 1.10-1.25x (mean 1.19x); main at 081675ed before the caret's held blink and the view's own layout (four runs) 1.78-2.07x (mean 1.95x), p95 1.15-1.40x (mean 1.25x), after them 1.52-1.88x (mean 1.70x), p95 1.01-1.20x (mean 1.10x); main at 58a2c645 (four runs) 1.61-1.81x (mean 1.72x), p95 1.02-1.16x (mean 1.07x), with the caret check that no longer recalculates style 1.65-1.79x (mean 1.73x), p95 1.05-1.40x (mean 1.19x); main at 0536cf42 (five runs, pinned to five cores) 1.48-1.84x (mean 1.73x), p95 1.00-1.18x (mean 1.08x), with the problems drawn at the typing's pause 1.51-1.78x (mean 1.58x), p95 0.91-1.03x (mean 0.99x); today ${mean(cpuRatios).toFixed(2)}x and ${mean(p95Ratios).toFixed(2)}x, load ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`,
  );
  if (table) {
    const median = (of) => {
      const sorted = [...of].sort((x, y) => x - y);
      const m = sorted.length >> 1;
      return sorted.length % 2 ? sorted[m] : (sorted[m - 1] + sorted[m]) / 2;
    };
    const spread = (of) =>
      `${Math.min(...of).toFixed(2)} to ${Math.max(...of).toFixed(2)}`;
    console.log(
      `what each part of the editor costs a key: each switched off alone in the workbench's tab (page shown), ${table.keys} keys a pass, ${table.rounds} rounds, against the passes with everything on before and after its group of three (${table.on.length} passes, main thread ${range(
        table.on.map((p) => p.cpu),
        1,
      )} ms a key, p95 ${range(
        table.on.map((p) => p.p95),
        1,
      )} ms); the stock page ${mean(plain.map((p) => p.b.cpu)).toFixed(1)} ms a key; the saving is the median over the rounds, with its range:`,
    );
    const rows = [
      ...[...table.saved].map(([name, of]) => ({
        name,
        cpu: of.map((o) => o.cpu),
        p95: of.map((o) => o.p95),
        off: median(of.map((o) => o.off.cpu)),
      })),
      {
        name: "the page around the editor (the editor alone, from the rounds)",
        cpu: plain.map((p) => p.w.cpu - p.a.cpu),
        p95: plain.map((p) => p.w.p95 - p.a.p95),
        off: mean(plain.map((p) => p.a.cpu)),
      },
    ].sort((x, y) => median(y.cpu) - median(x.cpu));
    const width = Math.max(...rows.map((r) => r.name.length));
    console.log(
      `  ${"switched off".padEnd(width)}  main thread a key: off, saves (range)     p95 key to paint saves (range)`,
    );
    for (const r of rows)
      console.log(
        `  ${r.name.padEnd(width)}  ${r.off.toFixed(1).padStart(5)} ms, ${median(r.cpu).toFixed(2).padStart(5)} (${spread(r.cpu)})   ${median(r.p95).toFixed(2).padStart(5)} (${spread(r.p95)})`,
      );
  }
  if (phases) printPhases(phases, keys);
  if (layers) printLayers(layers);
  if (profiles)
    compareProfiles(profiles, Number(profiling.split("=")[1] ?? 40));
  if (heaps) compareHeaps(heaps, Number(heaping.split("=")[1] ?? 30));
} finally {
  await chrome.stop();
  await server.stop();
  await rm(work, { recursive: true, force: true });
}
