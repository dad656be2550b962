// The DOM nodes a key adds and removes, in the workbench's tab as the typing probes set it up and in
// the stock page, by the class of the element they were added to or removed from. Blink's garbage
// sets the collector's cycles off, and each cycle marks the tab's whole script heap, so nodes made
// and dropped at every key cost more in the workbench's larger tab than in the stock page.
//
//   node bench/editor_dom_churn_probe.mjs [keys]   (from the repository, after scripts/build)
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startBrowser, startServer } from "../web/e2e/harness.mjs";
import { openBareToType, typingWorkbench } from "./editor_bare_page.mjs";
import { benchArgs, FRAME_ARGS } from "./key_paint_probe.mjs";

const keys = Number(benchArgs()[0] ?? 100);

// Counts, by the parent's class (or tag) and the node's own, what the observer sees added and
// removed while `type` runs.
async function churn(page, type) {
  await page.evaluate(() => {
    const counts = new Map();
    const nameOf = (n) =>
      n.nodeType === 3
        ? "#text"
        : `${n.nodeName.toLowerCase()}${n.classList?.length ? `.${[...n.classList].slice(0, 2).join(".")}` : ""}`;
    const add = (key, by) => counts.set(key, (counts.get(key) ?? 0) + by);
    const observer = new MutationObserver((records) => {
      for (const r of records) {
        if (r.type !== "childList") continue;
        const where = nameOf(r.target);
        for (const n of r.addedNodes) add(`+ ${nameOf(n)} in ${where}`, 1);
        for (const n of r.removedNodes) add(`- ${nameOf(n)} in ${where}`, 1);
      }
    });
    observer.observe(document, { childList: true, subtree: true });
    window.__churn = { counts, observer };
  });
  await type();
  return page.evaluate(() => {
    const { counts, observer } = window.__churn;
    observer.takeRecords();
    observer.disconnect();
    return [...counts];
  });
}

function print(name, rows) {
  const total = (sign) =>
    rows.filter(([k]) => k.startsWith(sign)).reduce((a, [, n]) => a + n, 0);
  console.log(
    `${name}: ${(total("+") / keys).toFixed(1)} nodes added and ${(total("-") / keys).toFixed(1)} removed a key`,
  );
  for (const [k, n] of rows.sort((a, b) => b[1] - a[1]).slice(0, 25))
    console.log(`  ${(n / keys).toFixed(2)}  ${k}`);
}

const server = await startServer();
const browser = await startBrowser({ args: FRAME_ARGS });
const work = await mkdtemp(join(tmpdir(), "tarnwick-bench-churn-"));
try {
  const page = await typingWorkbench(
    browser.context,
    server,
    work,
    "bench-churn",
  );
  print(
    "workbench",
    await churn(page, () =>
      page.keyboard.type("k".repeat(keys), { delay: 25 }),
    ),
  );
  const stock = await openBareToType(browser.context, { stock: true });
  print(
    "stock page",
    await churn(stock, () =>
      stock.keyboard.type("k".repeat(keys), { delay: 25 }),
    ),
  );
} finally {
  await browser.stop();
  await server.stop();
  await rm(work, { recursive: true, force: true });
}
