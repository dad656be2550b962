// An edited file not saved yet, as the user sees it: Git › Current File › Show Diff compares the
// editor's text with HEAD (not "Select a changed file"), and the annotations, in that diff and in
// the editor, mark the edited line as not committed rather than by its old author.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { answerFolderPicker, createQuietThread, openWindow, serverForFile, startBrowser } from "./harness.mjs";
import { installQuietAgent, makeProject } from "./fixtures.mjs";
import { goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

function git(folder, args) {
  return execFileSync(
    "git",
    ["-c", "user.name=Ada Lovelace", "-c", "user.email=ada@example.invalid", "-C", folder, ...args],
    { stdio: "pipe", encoding: "utf8" },
  );
}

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
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-vcsunsaved-"));
    await installQuietAgent(server, work);
    const project = join(work, "shop");
    const [app] = await makeProject(project, { id: "e2e-vcsunsaved", name: "Shop", externals: ["app"], files: null });
    await writeFile(join(app, "notes.txt"), COMMITTED);
    git(app, ["add", "notes.txt"]);
    git(app, ["commit", "-q", "-m", "Notes"]);

    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
    const { created, row } = await createQuietThread(
      page,
      { name: "Notes", projectId: "e2e-vcsunsaved", repo: app },
      STEP_MS,
    );
    worktree = created.roots[0].worktree;
    await row.click();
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
    await lines.getByText(/Ada$/).first().waitFor({ timeout: STEP_MS });
    const shown = await annotationsOf(lines);
    // Committed lines are Ada's; the edited one has no author and its tooltip says why.
    assert.deepEqual(
      shown.map(([t, title]) => (title === "Not committed yet" ? "mine" : t.split(" ").pop())),
      ["Ada", "mine", "Ada"],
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
