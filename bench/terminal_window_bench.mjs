// `seq 1 2000000` in a tab of the Terminal tool window: chromium (playwright-core) opens the workbench
// of a real `tarnwick --serve`, shows the Terminal window from its stripe button, types the command
// and waits until the end mark is drawn, beside the same command under `script -q` (a plain pseudo
// terminal read from a pipe) in the same run. The pane draws with the DOM renderer (WebGL off), so
// the drawn rows are read back: the line above the end mark must be the last number.
//
// Prints both times, their ratio (target: the pane at least 0.5x the speed of `script -q`) and
// whether the last line was drawn; exits non-zero when a target is missed.
//
//   node bench/terminal_window_bench.mjs [COUNT]     (after scripts/build; TARNWICK_BUILD_DIR honoured)
import { spawn } from "node:child_process";
import { withTerminalWindow } from "./terminal_rig.mjs";

const count = Number(process.argv[2] ?? 2_000_000);
const END = "__seq_end__";
const COMMAND = `seq 1 ${count}; echo ${END}`;
const WAIT_MS = Number(process.env.SEQ_WAIT_MS ?? 10 * 60_000);

function underScript() {
  return new Promise((resolve, reject) => {
    const began = performance.now();
    const child = spawn("script", ["-q", "-c", COMMAND, "/dev/null"], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    let tail = "";
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk) => {
      tail = (tail + chunk).slice(-200);
    });
    child.on("error", reject);
    child.on("close", () => {
      if (!tail.includes(END))
        reject(new Error("script -q did not print the end mark"));
      else resolve(performance.now() - began);
    });
  });
}

await withTerminalWindow("terminal", async (page) => {
  const pane = page.locator(".terminal-pane").first();
  await page.waitForFunction(
    () =>
      /[$#] *$/.test(
        (
          document.querySelector(".terminal-pane .xterm-rows")?.textContent ??
          ""
        ).trimEnd() + " ",
      ),
    null,
    { timeout: 60_000 },
  );
  await pane.click();
  await page.keyboard.type(COMMAND);

  const scriptMs = await underScript();

  const began = Date.now();
  await page.keyboard.press("Enter");
  await page.waitForFunction(
    (end) =>
      [...document.querySelectorAll(".terminal-pane .xterm-rows > div")].some(
        (r) => r.textContent.trim() === end,
      ),
    END,
    { timeout: WAIT_MS, polling: "raf" },
  );
  const paneMs = Date.now() - began;
  const last = await page.evaluate((end) => {
    const rows = [
      ...document.querySelectorAll(".terminal-pane .xterm-rows > div"),
    ].map((r) => r.textContent.trim());
    return rows[rows.findIndex((r) => r === end) - 1] ?? "";
  }, END);

  const ratio = scriptMs / paneMs;
  console.log(
    `seq 1 ${count}; load average ${(await import("node:fs")).readFileSync("/proc/loadavg", "utf8").trim()}`,
  );
  console.log(`script -q      : ${scriptMs.toFixed(0)} ms`);
  console.log(`terminal pane  : ${paneMs} ms to the end mark drawn`);
  console.log(
    `speed of the pane / script -q: ${ratio.toFixed(2)} (target >= 0.5)`,
  );
  console.log(`line above the end mark: ${last} (expected ${count})`);
  if (ratio < 0.5 || last !== String(count)) process.exitCode = 1;
});
