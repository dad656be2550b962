// Files whose names are not UTF-8, opened from the Project tree: an editor tab shows the name as the
// tree does (each byte that is not UTF-8 as \xHH) and holds that very file; an image is shown.
import assert from "node:assert/strict";
import { rm, writeFile } from "node:fs/promises";
import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { editorWindow, png, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 30_000;
const SHOWN = "\\xff\\xfe-bad.txt";
const IMAGE = "\\xfe\\xff-dot.png";

describe("an editor tab of a name that is not UTF-8", () => {
  let browser;
  let page;
  let work;
  let tree;

  before(async () => {
    ({ browser, page, work, tree } = await editorWindow(server, {
      id: "e2e-editor-names",
      files: { "a.txt": "a\n" },
      timeoutMs: STEP_MS,
    }));
    // The name's bytes, as a path node writes without decoding it.
    await writeFile(
      Buffer.concat([Buffer.from(`${tree}/`), Buffer.from([0xff, 0xfe, 0x2d]), Buffer.from("bad.txt")]),
      "odd\n",
    );
    await writeFile(
      Buffer.concat([Buffer.from(`${tree}/`), Buffer.from([0xfe, 0xff, 0x2d]), Buffer.from("dot.png")]),
      png(),
    );
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("is titled as the Project tree names the file", async () => {
    const projectTree = page.getByRole("tree", { name: "Project" });
    const row = projectTree.getByRole("treeitem", { name: SHOWN, exact: true });
    // The tree learns of the new file from the worktree's watcher.
    await row.waitFor({ timeout: STEP_MS });
    await row.dblclick();

    const area = page.getByRole("region", { name: "Editor", exact: true });
    const tab = area.getByRole("tab", { name: SHOWN });
    await tab.waitFor({ timeout: STEP_MS });
    assert.equal((await tab.textContent()).includes("\ufffd"), false, "no replacement character stands for the bytes");
    assert.ok((await tab.textContent()).includes(SHOWN));
    // The tab holds the file itself.
    const editor = page.getByRole("textbox", { name: /^Editor for / }).filter({ hasText: "odd" });
    await editor.waitFor({ timeout: STEP_MS });
    await until(
      async () => (await area.getByRole("tab", { selected: true }).textContent()).includes(SHOWN),
      "the tab active",
      STEP_MS,
    );
  });

  it("shows an image of such a name in the image viewer", async () => {
    const row = page.getByRole("tree", { name: "Project" }).getByRole("treeitem", { name: IMAGE, exact: true });
    await row.waitFor({ timeout: STEP_MS });
    await row.dblclick();
    const area = page.getByRole("region", { name: "Editor", exact: true });
    await area.getByRole("tab", { name: IMAGE }).waitFor({ timeout: STEP_MS });
    await area.getByRole("toolbar", { name: "Image zoom" }).waitFor({ timeout: STEP_MS });
    // The picture itself was read: its size is known.
    await area.getByText(/^3×2 px · .* · 100%$/).waitFor({ timeout: STEP_MS });
    assert.equal(await area.getByText(/^Cannot show /).count(), 0);
  });
});
