// The editor index on the status bar: a thread on a repository of some thousands of Rust files is
// opened, and its first root's index shows "building…" and then "ready" with every file of the tree.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { rm } from "node:fs/promises";
import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { editorWindow } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 60_000;
const FILES = 6000;

// Every text the index item shows, in order, recorded from the page itself so that a short
// "building" is not missed between two looks.
function recordIndexItem() {
  window.indexItemTexts = [];
  const look = () => {
    const shown = document.querySelector("[data-index-state]")?.textContent ?? null;
    const seen = window.indexItemTexts;
    if (shown && seen[seen.length - 1] !== shown) seen.push(shown);
  };
  // The document itself: an init script runs before it has an element.
  new MutationObserver(look).observe(document, {
    subtree: true,
    childList: true,
    characterData: true,
  });
}

describe("the editor index on the status bar", () => {
  let browser;
  let page;
  let work;
  let tree;

  before(async () => {
    const files = {};
    for (let i = 0; i < FILES; i++) files[`src/m${i % 40}/f${i}.rs`] = `fn f${i}() {}\nstruct S${i} { x: i32 }\n`;
    ({ browser, page, work, tree } = await editorWindow(server, {
      id: "e2e-index",
      files,
      timeoutMs: STEP_MS,
      onWindow: async (p) => {
        await p.addInitScript(recordIndexItem);
        await p.evaluate(recordIndexItem);
      },
    }));
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("shows the thread's index building and then ready with its file count", async () => {
    const listed = execFileSync("git", ["ls-files", "-co", "--exclude-standard"], { cwd: tree, encoding: "utf8" });
    const count = listed.split("\n").filter((line) => line !== "").length;
    assert.ok(count >= FILES, `${count} files in the worktree`);
    const ready = `Index: ready · ${count.toLocaleString("en-US")} files`;
    const statusBar = page.getByRole("contentinfo");
    await statusBar
      .getByText(ready, { exact: true })
      .waitFor({ timeout: STEP_MS })
      .catch(async (e) => {
        const shown = await page.evaluate(() => window.indexItemTexts);
        throw new Error(
          `${e.message}\nthe item showed ${JSON.stringify(shown)}; the bar: ${await statusBar.innerText()}`,
        );
      });
    const texts = await page.evaluate(() => window.indexItemTexts);
    assert.match(texts[0], /^Index: building… [\d,]+ files?$/, JSON.stringify(texts));
    assert.equal(texts.at(-1), ready, JSON.stringify(texts));
  });
});
