// What a listener on the window or the document costs a key event apart from its own work: a blank
// page with a text box, keydown events dispatched at it with no listener, with eleven listeners that
// return at once (split between the window and the document, capture and bubble, as the workbench's
// are), and with one listener that calls the same eleven functions. Each invocation of a listener
// runs its own microtask checkpoint and context entry; the functions' calls inside one do not.
//
//   node bench/listener_cost_probe.mjs [events] [--rounds=N]
import { startBrowser } from "../web/e2e/harness.mjs";

const events = Number(
  process.argv.slice(2).find((a) => !a.startsWith("--")) ?? 5000,
);
const rounds = Number(
  process.argv.find((a) => a.startsWith("--rounds="))?.slice(9) ?? 3,
);

const { context, stop } = await startBrowser();
try {
  const page = await context.newPage();
  await page.setContent(
    "<div><div><div><div><div id=t contenteditable>x</div></div></div></div></div>",
  );
  for (let r = 0; r < rounds; r++) {
    const out = await page.evaluate((n) => {
      const t = document.getElementById("t");
      const fns = Array.from({ length: 11 }, (_, i) => (e) => {
        if (e.key === `Escape${i}`) console.log(i);
      });
      const at = (i) => [i % 2 ? window : document, i % 3 === 0];
      const run = () => {
        const t0 = performance.now();
        for (let i = 0; i < n; i++)
          t.dispatchEvent(
            new KeyboardEvent("keydown", { bubbles: true, key: "k" }),
          );
        return ((performance.now() - t0) / n) * 1000;
      };
      const res = { none: run() };
      fns.forEach((f, i) => at(i)[0].addEventListener("keydown", f, at(i)[1]));
      res.eleven = run();
      fns.forEach((f, i) =>
        at(i)[0].removeEventListener("keydown", f, at(i)[1]),
      );
      const one = (e) => {
        for (const f of fns) f(e);
      };
      window.addEventListener("keydown", one, true);
      res.one = run();
      window.removeEventListener("keydown", one, true);
      return res;
    }, events);
    console.log(
      `µs a keydown: no listener ${out.none.toFixed(1)}, eleven ${out.eleven.toFixed(1)}, one calling eleven ${out.one.toFixed(1)}`,
    );
  }
} finally {
  await stop();
}
