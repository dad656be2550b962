// The Markdown viewer as a person uses it: the preview's text grows and shrinks with the editor's
// font zoom; files pasted that the system clipboard does not name (a browser away from them) are
// saved beside the document and linked, one line each; a link to an anchor of another file opens it
// there; diagrams are drawn again in a new theme; code in a language only the editor's own modes
// know is coloured.
import assert from "node:assert/strict";
import { readFile, rm } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { editorWindow, exists, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 30_000;

describe("the Markdown viewer", () => {
  let browser;
  let page;
  let work;
  let tree;

  const editor = () => page.getByRole("textbox", { name: /notes\.md$/ });
  const preview = () => page.getByRole("document", { name: "Markdown preview" });
  const textOf = async () => (await editor().locator(".cm-line").allTextContents()).join("\n");
  const fontSize = () => preview().evaluate((el) => parseFloat(getComputedStyle(el).fontSize));

  before(async () => {
    ({ browser, page, work, tree } = await editorWindow(server, {
      id: "e2e-markdown",
      files: {
        "docs/notes.md": "# Notes\n\nSome text.\n",
        "docs/other.md": `# Other\n\n${"Filler line.\n\n".repeat(80)}## Second Part\n\n${"More filler.\n\n".repeat(80)}The end.\n`,
        "docs/from.md": "# From\n\n[to the second part](other.md#second-part)\n",
        "docs/chart.md": "# Chart\n\n```mermaid\ngraph TD; A-->B\n```\n",
        "docs/script.md": '# Script\n\n```bat\n@rem the build\necho done\n```\n\n```kotlin\nval s = "$name"\n```\n',
      },
      timeoutMs: STEP_MS,
    }));
    await goToFile(page, "docs/notes.md", { exact: true, timeoutMs: STEP_MS });
    await editor().waitFor({ timeout: STEP_MS });
    await page.getByRole("radio", { name: "Split" }).click();
    await preview().getByRole("heading", { name: "Notes" }).waitFor({ timeout: STEP_MS });
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("sizes the preview's text by the editor's font zoom", async () => {
    const base = await fontSize();
    await editor().locator(".cm-line").first().click();
    for (const [key, by] of [
      ["Alt+Shift+Period", 1],
      ["Alt+Shift+Period", 2],
      ["Alt+Shift+Comma", 1],
      ["Alt+Shift+Comma", 0],
      ["Alt+Shift+Comma", -1],
    ]) {
      await page.keyboard.press(key);
      await until(async () => (await fontSize()) === base + by, `${key}: the preview at ${base + by}px`, STEP_MS);
    }
  });

  it("saves pasted files that are not images beside the document and links each on its line", async () => {
    await editor().locator(".cm-line").last().click();
    await page.keyboard.press("Control+End");
    await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(["the plan\n"], "plan.txt", { type: "text/plain" }));
      dt.items.add(new File([new Uint8Array([37, 80, 68, 70])], "two words.pdf", { type: "application/pdf" }));
      document.activeElement.dispatchEvent(
        new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }),
      );
    });
    await until(
      async () => (await textOf()).includes("[](assets/plan.txt)\n[](assets/two%20words.pdf)"),
      "two links, one a line",
      STEP_MS,
    );
    assert.ok(!(await textOf()).includes("![]"));
    await until(() => exists(join(tree, "docs/assets/two words.pdf")), "the saved PDF", STEP_MS);
    assert.equal(await readFile(join(tree, "docs/assets/plan.txt"), "utf8"), "the plan\n");
    assert.deepEqual([...(await readFile(join(tree, "docs/assets/two words.pdf")))], [37, 80, 68, 70]);
  });

  it("puts two dropped images on two lines at the drop point, not at the caret", async () => {
    await editor().locator(".cm-line").last().click();
    await page.keyboard.press("Control+End");
    const empty = editor().locator(".cm-line").nth(1);
    assert.equal(await empty.textContent(), "");
    const box = await empty.boundingBox();
    await empty.evaluate(
      (el, [x, y]) => {
        const dt = new DataTransfer();
        for (const name of ["a.png", "b.png"])
          dt.items.add(new File([new Uint8Array([1, 2, 3])], name, { type: "image/png" }));
        el.dispatchEvent(
          new DragEvent("drop", { dataTransfer: dt, clientX: x, clientY: y, bubbles: true, cancelable: true }),
        );
      },
      [box.x + 2, box.y + box.height / 2],
    );
    await until(
      async () => (await textOf()).startsWith("# Notes\n![](assets/a.png)\n![](assets/b.png)\nSome text."),
      "the two image links where they were dropped",
      STEP_MS,
      textOf,
    );
    assert.deepEqual([...(await readFile(join(tree, "docs/assets/b.png")))], [1, 2, 3]);
  });

  it("opens a link to another file's anchor scrolled there once its preview has drawn", async () => {
    await goToFile(page, "docs/from.md", { exact: true, timeoutMs: STEP_MS });
    const from = page
      .getByRole("document", { name: "Markdown preview" })
      .filter({ has: page.getByRole("heading", { name: "From" }) });
    await from.getByRole("link", { name: "to the second part" }).click();
    const other = page
      .getByRole("document", { name: "Markdown preview" })
      .filter({ has: page.getByRole("heading", { name: "Other", exact: true }) });
    const heading = other.getByRole("heading", { name: "Second Part" });
    await heading.waitFor({ timeout: STEP_MS });
    await until(
      async () => {
        const [h, box] = await Promise.all([heading.boundingBox(), other.boundingBox()]);
        return !!h && !!box && Math.abs(h.y - box.y) < 40;
      },
      "the second part at the top of the other file's preview",
      STEP_MS,
      async () =>
        JSON.stringify({
          heading: await heading.boundingBox(),
          preview: await other.boundingBox(),
          scrollTop: await other.evaluate((e) => [e.scrollTop, e.scrollHeight, e.clientHeight]),
          editor: await page.evaluate(() => [...document.querySelectorAll(".cm-scroller")].map((e) => e.scrollTop)),
        }),
    );
  });

  it("draws a diagram again when the page's theme changes", async () => {
    await goToFile(page, "docs/chart.md", { exact: true, timeoutMs: STEP_MS });
    const diagram = page.locator(".md-preview .mermaid[data-tk-diagram]");
    await diagram.locator("svg").waitFor({ timeout: 60_000 });
    const dark = await page.evaluate(() => document.documentElement.dataset.theme === "dark");
    const before = await diagram.locator("svg").getAttribute("id");
    await page.evaluate((d) => {
      document.documentElement.dataset.theme = d ? "light" : "dark";
    }, dark);
    await until(
      async () => (await diagram.getAttribute("data-tk-theme")) === (dark ? "default" : "dark"),
      "the diagram in the new theme",
      STEP_MS,
    );
    await until(
      async () => {
        const id = await diagram
          .locator("svg")
          .getAttribute("id", { timeout: 1_000 })
          .catch(() => null);
        return id !== null && id !== before;
      },
      "a new drawing",
      60_000,
    );
  });

  it("colours code blocks in the languages of the editor's own modes", async () => {
    await goToFile(page, "docs/script.md", { exact: true, timeoutMs: STEP_MS });
    await page.getByRole("textbox", { name: /script\.md$/ }).waitFor({ timeout: STEP_MS });
    await page.getByRole("radio", { name: "Split" }).click();
    const shown = () => page.getByRole("document", { name: "Markdown preview" });
    // Batch files have no CodeMirror mode of CodeMirror's own.
    await shown().locator("code.language-bat .md-tok-keyword", { hasText: "echo" }).waitFor({ timeout: STEP_MS });
    await shown()
      .locator("code.language-bat .md-tok-comment", { hasText: "@rem the build" })
      .waitFor({ timeout: STEP_MS });
    await shown().locator("code.language-kotlin .md-tok-keyword", { hasText: "val" }).waitFor({ timeout: STEP_MS });
  });
});
