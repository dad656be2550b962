// An edited file not saved yet, as the user sees it: Git › Current File › Show Diff compares the
// editor's text with HEAD (not "Select a changed file"), and the annotations, in that diff and in
// the editor, mark the edited line as not committed rather than by its old author.
import assert from "node:assert/strict";
import { readFile, rm } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

const COMMITTED = "alpha\nbeta\ngamma\n";

// The annotations of the lines, [text, tooltip] each, without the gutter's hidden spacer.
const annotationsOf = (lines) =>
  lines.evaluateAll((els) =>
    els
      .filter((e) => e.closest(".cm-gutterElement")?.style.visibility !== "hidden")
      .map((e) => [e.textContent, e.title]),
  );

describe("an edited file not saved yet", () => {
  let browser;
  let page;
  let work;
  let worktree;
  const gitWindow = () => page.getByRole("region", { name: "Git" });
  const editor = () => page.getByRole("textbox", { name: /^Editor for (.*\/)?notes\.txt$/ });
  const currentFile = async (item) => {
    await page.locator("[id^=menu-trigger-]").filter({ hasText: /^Git$/ }).click();
    await page.getByRole("menuitem", { name: "Current File" }).hover();
    await page.getByRole("menuitem", { name: item }).click();
  };

  before(async () => {
    ({
      browser,
      page,
      work,
      tree: worktree,
    } = await editorWindow(server, {
      id: "e2e-vcsunsaved",
      files: { "notes.txt": COMMITTED },
      timeoutMs: STEP_MS,
    }));
    await goToFile(page, "notes.txt", { exact: true, timeoutMs: STEP_MS });
    await editor().waitFor({ timeout: STEP_MS });
    await editor().locator(".cm-line").nth(1).click();
    await page.keyboard.press("End");
    await page.keyboard.type(" edited");
    await until(
      async () => ((await editor().textContent()) ?? "").includes("beta edited"),
      "the edit shown",
      STEP_MS,
      async () => editor().textContent(),
    );
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("shows the editor's text against HEAD, its edited line not committed", async () => {
    await currentFile("Show Diff");
    const tab = gitWindow().getByRole("region", { name: "notes.txt" });
    await tab.getByText("Your version", { exact: true }).waitFor({ timeout: STEP_MS });
    await tab.getByText("1 difference").waitFor({ timeout: STEP_MS });
    await tab.getByText("beta edited").first().waitFor({ timeout: STEP_MS });
    assert.equal(await page.getByText("Select a changed file to show its diff").count(), 0);
    // Still unsaved: the diff read the editor, not the disk.
    assert.equal(await readFile(join(worktree, "notes.txt"), "utf8"), COMMITTED);

    await tab.getByRole("checkbox", { name: "Collapse unchanged" }).uncheck();
    await tab.getByRole("button", { name: "Annotate with Git Blame" }).click();
    const lines = tab.locator(".vcs-blame-gutter .vcs-blame-line");
    await until(
      async () => (await annotationsOf(lines)).length === 3,
      "three lines annotated",
      STEP_MS,
      async () => JSON.stringify(await annotationsOf(lines)),
    );
    const shown = await annotationsOf(lines);
    // Committed lines carry their commit's author; the edited one has none and its tooltip says why.
    assert.deepEqual(
      shown.map(([t, title]) => (title === "Not committed yet" && t === "" ? "mine" : t === "" ? "?" : "committed")),
      ["committed", "mine", "committed"],
      JSON.stringify(shown),
    );
  });

  it("annotates the edited line in the editor as not committed", async () => {
    await editor().locator(".cm-line").nth(1).click();
    await currentFile("Annotate with Git Blame");
    const lines = page.locator(".cm-editor").filter({ has: editor() }).locator(".vcs-blame-line");
    await until(
      async () => {
        const shown = (await annotationsOf(lines)).map(([, title]) => title);
        return shown.length === 3 && shown[1] === "Not committed yet" && shown[0] !== "Not committed yet";
      },
      "the edited line marked as not committed",
      STEP_MS,
      async () => JSON.stringify(await annotationsOf(lines)),
    );
  });
});
