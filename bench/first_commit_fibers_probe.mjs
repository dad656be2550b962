// What React's commits make in a welcome screen's load: through a stand-in for React's developer-tools
// hook, given to the page before its scripts, each commit's fibers are counted from the root, and the
// first commit that has the Open button in the page is printed as a tree (host elements with their
// first class, components by their built names, which the minifier shortens) with the components that
// drew nothing marked.
//
//   TARNWICK_BIN=<program> node bench/first_commit_fibers_probe.mjs
//
// A probe, not a benchmark: the walk costs the page's thread time of its own in every commit.
import { startServer } from "../web/e2e/harness.mjs";
import { BROWSER_ARGS, chromium, chromiumPath } from "../web/e2e/browsers.mjs";

const server = await startServer();
const browser = await chromium.launch({
  executablePath: chromiumPath(),
  headless: true,
  args: BROWSER_ARGS,
});
try {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.addInitScript(() => {
    const commits = (window.__commits = []);
    const nameOf = (f) => {
      const t = f.type;
      if (typeof t === "string") {
        const cls =
          typeof f.memoizedProps?.className === "string"
            ? f.memoizedProps.className.split(" ")[0]
            : "";
        return cls ? `${t}.${cls}` : t;
      }
      if (!t) return f.tag === 6 ? "#text" : `tag ${f.tag}`;
      if (typeof t === "function")
        return t.displayName || t.name || "anonymous";
      return (
        t.displayName ||
        String(t.$$typeof ?? "?").replace(/^Symbol\(react\.(.*)\)$/, "$1")
      );
    };
    window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
      supportsFiber: true,
      renderers: new Map(),
      inject: () => 1,
      checkDCE() {},
      onScheduleFiberRoot() {},
      onPostCommitFiberRoot() {},
      onCommitFiberUnmount() {},
      onCommitFiberRoot(_id, root) {
        const lines = [];
        let fibers = 0;
        let empty = 0;
        const walk = (f, depth) => {
          for (; f; f = f.sibling) {
            fibers++;
            const drewNothing =
              typeof f.type === "function" && f.child === null;
            if (drewNothing) empty++;
            lines.push(
              `${"  ".repeat(depth)}${nameOf(f)}${drewNothing ? "  (nothing)" : ""}`,
            );
            walk(f.child, depth + 1);
          }
        };
        walk(root.current.child, 0);
        const open = [...document.querySelectorAll("button")].some(
          (b) => b.textContent.trim() === "Open",
        );
        commits.push({
          at: performance.now(),
          fibers,
          empty,
          open,
          lines: open ? lines : [],
        });
      },
    };
  });
  await page.goto(server.url);
  await page.waitForSelector("[data-areas]");
  // The commits of the areas' load come in the tasks after the attribute.
  await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
  const commits = await page.evaluate(() => window.__commits);
  for (const c of commits)
    console.log(
      `commit at ${c.at.toFixed(1)} ms: ${c.fibers} fibers, ${c.empty} components drew nothing${c.open ? ", Open shown" : ""}`,
    );
  const first = commits.find((c) => c.open);
  if (first)
    console.log(
      `\nthe first commit with the Open button:\n${first.lines.join("\n")}`,
    );
  await context.close();
} finally {
  await browser.close();
  await server.stop();
}
