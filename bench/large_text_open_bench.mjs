// A file of a million lines opened as text: chromium (playwright-core) against a real `tarnwick
// --serve`, two files a run. Under 50 MiB (49 MB) the file is opened through Go to File (a text file
// goes straight into the editor) and timed from the click on its name; over 50 MiB (60 MB, the same
// lines a little longer) Go to File shows it in the hex viewer first, and it is timed from the click
// on "Open as Text". A click counts from its press's own event. Each is timed to the first frame
// that draws its first line; beside each, in the same browser, a bare CodeMirror page
// (editor_bare_page.mjs, CodeMirror's basics) is handed the same text and timed from the hand-over
// to the first frame that draws its first line, the workbench and the bare page taken in turn.
// The third file is JavaScript over 50 MiB, opened the same way: the workbench shows a document that
// large without its language (no mode, no colours, as it does any document over 8 M characters), so
// its bare page is handed the text the same way, and the bare page with JavaScript and its
// highlighting is printed beside it.
// Printed beside it: the same bare page fetching the file itself from a plain file server (node's
// http over the same tree, on the same cores), timed from the fetch; and the bare doc_open invoke of
// the same file in the workbench's page (the back end's share). Prints
// each run, the medians, the ratios of the medians (target <= 2x each), the cores and the load (a
// run at a load over the cores is to be repeated, not counted). BENCH_PROFILE=1 adds the page's
// costliest functions over the last run's opens, BENCH_PROFILE=all over every run's.
//
//   node bench/large_text_open_bench.mjs [runs]     (from the repository, after scripts/build)
import { createReadStream, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { rm, writeFile } from "node:fs/promises";
import { availableParallelism } from "node:os";
import { join } from "node:path";
import { startServer } from "../web/e2e/harness.mjs";
import { bareScript } from "./editor_bare_page.mjs";
import { startProfile } from "./cpu_profile.mjs";
import { editorWindow, openByKey } from "../web/e2e/editor-fixture.mjs";

const runs = Number(process.argv[2] ?? 3);
const LINES = 1_000_000;
const linesOf = (tail) =>
  Array.from(
    { length: LINES },
    (_, i) => `line ${String(i + 1).padStart(7, "0")} of the million${tail}`,
  ).join("\n");
// JavaScript of a million statements, each line one.
const jsLines = () =>
  Array.from(
    { length: LINES },
    (_, i) =>
      `const line${String(i + 1).padStart(7, "0")} = "of the million, some words after it";`,
  ).join("\n");
// The files: the one under 50 MiB opens straight into the editor, those over it in the hex viewer,
// from which "Open as Text" opens them. `lead` starts the first line, the run's name after it.
const FILES = [
  {
    kind: "under",
    over: false,
    ext: ".txt",
    lead: "",
    text: linesOf(", some words after it"),
  },
  {
    kind: "over",
    over: true,
    ext: ".txt",
    lead: "",
    text: linesOf(", some words after it and a few more"),
  },
  { kind: "over-js", over: true, ext: ".js", lead: "// ", text: jsLines() },
];
const MIB = 1024 * 1024;
for (const f of FILES)
  if (f.over !== f.text.length > 50 * MIB)
    throw new Error(`the ${f.kind} file is ${f.text.length} bytes`);
// Each file's first line names its run, so that an earlier tab, still open, draws none of it.
const firstOf = (file, run) =>
  `${file.lead}run ${run} ${file.kind}: ${file.text.slice(0, 12)}`;
const textOf = (file, run) =>
  `${file.lead}run ${run} ${file.kind}: ${file.text}`;
const load = () =>
  readFileSync("/proc/loadavg", "utf8").trim().split(" ").slice(0, 3).join(" ");
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const server = await startServer();
const { browser, page, work, tree, threadId } = await editorWindow(server, {
  id: "bench-large-open",
  files: { "README.md": "large text\n" },
  timeoutMs: 60_000,
});
const bareCode = await bareScript();
// In the page: resolves with the time from `from` to the end of the first frame whose lines show
// FIRST.
const FIRST_DRAWN = `(first, from) => new Promise((done) => {
  const drawn = () => [...document.querySelectorAll(".cm-line")].some((l) => l.textContent.startsWith(first));
  const tick = () => drawn() ? requestAnimationFrame(() => done(performance.now() - from)) : requestAnimationFrame(tick);
  tick();
})`;

// The workbench's open of `name`: Go to File's steps, then the click timed (on the file's name, or
// over 50 MiB on "Open as Text" once the hex viewer shows it) to its first line drawn.
async function openInWorkbench(file, name, first, profiled) {
  const dialog = page.getByRole("dialog", { name: "Go to File" });
  await openByKey(page, "Control+Shift+N", dialog, 60_000);
  await dialog.getByLabel("File name or path").fill(name);
  let target = dialog.getByRole("option", { name, exact: true });
  await target.waitFor({ timeout: 60_000 });
  if (file.over) {
    await target.click();
    target = page.getByRole("button", { name: "Open as Text" });
    await target.waitFor({ timeout: 60_000 });
  }
  // Timed from the press itself (the input event's own time), not from Playwright's call, whose
  // look for the target to be ready to click (25-40 ms) is none of the program's.
  await page.evaluate(
    `window.__drawn = (${FIRST_DRAWN})(${JSON.stringify(first)}, 0);
     window.__pressed = new Promise((r) => addEventListener("pointerdown", (e) => r(e.timeStamp), { capture: true, once: true }));
     undefined`,
  );
  const stopProfile = profiled ? await startProfile(page) : null;
  await target.click();
  const ms =
    (await page.evaluate(() => window.__drawn)) -
    (await page.evaluate(() => window.__pressed));
  await stopProfile?.(`over the open (${file.kind}, ${file.ext})`, 30);
  return ms;
}

// The bare page handed the same text, in a page of its own; with `language`, JavaScript and its
// highlighting too.
async function openBare(text, first, language = false) {
  const barePage = await browser.context.newPage();
  await barePage.setViewportSize(
    page.viewportSize() ?? { width: 1280, height: 800 },
  );
  await barePage.setContent("<!doctype html><html><body></body></html>");
  await barePage.addScriptTag({ content: bareCode });
  await barePage.evaluate((t) => void (window.__text = t), text);
  const ms = await barePage.evaluate(
    `(() => { const from = performance.now(); const drawn = (${FIRST_DRAWN})(${JSON.stringify(first)}, from); window.startBare(window.__text, ${language ? '"language"' : "false"}, "javascript", null); return drawn; })()`,
  );
  await barePage.close();
  return ms;
}

// A plain file server over the tree: "/" a blank page, "/NAME" the file NAME of the tree.
const files = createServer((request, reply) => {
  const name = decodeURIComponent(
    new URL(request.url ?? "/", "http://here").pathname.slice(1),
  );
  const path = join(tree, name);
  if (name === "") {
    reply.writeHead(200, { "Content-Type": "text/html" });
    reply.end("<!doctype html><html><body></body></html>");
  } else if (
    !/^[\w.-]+$/.test(name) ||
    !statSync(path, { throwIfNoEntry: false })?.isFile()
  ) {
    reply.writeHead(404).end();
  } else {
    reply.writeHead(200, { "Content-Type": "text/plain; charset=utf-8" });
    createReadStream(path)
      .on("error", () => reply.destroy())
      .pipe(reply);
  }
});
await new Promise((started) => files.listen(0, "127.0.0.1", started));
const filesOrigin = `http://127.0.0.1:${files.address().port}`;

// The bare page that fetches the file itself from the file server, timed from the fetch.
async function openBareFetched(name, first) {
  const barePage = await browser.context.newPage();
  await barePage.setViewportSize(
    page.viewportSize() ?? { width: 1280, height: 800 },
  );
  await barePage.goto(`${filesOrigin}/`);
  await barePage.addScriptTag({ content: bareCode });
  const ms = await barePage.evaluate(
    `(() => { const from = performance.now(); const drawn = (${FIRST_DRAWN})(${JSON.stringify(first)}, from); fetch(${JSON.stringify(`/${name}`)}).then((r) => r.text()).then((t) => window.startBare(t, false, "javascript", null)); return drawn; })()`,
  );
  await barePage.close();
  return ms;
}

// The back end's share: doc_open as the editor asks it (the text before the answer's JSON; the
// document is open by then, so its answer is written from the rope).
const docOpenMs = (name) =>
  page.evaluate(
    async ([threadId, root, path]) => {
      const t = performance.now();
      await window.__ipc.invoke("doc_open", {
        threadId,
        root,
        path,
        textFirst: true,
      });
      return performance.now() - t;
    },
    [threadId, tree, name],
  );

try {
  const figures = new Map(
    FILES.map((f) => [
      f.kind,
      { workbench: [], bare: [], language: [], fetched: [], backEnd: [] },
    ]),
  );
  for (let run = 0; run < runs; run++) {
    for (const file of FILES) {
      const name = `million-${file.kind}-${run}${file.ext}`;
      const first = firstOf(file, run);
      const text = textOf(file, run);
      await writeFile(join(tree, name), text);
      const of = figures.get(file.kind);
      // Taken in turn: the bare page first in odd runs.
      const bareFirst = run % 2 === 1;
      if (bareFirst) of.bare.push(await openBare(text, first));
      of.workbench.push(
        await openInWorkbench(
          file,
          name,
          first,
          process.env.BENCH_PROFILE === "all" ||
            (process.env.BENCH_PROFILE && run === runs - 1),
        ),
      );
      of.backEnd.push(await docOpenMs(name));
      if (!bareFirst) of.bare.push(await openBare(text, first));
      of.fetched.push(await openBareFetched(name, first));
      if (file.ext === ".js")
        of.language.push(await openBare(text, first, true));
      console.log(
        JSON.stringify({
          run,
          file: `${file.kind} 50 MiB, ${file.ext}`,
          workbenchFirstLineMs: Math.round(of.workbench[run]),
          bareFirstLineMs: Math.round(of.bare[run]),
          ratio: Number((of.workbench[run] / of.bare[run]).toFixed(2)),
          bareFetchedFirstLineMs: Math.round(of.fetched[run]),
          ...(file.ext === ".js"
            ? { bareWithJavaScriptFirstLineMs: Math.round(of.language[run]) }
            : {}),
          docOpenInvokeMs: Math.round(of.backEnd[run]),
          load: load(),
        }),
      );
    }
  }
  for (const file of FILES) {
    const of = figures.get(file.kind);
    const ratio = median(of.workbench) / median(of.bare);
    const from = file.over
      ? "from Open as Text in the hex viewer"
      : "from the click in Go to File";
    const language =
      of.language.length > 0
        ? `; shown without its language, as the workbench shows a document that large: bare CodeMirror with JavaScript and its highlighting ${Math.round(median(of.language))} ms, the workbench ${(median(of.workbench) / median(of.language)).toFixed(2)}x it`
        : "";
    console.log(
      `a ${LINES.toLocaleString("en")}-line ${file.ext} file ${file.over ? "over" : "under"} 50 MiB (${(file.text.length / MIB).toFixed(1)} MiB) to its first line as text, ${from}: ${Math.round(median(of.workbench))} ms, bare CodeMirror ${Math.round(median(of.bare))} ms, ${ratio.toFixed(2)}x (target <= 2x: ${ratio <= 2 ? "met" : "not met"}); beside it bare CodeMirror fetching the file from a plain file server ${Math.round(median(of.fetched))} ms, the workbench ${(median(of.workbench) / median(of.fetched)).toFixed(2)}x it; the bare doc_open ${Math.round(median(of.backEnd))} ms${language}; ${runs} runs, load ${load()}, ${availableParallelism()} cores`,
    );
  }
} finally {
  files.closeAllConnections?.();
  files.close();
  await browser.stop();
  await server.stop();
  // Its files are over 400 MiB.
  await rm(work, { recursive: true, force: true });
}
