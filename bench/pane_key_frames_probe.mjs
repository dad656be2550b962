// What the browser does for each key typed into a Terminal pane with nothing else printing: chromium
// (playwright-core) opens the Terminal window of a real `tarnwick --serve` (bench/terminal_rig.mjs),
// types `x` into its pane, each key after the last one's echo (bench/echo_binding.mjs), and prints
// from Chromium's trace the work a key (style, layout, paint, layerize, commit), and the page's
// composited layers. `--style=CSS` adds a style sheet to the page for every other pass, the passes
// alternated, so that its effect on a key's frame is read beside the page as it is.
//
//   node bench/pane_key_frames_probe.mjs [keys] [--style=CSS]   (after scripts/build)
import { ECHO_WATCH, echoBinding, typeEchoed } from "./echo_binding.mjs";
import { pageLayers, printLayers } from "./layer_tree.mjs";
import { withTerminalWindow } from "./terminal_rig.mjs";
import {
  printPhases,
  TRACE_CATEGORIES,
  tracePage,
  tracePhases,
} from "./trace_phases.mjs";

const keys = Number(process.argv.find((a) => /^\d+$/.test(a)) ?? 150);
const style = process.argv
  .find((a) => a.startsWith("--style="))
  ?.slice("--style=".length);

await withTerminalWindow("pane-keys", async (page) => {
  const pane = page.locator(".terminal-tab-body:not([hidden]) .terminal-pane");
  await page.waitForFunction(
    () =>
      /[$#] *$/.test(
        (
          document.querySelector(
            ".terminal-tab-body:not([hidden]) .terminal-pane .xterm-rows",
          )?.textContent ?? ""
        ).trimEnd() + " ",
      ),
    null,
    { timeout: 60_000 },
  );
  const echoed = await echoBinding(page);
  await page.evaluate(ECHO_WATCH);
  await page.evaluate(() => {
    const host = document.querySelector(
      ".terminal-tab-body:not([hidden]) .terminal-pane",
    );
    const watched = window.watchEcho(
      host,
      host.querySelector(".xterm-rows"),
      "__echoed",
    );
    const base = watched.typed();
    window.__typed = () => watched.typed() - base;
  });
  await pane.click();
  const type = () =>
    typeEchoed(page, echoed, {
      keys,
      kill: async () => {
        await page.keyboard.press("Control+U");
        await page.waitForFunction(() => window.__typed() === 0);
      },
    });
  await type(); // warm up
  const passes = style ? ["as is", "styled", "as is", "styled"] : ["as is"];
  const traced = [];
  for (const pass of passes) {
    const sheet =
      pass === "styled" ? await page.addStyleTag({ content: style }) : null;
    let times = [];
    const t = await tracePage(
      page,
      async () => (times = await type()),
      TRACE_CATEGORIES,
    );
    const sorted = [...times].sort((a, b) => a - b);
    console.log(
      `${pass}: echo p50 ${sorted[Math.floor(keys / 2)].toFixed(1)} ms, p95 ${sorted[Math.floor(keys * 0.95)].toFixed(1)} ms`,
    );
    traced.push([
      `${pass} ${traced.length + 1}`,
      tracePhases(t.events, t.frame, keys),
    ]);
    if (pass === passes[passes.length - 1] || pass === "styled") {
      const cdp = await page.context().newCDPSession(page);
      const onPage = {
        send: (m, p) => cdp.send(m, p),
        on: (m, fn) => {
          cdp.on(m, fn);
          return () => cdp.off(m, fn);
        },
      };
      printLayers([[pass, await pageLayers(onPage)]]);
      await cdp.detach();
    }
    await sheet?.evaluate((e) => e.remove());
  }
  printPhases(traced, keys, 8);
});
