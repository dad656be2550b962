// The editor in chromium (playwright-core) against a real `tarnwick --serve`, each typing figure
// beside a bare CodeMirror page in the same browser (the same document, no sync, no preferences)
// typed the same way, with the ratios of the p95s and of the main thread's time a key:
//  1. typing into a 5,000-line C file with clangd on: key to paint (the key event's time to the end
//     of the first frame that shows the key, see key_paint_probe.mjs), p50/p95, and the main
//     thread's time a key; the bare page has the same facilities with CodeMirror's C++ mode;
//  2. typing into a 1 MB document while another writer's patches arrive at 50 Hz (each one a real
//     doc_edit, then its doc_patched sent to the page), after the same typing with none arriving,
//     each with the page's requests to the back end a key; the patched keys go on a line of their
//     own, so that both start at the line's first column as the bare page's do. A second bare page
//     as large as the workbench's editor is printed beside the bare page that fills the window.
//     --rounds=N types the patched keys N times, a line each, each round beside its references in
//     turn (the workbench first in odd rounds): the bare page, the bare page with the file's
//     language (JavaScript, as the program shows the file) and a stock CodeMirror 6 page;
//  3. "Open as Text" of a 100 MB file from the hex viewer: time to the first frame showing its
//     text, beside a bare doc_open invoke of the same file in the same page.
//  The C file is typed into a second bare page as well, its editor as large as the workbench's and
//  its text in the same size and line height: how many lines it draws and when the typed line
//  starts to scroll sideways depend on both. Its ratios are printed beside the target's, which stay
//  against the bare page that fills the window.
//
//  With --patches-alone, first the patches without typing (10 s): the page's main-thread time for
//  each, above what the page costs idle. --typing-only leaves out 3. --profile samples the page's
//  CPU while 2 types (and while the patches come alone), and the bare page's while it types the
//  same, and prints the costliest functions of each a key (a patch); --save=<prefix> writes the
//  profiles as <prefix>-<name>.cpuprofile.
//
//   node bench/editor_page_bench.mjs [keys] [patches a second] [--rounds=N] [--on-demand] [--patches-alone] [--typing-only] [--profile] [--save=<prefix>]
//   (from the repository, after scripts/build)
import { readFileSync } from "node:fs";
import { availableParallelism } from "node:os";
import { compareProfiles, profileTimes } from "./cpu_profile.mjs";
import { geometricMean } from "./figures.mjs";
import { rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { startServer } from "../web/e2e/harness.mjs";
import { bareScript, cDoc, writeCompileCommands } from "./editor_bare_page.mjs";
import {
  benchArgs,
  FRAME_ARGS,
  FRAME_MODE,
  mainThreadMs,
  PROBE,
  quantile,
} from "./key_paint_probe.mjs";
import {
  clangdReady,
  editorWindow,
  goToFile,
} from "../web/e2e/editor-fixture.mjs";

const keys = Number(benchArgs()[0] ?? 300);
// Patches a second from the other writer; 0 types with none arriving.
const patchHz = Number(benchArgs()[1] ?? 50);
// Rounds of the patched keys, each beside its references (--rounds=N).
const roundCount = Number(
  process.argv.find((a) => a.startsWith("--rounds="))?.slice(9) ?? 1,
);
const server = await startServer();
const line =
  "const value = computeSomething(alpha, beta, gamma); // a line of code\n";
const doc = line.repeat(Math.ceil(1_000_000 / line.length));
const { browser, page, work, tree, threadId } = await editorWindow(server, {
  args: FRAME_ARGS,
  id: "bench-editor",
  files: { "one.js": doc, "big.c": cDoc },
  timeoutMs: 60_000,
});
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const profiling = process.argv.includes("--profile");
const profiles = [];
// With --profile, `run` sampled on `onPage`'s main thread: its functions' times per `count` (keys or
// patches), kept under `name` for the comparison printed at the end.
async function sampled(name, onPage, count, run) {
  if (!profiling) return run();
  const cdp = await onPage.context().newCDPSession(onPage);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
  await cdp.send("Profiler.start");
  const answer = await run();
  const { profile } = await cdp.send("Profiler.stop");
  await cdp.detach();
  const saved = process.argv.find((a) => a.startsWith("--save="));
  if (saved)
    await writeFile(
      `${saved.slice("--save=".length)}-${name}.cpuprofile`,
      JSON.stringify(profile),
    );
  profiles.push({ name, times: profileTimes(profile, count()) });
  return answer;
}
// The page's requests to the back end so far, as Playwright sees them: those of its workers too
// (the edits go from one where the page can), which the page's resource timing does not list. None
// in the bare pages.
const invokes = new Map();
const requestsSent = async (onPage) => {
  if (!invokes.has(onPage)) {
    invokes.set(onPage, 0);
    onPage.on("request", (r) => {
      if (r.url().includes("/__ipc/invoke"))
        invokes.set(onPage, invokes.get(onPage) + 1);
    });
  }
  return invokes.get(onPage);
};
// Types the keys into the focused editor: the key-to-paint figures, the main thread's time and the
// requests a key.
async function typeKeys(onPage, count, name = null, key = "k") {
  const asked = await requestsSent(onPage);
  const from = await mainThreadMs(onPage);
  const type = () => onPage.keyboard.type(key.repeat(count), { delay: 25 });
  await (name ? sampled(name, onPage, () => count, type) : type());
  const cpu = ((await mainThreadMs(onPage)) - from) / count;
  const requests = ((await requestsSent(onPage)) - asked) / count;
  return Object.assign(await onPage.evaluate(() => window.__paints), {
    cpu,
    requests,
  });
}
try {
  await writeCompileCommands(tree, "big.c");
  await writeFile(
    join(tree, "huge.log"),
    "0123456789abcdef"
      .repeat(4)
      .concat("\n")
      .repeat(Math.ceil((100 * 1024 * 1024) / 65)),
  );

  // 1. Typing in C with clangd on, the caret in the last function's body.
  await goToFile(page, "big.c", { exact: true, timeoutMs: 60_000 });
  const cEditor = page.getByRole("textbox", { name: /^Editor for .*big\.c$/ });
  await cEditor.waitFor({ timeout: 60_000 });
  await clangdReady(page);
  await cEditor.click();
  await page.keyboard.press("Control+End");
  await page.keyboard.press("ArrowUp");
  await page.keyboard.press("ArrowUp");
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  await page.evaluate(PROBE, ".editor-area .cm-content");
  // What clangd and the editor still do after opening is over first.
  await sleep(3000);
  const inC = await typeKeys(page, keys);
  // The editor's box and its text's size, for the bare page of the same size.
  const cBox = await page.evaluate(() => {
    const editor = document.querySelector(".editor-area .cm-editor");
    const line = editor.querySelector(".cm-line");
    const r = editor.getBoundingClientRect();
    const style = getComputedStyle(line);
    return {
      width: Math.round(r.width),
      height: Math.round(r.height),
      fontSize: style.fontSize,
      lineHeight: style.lineHeight,
      charWidth:
        editor.querySelector(".cm-content").cmTile.root.view
          .defaultCharacterWidth,
    };
  });

  // 2. Typing with patches arriving.
  await goToFile(page, "one.js", { exact: true, timeoutMs: 60_000 });
  const editor = page.getByRole("textbox", { name: /^Editor for .*one\.js$/ });
  await editor.waitFor({ timeout: 60_000 });
  await editor.click();
  await page.keyboard.press("Control+End");
  await page.evaluate(PROBE, ".editor-area .cm-content");
  // The other writer runs here, not in the page, so that reading the document's text at 50 Hz
  // costs the page nothing: only its patches reach it.
  const label = await page.evaluate(() => window.__ipc.currentLabel());
  const invoke = async (cmd, args) => {
    const response = await fetch(`${server.origin}/__ipc/invoke`, {
      method: "POST",
      headers: {
        "Content-Type": "application/json",
        "X-Tarnwick-Token": server.token,
      },
      body: JSON.stringify({ cmd, label, args }),
    });
    const body = await response.json().catch(() => null);
    if (response.status !== 200) throw body;
    return body;
  };
  const opened = await invoke("doc_open", {
    threadId,
    root: tree,
    path: "one.js",
  });
  let writing = patchHz > 0;
  let written = 0;
  const write = async () => {
    while (writing) {
      const tick = new Promise((r) => setTimeout(r, 1000 / patchHz));
      try {
        const snap = await invoke("doc_snapshot", { doc: opened.id });
        const changes = [{ from: 0, to: 0, insert: "x" }];
        const version = await invoke("doc_edit", {
          doc: opened.id,
          baseVersion: snap.version,
          changes,
        });
        await invoke("__emit", {
          event: "doc_patched",
          payload: {
            doc: opened.id,
            baseVersion: snap.version,
            version,
            changes,
          },
        });
        written++;
      } catch {
        // Beaten by the page's own edit: the next tick writes again.
      }
      await tick;
    }
  };
  let alone = null;
  if (process.argv.includes("--patches-alone") && patchHz > 0) {
    // What the editor still does after opening (its first parse, the language server) is over first.
    await sleep(5000);
    const idleFrom = await mainThreadMs(page);
    await sleep(2000);
    const idlePerMs = ((await mainThreadMs(page)) - idleFrom) / 2000;
    const from = await mainThreadMs(page);
    const started = Date.now();
    await sampled(
      "patches alone",
      page,
      () => written,
      async () => {
        const writes = write();
        await sleep(10_000);
        writing = false;
        await writes;
        await sleep(300);
      },
    );
    const cpu =
      (await mainThreadMs(page)) - from - idlePerMs * (Date.now() - started);
    alone = { patches: written, ms: cpu / written, idle: idlePerMs * 1000 };
    writing = true;
    written = 0;
  }
  // The same typing with no patches first: what the patches add to it. In another letter: a word of
  // the patched keys' letter on the line above would have word completion list it at every patched
  // key, which neither the bare page nor the quiet keys show.
  const quiet = await typeKeys(page, keys, "workbench, no patches", "j");
  // The patched keys start a line of their own, as the bare page's do: typed on after the quiet
  // ones, every one of them scrolled sideways, where the bare page's first 160 do not. Each round
  // types a line of its own.
  // A letter of its own each round, one no word of the document starts with (nor the patches'
  // "x"): the round before's line would otherwise have word completion list it at every key.
  const roundLetters = ["k", "q", "z", "w", "m"];
  const patchedRound = async (name, letter) => {
    await page.keyboard.press("Enter");
    await sleep(500);
    await page.evaluate(() => (window.__paints = []));
    writing = patchHz > 0;
    written = 0;
    const writer = write();
    const askedFrom = await requestsSent(page);
    const cpuFrom = await mainThreadMs(page);
    await sampled(
      name,
      page,
      () => keys,
      () => page.keyboard.type(letter.repeat(keys), { delay: 25 }),
    );
    const cpu = ((await mainThreadMs(page)) - cpuFrom) / keys;
    const requests = ((await requestsSent(page)) - askedFrom) / keys;
    writing = false;
    await writer;
    return Object.assign(await page.evaluate(() => window.__paints), {
      cpu,
      requests,
      written,
    });
  };
  // The same document typed the same way in CodeMirror alone: with its basics only, and with the
  // facilities the editor's views use (JavaScript mode included), neither kept in step.
  const script = await bareScript();
  const typeBare = async (
    full,
    text = doc,
    language = "javascript",
    box = null,
    name = null,
  ) => {
    const barePage = await browser.context.newPage();
    await barePage.setContent(
      box
        ? `<!doctype html><style>.cm-editor { width: ${box.width}px; height: ${box.height}px } .cm-scroller { font-size: ${box.fontSize}; line-height: ${box.lineHeight} !important }</style><body style='margin:0;height:100vh'></body>`
        : "<!doctype html><body style='margin:0;height:100vh'></body>",
    );
    await barePage.addScriptTag({ content: script });
    await barePage.evaluate(
      (a) => window.startBare(...a),
      [text, full, language],
    );
    if (box)
      box.bareCharWidth = await barePage.evaluate(
        () =>
          document.querySelector(".cm-content").cmTile.root.view
            .defaultCharacterWidth,
      );
    // Clicked like the editor, so that the pointer rests on the text in both.
    await barePage.click(".cm-content");
    await barePage.keyboard.press("Control+End");
    if (language === "cpp")
      for (const key of ["ArrowUp", "ArrowUp", "End", "Enter"])
        await barePage.keyboard.press(key);
    await barePage.evaluate(PROBE, ".cm-content");
    await sleep(1000);
    const typed = await typeKeys(barePage, keys, name);
    await barePage.close();
    return typed;
  };
  // Rounds of the patched keys, each beside the references in turn (the workbench first in odd
  // rounds): the bare page, the same with the file's language (as the program shows a .js file) and
  // a stock CodeMirror 6 page with word completion asked at the keystroke.
  const rounds = [];
  for (let i = 0; i < roundCount; i++) {
    const round = {};
    const references = async () => {
      round.bare = await typeBare(
        false,
        doc,
        "javascript",
        null,
        i ? null : "bare",
      );
      round.language = await typeBare(
        "language",
        doc,
        "javascript",
        null,
        i ? null : "language",
      );
      round.stock = await typeBare("stock-at-key", doc, "javascript");
    };
    const workbench = async () => {
      round.synced = await patchedRound(
        i ? `workbench ${i + 1}` : "workbench",
        roundLetters[i % roundLetters.length],
      );
    };
    for (const step of i % 2 === 0
      ? [workbench, references]
      : [references, workbench])
      await step();
    round.load = readFileSync("/proc/loadavg", "utf8").split(" ")[0];
    rounds.push(round);
  }
  const { synced, bare } = rounds[0];
  const syncedCpu = synced.cpu;
  const syncedRequests = synced.requests;
  written = synced.written;
  // The typed keys that made it into the back end's text, once the page has caught up.
  await sleep(1500);
  const after = await invoke("doc_snapshot", { doc: opened.id });
  const kept = after.text
    .match(new RegExp(`j*(\\n[${roundLetters.join("")}]*)*\\s*$`))[0]
    .replace(/\s/g, "").length;
  // The same at the workbench editor's size: its typed line starts to scroll sideways as soon.
  const sizedBare = await typeBare(false, doc, "javascript", cBox);
  const same = await typeBare(true, doc, "javascript", null, "same facilities");
  const sameC = await typeBare(true, cDoc, "cpp");
  const sizedC = await typeBare(true, cDoc, "cpp", cBox);

  report();
  if (profiling) compareProfiles(profiles, 25);
  if (!process.argv.includes("--typing-only")) {
    // 3. Open as Text of 100 MB, and the bare doc_open beside it.
    await goToFile(page, "huge.log", { exact: true, timeoutMs: 60_000 });
    const openAsText = page.getByRole("button", { name: "Open as Text" });
    await openAsText.waitFor({ timeout: 60_000 });
    const started = Date.now();
    await openAsText.click();
    await page
      .getByRole("textbox", { name: /^Editor for .*huge\.log$/ })
      .waitFor({ timeout: 300_000 });
    await page.evaluate(
      () => new Promise((r) => requestAnimationFrame(() => r())),
    );
    const openMs = Date.now() - started;
    const bareOpenMs = await page.evaluate(
      async ([threadId, root]) => {
        const t = performance.now();
        await window.__ipc.invoke("doc_open", {
          threadId,
          root,
          path: "huge.log",
        });
        return performance.now() - t;
      },
      [threadId, tree],
    );
    console.log(
      `Open as Text of 100 MB: first paint ${openMs} ms; bare doc_open in the page ${bareOpenMs.toFixed(0)} ms; ratio ${(openMs / bareOpenMs).toFixed(2)}`,
    );
  }

  function report() {
    console.log(
      `keys ${keys}, ${FRAME_MODE}; load average ${readFileSync("/proc/loadavg", "utf8").trim()}`,
    );
    const p95 = (of) => quantile(of, 0.95);
    console.log(
      `typing into a 5,000-line C file, clangd on: key to paint p50 ${quantile(inC, 0.5).toFixed(2)} ms, p95 ${p95(inC).toFixed(2)} ms (${inC.length} keys); main thread ${inC.cpu.toFixed(1)} ms a key`,
    );
    console.log(
      `CodeMirror with the editor's facilities, C++ mode: key to paint p50 ${quantile(sameC, 0.5).toFixed(2)} ms, p95 ${p95(sameC).toFixed(2)} ms (${sameC.length} keys); main thread ${sameC.cpu.toFixed(1)} ms a key`,
    );
    console.log(
      `C file to the bare page: p95 ${(p95(inC) / p95(sameC)).toFixed(2)}x (target <= 1.2), main thread ${(inC.cpu / sameC.cpu).toFixed(2)}x (target <= 1.4)`,
    );
    console.log(
      `the same at the workbench editor's size (${cBox.width}x${cBox.height} px, ${cBox.fontSize}/${cBox.lineHeight}, characters ${cBox.charWidth.toFixed(2)} px wide in the workbench, ${cBox.bareCharWidth.toFixed(2)} px here): key to paint p50 ${quantile(sizedC, 0.5).toFixed(2)} ms, p95 ${p95(sizedC).toFixed(2)} ms; main thread ${sizedC.cpu.toFixed(1)} ms a key; C file to it: p95 ${(p95(inC) / p95(sizedC)).toFixed(2)}x, main thread ${(inC.cpu / sizedC.cpu).toFixed(2)}x`,
    );
    console.log(
      `typing into 1 MB with patches at ${patchHz} Hz: key to paint p50 ${quantile(synced, 0.5).toFixed(2)} ms, p95 ${quantile(synced, 0.95).toFixed(2)} ms (${synced.length} keys; target p95 < 16 ms); main thread ${syncedCpu.toFixed(1)} ms a key, ${syncedRequests.toFixed(2)} requests a key`,
    );
    console.log(
      `typing into 1 MB with no patches, just before: key to paint p50 ${quantile(quiet, 0.5).toFixed(2)} ms, p95 ${quantile(quiet, 0.95).toFixed(2)} ms; main thread ${quiet.cpu.toFixed(1)} ms a key, ${(quiet.cpu / bare.cpu).toFixed(2)}x bare, ${quiet.requests.toFixed(2)} requests a key; the patches add ${(syncedCpu - quiet.cpu).toFixed(1)} ms a key`,
    );
    console.log(
      `bare CodeMirror, no sync: key to paint p50 ${quantile(bare, 0.5).toFixed(2)} ms, p95 ${quantile(bare, 0.95).toFixed(2)} ms (${bare.length} keys); main thread ${bare.cpu.toFixed(1)} ms a key`,
    );
    console.log(
      `bare CodeMirror at the workbench editor's size (${cBox.width}x${cBox.height} px): key to paint p50 ${quantile(sizedBare, 0.5).toFixed(2)} ms, p95 ${quantile(sizedBare, 0.95).toFixed(2)} ms; main thread ${sizedBare.cpu.toFixed(1)} ms a key; 1 MB with patches to it ${(syncedCpu / sizedBare.cpu).toFixed(2)}x, with none ${(quiet.cpu / sizedBare.cpu).toFixed(2)}x`,
    );
    console.log(
      `CodeMirror with the editor's facilities, no sync: key to paint p50 ${quantile(same, 0.5).toFixed(2)} ms, p95 ${quantile(same, 0.95).toFixed(2)} ms (${same.length} keys); main thread ${same.cpu.toFixed(1)} ms a key`,
    );
    console.log(
      `typed keys in the document afterwards: ${kept} of ${(1 + roundCount) * keys}; patches written ${written} in the first round`,
    );
    if (alone)
      console.log(
        `patches alone at ${patchHz} Hz: ${alone.patches} in 10 s, main thread ${alone.ms.toFixed(1)} ms a patch (above ${alone.idle.toFixed(0)} ms a second idle)`,
      );
    const ratio = (of) => (p95(synced) / p95(of)).toFixed(2);
    const cpuRatio = (of) => (syncedCpu / of.cpu).toFixed(2);
    console.log(
      `1 MB ratio of the p95s: to bare ${ratio(bare)}, to the same facilities ${ratio(same)} (target <= 1.2); of the main thread's time a key: to bare ${cpuRatio(bare)}, to the same facilities ${cpuRatio(same)} (target <= 1.4)`,
    );
    // Each round: the patched keys' main thread to each reference typed beside them.
    for (const [i, r] of rounds.entries()) {
      const to = (of) =>
        `${(r.synced.cpu / of.cpu).toFixed(2)}x (${of.cpu.toFixed(1)} ms, p95 ${(p95(r.synced) / p95(of)).toFixed(2)}x)`;
      console.log(
        `round ${i + 1} (load ${r.load}): patched keys ${r.synced.cpu.toFixed(1)} ms a key, p95 ${p95(r.synced).toFixed(1)} ms, ${r.synced.written} patches; to bare ${to(r.bare)}, to bare with the file's language ${to(r.language)}, to the stock page ${to(r.stock)}`,
      );
    }
    if (rounds.length > 1) {
      const mean = (f) => geometricMean(rounds.map(f)).toFixed(2);
      console.log(
        `${rounds.length} rounds, the patched keys' main thread (geometric mean; target <= 1.5x): to bare ${mean((r) => r.synced.cpu / r.bare.cpu)}x, to bare with the file's language ${mean((r) => r.synced.cpu / r.language.cpu)}x, to the stock page ${mean((r) => r.synced.cpu / r.stock.cpu)}x; cores ${availableParallelism()}`,
      );
    }
  }
} finally {
  await browser.stop();
  await server.stop();
  await rm(work, { recursive: true, force: true });
}
