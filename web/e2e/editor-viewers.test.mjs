// The editor's viewers on real files: a 60 MB text file in the hex viewer with "Open as Text", a
// small file with a NUL byte in it without, a PNG in the image viewer, and the read-only attribute
// changed from the status bar.
import assert from "node:assert/strict";
import { chmod, rm, stat, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, png, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 30_000;

describe("the editor's viewers", () => {
  let browser;
  let page;
  let work;
  let tree;

  const area = () => page.getByRole("region", { name: "Editor", exact: true });

  before(async () => {
    ({ browser, page, work, tree } = await editorWindow(server, {
      id: "e2e-viewers",
      files: { "README.md": "shop\n", "locked.txt": "locked\n" },
      timeoutMs: STEP_MS,
    }));
    const line = "0123456789abcdef".repeat(4) + "\n";
    await writeFile(join(tree, "big.log"), line.repeat(Math.ceil((60 * 1024 * 1024) / line.length)));
    await writeFile(
      join(tree, "nul.txt"),
      Buffer.concat([Buffer.from("a".repeat(600)), Buffer.from([0]), Buffer.from("b".repeat(423))]),
    );
    await writeFile(join(tree, "dot.png"), png());
    await chmod(join(tree, "locked.txt"), 0o444);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("shows a 60 MB text file in the hex viewer, with Open as Text", async () => {
    await goToFile(page, "big.log", { exact: true, timeoutMs: STEP_MS });
    await area()
      .getByText(/^Large file · 60\.0 MB \(62,91\d,\d{3} bytes\) · read-only$/)
      .waitFor({ timeout: STEP_MS });
    await area()
      .getByRole("grid", { name: /^Bytes of big\.log$/ })
      .getByText("00000000")
      .waitFor({ timeout: STEP_MS });
    await area().getByText("30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66").first().waitFor();
    await area().getByRole("button", { name: "Open as Text" }).waitFor();
  });

  it("shows a small file with a NUL byte in the hex viewer without Open as Text", async () => {
    await goToFile(page, "nul.txt", { exact: true, timeoutMs: STEP_MS });
    await area().getByText("Binary file · 1.0 KB (1,024 bytes) · read-only").waitFor({ timeout: STEP_MS });
    assert.equal(await area().getByRole("button", { name: "Open as Text" }).count(), 0);
    const grid = area().getByRole("grid", { name: "Bytes of nul.txt" });
    await grid.click();
    await page.keyboard.press("Control+End");
    await area()
      .getByRole("status", { name: "File information" })
      .getByText("Offset 0x3ff (1023) · Value 0x62 = 98")
      .waitFor();
  });

  it("shows a PNG in the image viewer", async () => {
    await goToFile(page, "dot.png", { exact: true, timeoutMs: STEP_MS });
    await area().getByRole("toolbar", { name: "Image zoom" }).waitFor({ timeout: STEP_MS });
    await area().getByRole("img", { name: "dot.png" }).waitFor();
    await area()
      .getByText(/^3×2 px · .* · 100%$/)
      .waitFor({ timeout: STEP_MS });
    await area().getByRole("button", { name: "Zoom In" }).click();
    await area()
      .getByText(/ · 125%$/)
      .waitFor();
  });

  it("zooms the image by the keymap's keys while the viewer has the focus", async () => {
    await goToFile(page, "dot.png", { exact: true, timeoutMs: STEP_MS });
    const info = area().getByText(/^3×2 px · .* · \d+%$/);
    await info.waitFor({ timeout: STEP_MS });
    const zoom = async () => /(\d+)%$/.exec((await info.textContent()) ?? "")?.[1];
    const press = async (key, shown) => {
      await page.keyboard.press(key);
      const end = Date.now() + STEP_MS;
      while ((await zoom()) !== shown) {
        if (Date.now() > end) throw new Error(`${key} gave ${await zoom()}%, not ${shown}%`);
        await new Promise((r) => setTimeout(r, 50));
      }
    };
    await area().getByRole("img", { name: "dot.png" }).click();
    await press("Control+0", "100");
    await press("Control+=", "125");
    await press("Control+=", "156");
    await press("Control+-", "125");
    await press("Control+-", "100");
    await press("Control+-", "80");
    await press("Control+0", "100");
    // The keys change the image, not the page's own zoom.
    assert.equal(await page.evaluate(() => window.devicePixelRatio), 1);
    // Kept as actions of the registry, so the keymap page can bind the two without a key.
    const registered = await page.evaluate(() => window.__tarnwickKeys.actions());
    for (const id of ["ImageFitZoomToWindow", "ImageToggleChessboard"]) assert.ok(registered.includes(id), id);
  });

  it("makes a read-only file writable from the status bar", async () => {
    await goToFile(page, "locked.txt", { exact: true, timeoutMs: STEP_MS });
    const statusBar = page.getByRole("contentinfo");
    await statusBar.getByText("Read-only").waitFor({ timeout: STEP_MS });
    await statusBar.getByRole("button", { name: "Make File Writable" }).click();
    const dialog = page.getByRole("alertdialog", { name: "Make File Writable" });
    await dialog.getByText("'locked.txt' is read-only. Make it writable?").waitFor();
    await dialog.getByRole("button", { name: "Make Writable" }).click();
    const writable = async () => ((await stat(join(tree, "locked.txt"))).mode & 0o200) !== 0;
    await until(writable, "the file made writable", STEP_MS);
    await statusBar.getByRole("button", { name: "Make File Read-only" }).waitFor();
  });
});
