// The editor's tab strip and navigation bar by mouse: tabs dragged within a group and into the other
// group of a split, the "More tabs" list once the tabs overflow, and the symbol around the caret
// after the path.
import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 30_000;

const LONG = Array.from({ length: 9 }, (_, i) => `docs/a-rather-long-name-for-a-note-${i + 1}.txt`);

describe("the editor's tabs", () => {
  let browser;
  let page;
  let work;

  const area = () => page.getByRole("region", { name: "Editor", exact: true });
  const group = (n) => area().getByRole("region", { name: `Editor group ${n}`, exact: true });
  const strip = (n) => group(n).getByRole("tablist", { name: "Editor tabs" });
  const tab = (n, name) => strip(n).getByRole("tab", { name: new RegExp(`^${name.replace(/\./g, "\\.")}`) });
  const names = async (n) =>
    (
      await strip(n)
        .getByRole("tab")
        .evaluateAll((tabs) => tabs.map((t) => t.getAttribute("title")))
    ).map((p) => p.split("/").pop());
  const open = async (name) => {
    await goToFile(page, name, { exact: true, timeoutMs: STEP_MS });
    await until(
      async () =>
        (
          await area()
            .getByRole("tab", { selected: true })
            .getAttribute("title")
            .catch(() => "")
        )?.endsWith(name),
      `${name} shown`,
      STEP_MS,
    );
  };
  const orderIs = async (n, order, what) =>
    until(async () => JSON.stringify(await names(n).catch(() => [])) === JSON.stringify(order), what, STEP_MS).catch(
      async (e) => {
        throw new Error(`${e.message}: ${JSON.stringify(await names(n).catch(() => []))}`);
      },
    );

  before(async () => {
    ({ browser, page, work } = await editorWindow(server, {
      id: "e2e-tabs",
      files: {
        "one.txt": "one\n",
        "two.txt": "two\n",
        "three.txt": "three\n",
        "src/lib.rs":
          "pub struct Board;\n\nimpl Board {\n    pub fn area(&self) -> u32 {\n        let s = 2;\n        s\n    }\n}\n",
        ...Object.fromEntries(LONG.map((p) => [p, "note\n"])),
      },
      timeoutMs: STEP_MS,
    }));
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("reorders a tab dragged within its group and moves one dragged into the other group", async () => {
    for (const name of ["one.txt", "two.txt", "three.txt"]) await open(name);
    await orderIs(1, ["one.txt", "two.txt", "three.txt"], "three tabs in the order opened");

    // Dropped on the left half of "one.txt": before it.
    await tab(1, "three.txt").dragTo(tab(1, "one.txt"), { targetPosition: { x: 3, y: 5 } });
    await orderIs(1, ["three.txt", "one.txt", "two.txt"], "three.txt before one.txt");
    // Dropped on the right half of "two.txt": after it.
    const box = await tab(1, "two.txt").boundingBox();
    await tab(1, "three.txt").dragTo(tab(1, "two.txt"), { targetPosition: { x: box.width - 3, y: 5 } });
    await orderIs(1, ["one.txt", "two.txt", "three.txt"], "three.txt after two.txt");

    // Split Right copies the active tab into a second group; a tab dragged there leaves the first.
    await tab(1, "three.txt").click({ button: "right" });
    await page
      .getByRole("menu", { name: "Tab menu: three.txt" })
      .getByRole("menuitem", { name: "Split Right" })
      .click();
    await orderIs(2, ["three.txt"], "the second group");
    await tab(1, "one.txt").dragTo(tab(2, "three.txt"), { targetPosition: { x: 3, y: 5 } });
    await orderIs(2, ["one.txt", "three.txt"], "one.txt moved into the second group");
    await orderIs(1, ["two.txt", "three.txt"], "one.txt gone from the first group");
    assert.equal(await tab(2, "one.txt").getAttribute("aria-selected"), "true");
    await group(2)
      .getByRole("textbox", { name: /one\.txt$/ })
      .waitFor({ timeout: STEP_MS });

    // Dragging out the last tab of a group takes the group away.
    await tab(2, "one.txt").dragTo(tab(1, "two.txt"), { targetPosition: { x: 3, y: 5 } });
    await tab(2, "three.txt").dragTo(tab(1, "two.txt"), { targetPosition: { x: 3, y: 5 } });
    await until(async () => (await group(2).count()) === 0, "the second group gone", STEP_MS);
    // "three.txt", shown there already, changes place instead.
    await orderIs(1, ["one.txt", "three.txt", "two.txt"], "all tabs back in the first group");
  });

  it("lists every tab under More tabs once they overflow, and shows the one picked", async () => {
    const more = group(1).getByRole("button", { name: "More tabs" });
    assert.equal(await more.count(), 0);
    for (const p of LONG) await open(p);
    await more.waitFor({ timeout: STEP_MS });
    await more.click();
    const menu = page.getByRole("menu", { name: "More tabs" });
    const rows = await menu.getByRole("menuitem").allTextContents();
    for (const p of ["one.txt", "two.txt", "three.txt", ...LONG])
      assert.ok(
        rows.some((r) => r.includes(p)),
        `${p} in ${JSON.stringify(rows)}`,
      );
    await menu.getByRole("menuitem", { name: "one.txt" }).click();
    await until(
      async () => (await tab(1, "one.txt").getAttribute("aria-selected")) === "true",
      "one.txt picked from More tabs",
      STEP_MS,
    );
    // The picked tab is scrolled into the strip's view.
    const [tabBox, stripBox] = await Promise.all([tab(1, "one.txt").boundingBox(), strip(1).boundingBox()]);
    assert.ok(tabBox.x >= stripBox.x - 1 && tabBox.x + tabBox.width <= stripBox.x + stripBox.width + 1);
  });

  it("follows the path in the navigation bar with the symbol around the caret", async () => {
    await open("src/lib.rs");
    const editor = area().getByRole("textbox", { name: /lib\.rs$/ });
    await editor.waitFor({ timeout: STEP_MS });
    const bar = page.getByRole("navigation", { name: "Navigation bar" });
    const symbols = () => bar.locator(".editor-navbar-symbol").allTextContents();
    await editor.locator(".cm-line").nth(4).click();
    await until(async () => (await symbols()).at(-1) === "area", "area after the path", STEP_MS).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await symbols())}`);
    });
    assert.deepEqual((await bar.locator("button:not(.editor-navbar-symbol)").allTextContents()).slice(-2), [
      "src",
      "lib.rs",
    ]);
    // Outside the function its name goes.
    await editor.locator(".cm-line").nth(0).click();
    await until(async () => !(await symbols()).includes("area"), "area gone from the bar", STEP_MS);
    // Back inside, the symbol's segment puts the caret on its name.
    await editor.locator(".cm-line").nth(5).click();
    await until(async () => (await symbols()).at(-1) === "area", "area again", STEP_MS);
    await bar.getByRole("button", { name: "area", exact: true }).click();
    await page.getByRole("contentinfo").getByText("Ln 4, Col 12", { exact: true }).waitFor({ timeout: STEP_MS });
  });
});
