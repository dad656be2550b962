// Change markers and inline blame on a real repository, as a person sees them: a new file shows
// every line added, an edited line and a deleted block show their markers, Rollback from the
// popup of the deleted block puts its lines back, a commit made outside clears the markers once
// git's status changes, and Git › Annotate shows who wrote each line.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 30_000;

const LINES = Array.from({ length: 10 }, (_, i) => `line ${i + 1}`);
const NOTES = LINES.join("\n") + "\n";
// No trailing spaces: a save would take them away and change every line.
const WIDE =
  Array.from({ length: 6 }, (_, i) => `${i + 1} ${Array(20).fill("wide words go on and on").join(" ")}`).join("\n") +
  "\n";

describe("change markers and inline blame", () => {
  let browser;
  let page;
  let tree;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for (.*/)?${name.replace(/\./g, "\\.")}$`) });
  const frameOf = (name) => page.locator(".cm-editor", { has: editorOf(name) });
  const markers = (name, kind) => frameOf(name).locator(`.tk-change-marker${kind ? `.tk-change-${kind}` : ""}`);
  const textOf = async (name) => (await editorOf(name).locator(".cm-line").allTextContents()).join("\n");
  const count = async (name, kind) => markers(name, kind).count();

  async function open(name) {
    await goToFile(page, name, { timeoutMs: STEP_MS });
    await editorOf(name).waitFor({ timeout: STEP_MS });
  }

  async function gitMenu(...path) {
    await page.locator("[id^=menu-trigger-]").filter({ hasText: /^Git$/ }).click();
    for (const name of path) await page.getByRole("menuitem", { name, exact: true }).click();
  }

  before(async () => {
    ({ browser, page, tree } = await editorWindow(server, {
      id: "e2e-editor-diff",
      files: { "notes.txt": NOTES, "wide.txt": WIDE },
      timeoutMs: STEP_MS,
    }));
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("marks every line of a new file as added", async () => {
    await writeFile(join(tree, "fresh.txt"), "one\ntwo\nthree\n");
    await open("fresh.txt");
    await until(
      async () => (await count("fresh.txt", "added")) === 3,
      "three added lines",
      STEP_MS,
      async () => String(await count("fresh.txt")),
    );
    assert.equal(await count("fresh.txt", "modified"), 0);
  });

  it("marks a modified line and a deleted block, and Rollback puts the block back", async () => {
    await open("notes.txt");
    const lines = editorOf("notes.txt").locator(".cm-line");
    await lines.nth(1).click();
    await page.keyboard.press("End");
    await page.keyboard.type(" changed");
    // Lines 5 and 6 go.
    await lines.nth(4).click();
    await page.keyboard.press("Home");
    await page.keyboard.press("Shift+ArrowDown");
    await page.keyboard.press("Shift+ArrowDown");
    await page.keyboard.press("Delete");
    await until(
      async () => (await count("notes.txt", "modified")) === 1 && (await count("notes.txt", "deleted")) === 1,
      "a modified and a deleted marker",
      STEP_MS,
      async () => String(await count("notes.txt")),
    );
    assert.equal(await count("notes.txt", "added"), 0);

    await markers("notes.txt", "deleted").click();
    const popup = page.getByRole("dialog", { name: "Change actions" });
    await popup.waitFor({ timeout: STEP_MS });
    assert.match(await popup.textContent(), /Deleted lines 2 of 2/);
    assert.match(await popup.textContent(), /line 5\s*line 6/);
    await popup.getByRole("button", { name: "Rollback" }).click();
    await popup.waitFor({ state: "detached" });
    await until(
      async () => (await textOf("notes.txt")).includes("line 4\nline 5\nline 6\nline 7"),
      "the deleted lines back in place",
      STEP_MS,
      () => textOf("notes.txt"),
    );
    await until(async () => (await count("notes.txt", "deleted")) === 0, "the deleted marker gone", STEP_MS);
    assert.equal(await count("notes.txt", "modified"), 1);

    // Escape closes the popup of the modified line and gives the editor its keys back.
    await markers("notes.txt", "modified").click();
    await popup.waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await popup.waitFor({ state: "detached" });

    // Next Change from the last line wraps round to the one change left, on line 2.
    await lines.nth(9).click();
    await page.keyboard.press("Control+Alt+Shift+ArrowDown");
    await page.getByText(/^Ln 2, Col 1$/).waitFor({ timeout: STEP_MS });
  });

  it("clears the markers after a commit made outside", async () => {
    await editorOf("notes.txt").click();
    await page.keyboard.press("Control+s");
    await until(async () => (await readFile(join(tree, "notes.txt"), "utf8")).includes("line 2 changed"), "the save");
    execFileSync("git", [
      "-c",
      "user.name=Outside Author",
      "-c",
      "user.email=o@example.invalid",
      "-C",
      tree,
      "commit",
      "-qam",
      "outside",
    ]);
    await until(
      async () => (await count("notes.txt")) === 0,
      "the markers cleared",
      STEP_MS,
      async () => String(await count("notes.txt")),
    );
  });

  it("annotates the file with the author of each line", async () => {
    await editorOf("notes.txt").locator(".cm-line").nth(1).click();
    await gitMenu("Current File", "Annotate with Git Blame");
    const gutter = frameOf("notes.txt").locator(".vcs-blame-gutter .vcs-blame-line");
    await until(
      async () => (await gutter.count()) >= 10,
      "the annotations",
      STEP_MS,
      async () => page.locator("body").innerText(),
    );
    const texts = await gutter.allTextContents();
    // The spacer comes first; then one per line: line 2 is the outside author's, line 1 the fixture's.
    const shown = texts.filter((t) => t !== "0000-00-00 Abcdefghijk…");
    assert.match(shown[0], /E2E/);
    assert.match(shown[1], /Outside/);
    // Annotate again takes the annotations away.
    await gitMenu("Current File", "Annotate with Git Blame");
    await until(async () => (await gutter.count()) === 0, "the annotations closed", STEP_MS);
  });
  it("keeps the two sides of the file's diff scrolled across together", async () => {
    await open("wide.txt");
    await editorOf("wide.txt").locator(".cm-line").nth(2).click();
    await page.keyboard.press("Home");
    await page.keyboard.type("changed ");
    // Saved, so the repository's changes hold it and its diff has two sides.
    await page.keyboard.press("Control+s");
    await until(async () => (await readFile(join(tree, "wide.txt"), "utf8")) !== WIDE, "wide.txt saved", STEP_MS);
    await page.evaluate(() => window.__ipc.emit("vcs_changed", {}));
    await until(
      async () => (await count("wide.txt", "modified")) === 1,
      "the modified marker",
      STEP_MS,
      async () =>
        `${await count("wide.txt")} markers: ${await markers("wide.txt").evaluateAll((m) => m.map((e) => e.className))}`,
    );
    // Show Diff opens once the repository's status holds the saved change: asked again until then.
    const popup = page.getByRole("dialog", { name: "Change actions" });
    const sides = page.locator(".cm-mergeView .cm-mergeViewEditor .cm-scroller");
    await until(
      async () => {
        if ((await sides.count()) === 2) return true;
        await page.evaluate(() => window.__ipc.emit("vcs_changed", {}));
        const shown = await markers("wide.txt", "modified")
          .click({ timeout: 2000 })
          .then(() => popup.getByRole("button", { name: "Show Diff" }).click({ timeout: 2000 }))
          .then(
            () => true,
            () => false,
          );
        if (!shown) return false;
        await sides
          .first()
          .waitFor({ timeout: 2000 })
          .catch(() => undefined);
        return (await sides.count()) === 2;
      },
      "the two sides",
      STEP_MS,
      async () => (await page.locator("body").innerText()).slice(-1500),
    );
    const across = () => sides.evaluateAll((els) => els.map((e) => Math.round(e.scrollLeft)));
    for (const [side, dx] of [
      [1, 400],
      [0, -150],
    ]) {
      const box = await sides.nth(side).boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + 20);
      const was = (await across())[side];
      await page.mouse.wheel(dx, 0);
      await until(
        async () => {
          const [left, right] = await across();
          return [left, right][side] !== was && Math.abs(left - right) <= 1;
        },
        `the other side following side ${side}`,
        STEP_MS,
        async () => String(await across()),
      );
    }
  });
});
