// A file of a million lines opened as text: chromium (playwright-core) against a real `tarnwick
// --serve` opens it through Go to File (a text file goes straight into the editor, large or not) and
// times the click on its name to the first frame that draws its first line; beside it, in the same browser, a
// bare CodeMirror page (editor_bare_page.mjs, CodeMirror's basics) is handed the same text and timed
// from the hand-over to the first frame that draws its first line, and the bare doc_open invoke of
// the same file in the workbench's page (the back end's share). Prints each run, the medians, the
// ratio of the medians (target <= 2x) and the load. BENCH_PROFILE=1 adds the page's costliest
// functions over the last run's open.
//
//   node bench/large_text_open_bench.mjs [runs]     (from the repository, after scripts/build)
import { readFileSync } from "node:fs";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { startServer } from "../web/e2e/harness.mjs";
import { bareScript } from "./editor_bare_page.mjs";
import { startProfile } from "./cpu_profile.mjs";
import { editorWindow, openByKey } from "../web/e2e/editor-fixture.mjs";

const runs = Number(process.argv[2] ?? 3);
const LINES = 1_000_000;
const text = Array.from(
  { length: LINES },
  (_, i) =>
    `line ${String(i + 1).padStart(7, "0")} of the million, some words after it`,
).join("\n");
// Each run's first line names the run, so that an earlier run's tab, still open, draws none of it.
const firstOf = (run) => `run ${run}: line 0000001`;
const textOf = (run) => `run ${run}: ${text}`;
const load = () =>
  readFileSync("/proc/loadavg", "utf8").trim().split(" ").slice(0, 3).join(" ");
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const server = await startServer();
const { browser, page, tree, threadId } = await editorWindow(server, {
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
try {
  const workbench = [];
  const bare = [];
  const backEnd = [];
  for (let run = 0; run < runs; run++) {
    const name = `million-${run}.txt`;
    const first = firstOf(run);
    await writeFile(join(tree, name), textOf(run));
    // Go to File's steps, timed from the click on the file's name.
    const dialog = page.getByRole("dialog", { name: "Go to File" });
    await openByKey(page, "Control+Shift+N", dialog, 60_000);
    await dialog.getByLabel("File name or path").fill(name);
    const option = dialog.getByRole("option", { name, exact: true });
    await option.waitFor({ timeout: 60_000 });
    await page.evaluate(
      `window.__drawn = (${FIRST_DRAWN})(${JSON.stringify(first)}, 0); undefined`,
    );
    const stopProfile =
      process.env.BENCH_PROFILE && run === runs - 1
        ? await startProfile(page)
        : null;
    const at = await page.evaluate(() => performance.now());
    await option.click();
    const ms = (await page.evaluate(() => window.__drawn)) - at;
    await stopProfile?.("over the open", 30);
    workbench.push(ms);
    backEnd.push(
      await page.evaluate(
        async ([threadId, root, path]) => {
          const t = performance.now();
          // As the editor asks it: the text before the answer's JSON.
          await window.__ipc.invoke("doc_open", {
            threadId,
            root,
            path,
            textFirst: true,
          });
          return performance.now() - t;
        },
        [threadId, tree, name],
      ),
    );

    const barePage = await browser.context.newPage();
    await barePage.setViewportSize(
      page.viewportSize() ?? { width: 1280, height: 800 },
    );
    await barePage.setContent("<!doctype html><html><body></body></html>");
    await barePage.addScriptTag({ content: bareCode });
    await barePage.evaluate((t) => void (window.__text = t), textOf(run));
    bare.push(
      await barePage.evaluate(
        `(() => { const from = performance.now(); const drawn = (${FIRST_DRAWN})(${JSON.stringify(first)}, from); window.startBare(window.__text, false, "javascript", null); return drawn; })()`,
      ),
    );
    await barePage.close();
    console.log(
      JSON.stringify({
        run,
        workbenchFirstLineMs: Math.round(workbench[run]),
        bareFirstLineMs: Math.round(bare[run]),
        docOpenInvokeMs: Math.round(backEnd[run]),
        load: load(),
      }),
    );
  }
  const ratio = median(workbench) / median(bare);
  console.log(
    `a ${LINES.toLocaleString("en")}-line file (${(text.length / 1e6).toFixed(1)} MB) to its first line as text: ${Math.round(median(workbench))} ms, bare CodeMirror ${Math.round(median(bare))} ms, ${ratio.toFixed(2)}x (target <= 2x: ${ratio <= 2 ? "met" : "not met"}); the bare doc_open ${Math.round(median(backEnd))} ms; load ${load()}`,
  );
} finally {
  await browser.stop();
  await server.stop();
}
