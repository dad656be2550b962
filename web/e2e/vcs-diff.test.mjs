// The diff tab as a person uses it, opened from the Commit window's changes: it is listed in the
// stage strip with the thread's own tabs, a modified file's diff stages one of its hunks (and only
// that one reaches the index), a file changed under the view is refused and read again, the
// inclusion boxes follow clicks, the annotations show who wrote each line and lead to its commit in
// the log, a comparison with a revision lists the file and opens its diff, a commit of the log
// compares with the working tree and shows its change to a file, and a hunk left out in the diff of
// a CRLF file stays out of the commit, also when the status is read again while its box is pressed.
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

function git(folder, args, author = "E2E <e2e@example.invalid>", date = "2024-01-02T10:00:00Z") {
  const [name, email] = author.replace(/>$/, "").split(" <");
  return execFileSync("git", ["-c", `user.name=${name}`, "-c", `user.email=${email}`, "-C", folder, ...args], {
    stdio: "pipe",
    encoding: "utf8",
    env: { ...process.env, GIT_AUTHOR_DATE: date, GIT_COMMITTER_DATE: date },
  });
}

const LINES = Array.from({ length: 14 }, (_, i) => `line ${i + 1}`);
const text = (lines) => lines.join("\n") + "\n";
const crlf = (lines) => lines.join("\r\n") + "\r\n";

describe("the diff tab", () => {
  let browser;
  let page;
  let work;
  let worktree;
  const notes = () => join(worktree, "notes.txt");
  const commitWindow = () => page.getByRole("complementary", { name: "Commit" });
  const gitWindow = () => page.getByRole("region", { name: "Git" });
  const row = (name) =>
    commitWindow()
      .getByRole("treeitem")
      .filter({ hasText: new RegExp(`^${name.replace(/\./g, "\\.")}`) });
  // Asks the page to read the status again, as the repository watch would.
  const nudge = () => page.evaluate(() => window.__ipc.emit("vcs_changed", {}));
  // dos.txt written with CRLF line ends and two differences from its index, its diff opened: the
  // diff's inclusion boxes.
  const dosBoxes = async (lines) => {
    await writeFile(join(worktree, "dos.txt"), crlf(lines));
    await nudge();
    await row("dos.txt").dblclick({ timeout: STEP_MS });
    const tab = gitWindow().getByRole("region", { name: "dos.txt" });
    await tab.getByText("2 differences").waitFor({ timeout: STEP_MS });
    return tab.locator('input[aria-label="Include in commit"]');
  };

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-vcsdiff-"));
    await installQuietAgent(server, work);
    const project = join(work, "shop");
    const [app] = await makeProject(project, { id: "e2e-vcsdiff", name: "Shop", externals: ["app"], files: null });
    // Commits made in the window need an identity; the thread's worktree shares this configuration.
    git(app, ["config", "user.name", "E2E"]);
    git(app, ["config", "user.email", "e2e@example.invalid"]);
    await writeFile(join(app, "notes.txt"), text(LINES));
    git(app, ["add", "notes.txt"]);
    git(app, ["commit", "-q", "-m", "Notes"], "Ada Lovelace <ada@example.invalid>", "2024-01-02T10:00:00Z");
    const later = [...LINES];
    later[12] = "line 13 by Grace";
    await writeFile(join(app, "notes.txt"), text(later));
    await writeFile(join(app, "dos.txt"), crlf(LINES));
    git(app, ["add", "dos.txt"]);
    git(app, ["commit", "-q", "-am", "Grace's line"], "Grace Hopper <grace@example.invalid>", "2024-03-04T10:00:00Z");

    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
    const { created, row } = await createQuietThread(
      page,
      { name: "Notes", projectId: "e2e-vcsdiff", repo: app },
      STEP_MS,
    );
    worktree = created.roots[0].worktree;
    // The thread made active: the version-control views work on its worktree.
    await row.click();
    await page.locator("[id^=menu-trigger-]").filter({ hasText: /^Git$/ }).click();
    await page.getByRole("menuitem", { name: "Commit…" }).click();
    await commitWindow().waitFor({ timeout: STEP_MS });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("lists an open diff in the stage strip: Ctrl+Tab reaches it, and its close button closes it", async () => {
    const changed = [...LINES];
    changed[4] = "line 5 changed";
    changed[12] = "line 13 by Grace";
    await writeFile(notes(), text(changed));
    await nudge();
    await row("notes.txt").dblclick({ timeout: STEP_MS });
    const shown = gitWindow().getByRole("region", { name: "notes.txt" });
    await shown.getByText("1 difference", { exact: true }).waitFor({ timeout: STEP_MS });

    const strip = page.getByRole("tablist", { name: "Notes" });
    const tab = (name) => strip.getByRole("tab", { name });
    const selected = async (name) => (await tab(name).getAttribute("aria-selected")) === "true";
    await tab("notes.txt").waitFor({ timeout: STEP_MS });
    await tab(/Session of Notes/).click();
    await page.keyboard.press("Control+Tab");
    await until(() => selected(/Tasks of Notes/), "Ctrl+Tab did not reach the tasks tab");
    await page.keyboard.press("Control+Tab");
    await until(() => selected("notes.txt"), "Ctrl+Tab did not reach the diff's tab");
    await shown.waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Control+Tab");
    await until(() => selected(/Session of Notes/), "Ctrl+Tab did not wrap round to the session");
    await page.keyboard.press("Control+Shift+Tab");
    await until(() => selected("notes.txt"), "Ctrl+Shift+Tab did not come back to the diff");

    await strip.getByRole("button", { name: "Close notes.txt" }).click();
    await tab("notes.txt").waitFor({ state: "detached", timeout: STEP_MS });
    await shown.waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("stages the hunk at the caret, refuses a stale one, and keeps the inclusion boxes", async () => {
    // Two changes far apart: line 2 and line 11.
    const changed = [...LINES];
    changed[1] = "line 2 changed";
    changed[10] = "line 11 changed";
    changed[12] = "line 13 by Grace";
    await writeFile(notes(), text(changed));
    await nudge();
    const asked = [];
    const record = (r) => r.url().includes("/__ipc/invoke") && asked.push(r.postDataJSON());
    page.on("request", record);

    await row("notes.txt").dblclick({ timeout: STEP_MS });
    const tab = gitWindow().getByRole("region", { name: "notes.txt" });
    await tab.getByText("2 differences").waitFor({ timeout: STEP_MS });
    await tab.getByText("Index", { exact: true }).waitFor();
    await tab.getByText("Working tree", { exact: true }).waitFor();

    // One box per hunk against HEAD; unticking one keeps it unticked across a re-read. CodeMirror
    // hides its gutters from the accessibility tree, so the boxes are found by their label.
    const boxes = tab.locator('input[aria-label="Include in commit"]');
    assert.equal(await boxes.count(), 2);
    await boxes.first().click();
    assert.equal(await boxes.first().isChecked(), false);
    assert.equal(await boxes.last().isChecked(), true);

    // The second change is staged, and only it.
    const toolbar = tab.getByRole("toolbar", { name: "Diff actions" });
    await toolbar.getByRole("button", { name: "Next Difference" }).click();
    await toolbar.getByRole("button", { name: "Next Difference" }).click();
    await toolbar.getByRole("button", { name: "Stage Change (git add hunk)" }).click();
    await tab.getByText("1 difference", { exact: true }).waitFor({ timeout: STEP_MS });
    // The index side is the working text with git's unstaged hunks taken back: the staged line is
    // no difference any more, the unstaged one is.
    const unstagedRead = () =>
      asked.some((a) => a?.cmd === "git_diff_file" && a.args?.path === "notes.txt" && a.args?.staged === false);
    await until(unstagedRead, "the unstaged patch read", STEP_MS);
    page.off("request", record);
    assert.equal(await tab.locator(".cm-merge-a").getByText("line 2 changed").count(), 0);
    await tab.locator(".cm-merge-b").getByText("line 2 changed").waitFor({ timeout: STEP_MS });
    const cached = git(worktree, ["diff", "--cached"]);
    assert.match(cached, /^\+line 11 changed$/m);
    assert.doesNotMatch(cached, /line 2 changed/);
    assert.match(git(worktree, ["diff"]), /^\+line 2 changed$/m);
    assert.equal(await boxes.first().isChecked(), false);

    // A line added above the shown change makes it stale: the back end refuses, the view reads the
    // file again and says so; the index is untouched. The line goes in while the stage request is
    // on its way, so the file watcher cannot have shown the view the new text before the click.
    const before = await readFile(notes(), "utf8");
    const stageRequest = "**/__ipc/invoke";
    let heldStage = false;
    await page.route(stageRequest, async (route) => {
      if (!heldStage && route.request().postDataJSON()?.cmd === "vcs_stage_hunks") {
        heldStage = true;
        await writeFile(notes(), "a new first line\n" + before);
      }
      await route.continue();
    });
    await toolbar.getByRole("button", { name: "Stage Change (git add hunk)" }).click();
    await tab.getByText("notes.txt changed since its diff was shown", { exact: false }).waitFor({ timeout: STEP_MS });
    await page.unroute(stageRequest);
    assert.ok(heldStage);
    assert.equal(git(worktree, ["diff", "--cached"]), cached);
    await tab.getByText("a new first line").first().waitFor({ timeout: STEP_MS });
  });

  it("annotates the working file with the authors of its lines", async () => {
    const tab = page.getByRole("region", { name: "notes.txt" });
    // Every line in sight: unchanged runs are not collapsed.
    await tab.getByRole("checkbox", { name: "Collapse unchanged" }).uncheck();
    await tab.getByRole("button", { name: "Annotate with Git Blame" }).click();
    const gutter = tab.locator(".vcs-blame-gutter");
    await gutter
      .getByText(/Grace$/)
      .first()
      .waitFor({ timeout: STEP_MS });
    const shown = await gutter
      .locator(".vcs-blame-line")
      .evaluateAll((els) => els.map((e) => [e.textContent, e.title]));
    const authors = shown.map(([t]) => t.split(" ").pop());
    assert.ok(authors.includes("Ada"), JSON.stringify(shown));
    assert.ok(authors.includes("Grace"), JSON.stringify(shown));
    // The new first line and the changed lines are not committed: no author, and the tooltip says so.
    assert.ok(
      shown.some(([t, title]) => t === "" && title === "Not committed yet"),
      JSON.stringify(shown),
    );
    const grace = shown.find(([t]) => t.endsWith("Grace"));
    assert.match(grace[1], /^[0-9a-f]{8} {2}Grace Hopper {2}.+\nGrace's line$/);
    await tab.getByRole("button", { name: "Close Annotations" }).click();
    await gutter.waitFor({ state: "detached", timeout: STEP_MS });

    // A click on an annotation shows its commit in the log, selected.
    await tab.getByRole("button", { name: "Annotate with Git Blame" }).click();
    await gutter
      .getByText(/Grace$/)
      .first()
      .click({ timeout: STEP_MS });
    const grid = gitWindow().getByRole("grid", { name: "Commits" });
    const selected = grid.locator("[role=row][aria-selected=true] .vcs-log-subject");
    // The row may lie outside the small window's view; being selected is what counts.
    await selected.waitFor({ state: "attached", timeout: STEP_MS });
    assert.equal(await selected.textContent(), "Grace's line");
    await gitWindow()
      .getByRole("tab")
      .filter({ hasText: /^notes\.txt$/ })
      .click();
    await tab.getByText("Working tree", { exact: true }).waitFor({ timeout: STEP_MS });
  });

  it("compares a file with a revision chosen by name and opens its diff", async () => {
    await row("notes.txt").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Compare with Branch or Revision…" }).click();
    const chooser = page.getByRole("dialog", { name: "Compare with Branch or Revision" });
    await chooser.getByRole("option", { name: /notes.*current branch/ }).waitFor({ timeout: STEP_MS });
    await chooser.getByLabel("Branch or revision").fill("HEAD");
    await chooser.getByLabel("Branch or revision").press("Enter");
    // A single file goes straight to its diff against the working tree.
    await chooser.waitFor({ state: "detached", timeout: STEP_MS });
    const tab = gitWindow().getByRole("region", { name: "notes.txt (HEAD)" });
    await tab.getByText("Your version", { exact: true }).waitFor({ timeout: STEP_MS });
    await tab.getByText("a new first line").first().waitFor({ timeout: STEP_MS });
    await tab.getByText("line 11 changed").first().waitFor();
  });

  it("compares a commit of the log with the working tree and opens a file's diff from the list", async () => {
    await gitWindow().getByRole("tab", { name: "Log", exact: true }).click();
    const grid = gitWindow().getByRole("grid", { name: "Commits" });
    const first = grid.getByRole("row").filter({ has: page.locator(".vcs-log-subject", { hasText: /^Notes$/ }) });
    await first.click({ button: "right", timeout: STEP_MS });
    await page.getByRole("menuitem", { name: "Compare with Local" }).click();
    const id = git(worktree, ["rev-parse", "HEAD~1"]).trim();
    const dialog = page.getByRole("dialog", {
      name: `Changes between ${id.slice(0, 8)} and Local Working Tree — 2 files`,
    });
    // Since that commit: Grace's line, the file added after it, and the changes of the working tree.
    await dialog.getByRole("treeitem", { name: "dos.txt" }).waitFor({ timeout: STEP_MS });
    const listed = dialog.getByRole("treeitem", { name: "notes.txt" });
    // Three lines changed and one added since.
    await listed.getByText("+4").waitFor();
    await listed.getByText("−3").waitFor();
    await listed.dblclick();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    const tab = gitWindow().getByRole("region", { name: `notes.txt (${id.slice(0, 8)})` });
    await tab.getByText("Your version", { exact: true }).waitFor({ timeout: STEP_MS });
    await tab.getByText("line 13 by Grace").first().waitFor({ timeout: STEP_MS });

    // A changed file of a commit shows that commit's change to it.
    await gitWindow().getByRole("tab", { name: "Log", exact: true }).click();
    await grid
      .getByRole("row")
      .filter({ has: page.locator(".vcs-log-subject", { hasText: /^Grace's line$/ }) })
      .click();
    const details = gitWindow().getByRole("region", { name: "Changed files" });
    await details.getByRole("treeitem", { name: "notes.txt" }).click({ button: "right", timeout: STEP_MS });
    await page.getByRole("menuitem", { name: "Show Diff" }).click();
    const grace = git(worktree, ["rev-parse", "HEAD"]).trim().slice(0, 8);
    const change = gitWindow().getByRole("region", { name: `notes.txt (${grace})` });
    await change.getByText("1 difference", { exact: true }).waitFor({ timeout: STEP_MS });
    await change.getByText(id.slice(0, 8), { exact: true }).waitFor();
    await change.getByText(grace, { exact: true }).waitFor();
  });

  it("keeps a hunk left out in the diff of a CRLF file out of the commit", async () => {
    const dos = join(worktree, "dos.txt");
    const changed = [...LINES];
    changed[1] = "line 2 in";
    changed[10] = "line 11 out";
    const boxes = await dosBoxes(changed);
    assert.equal(await boxes.count(), 2);
    // Both start included, as the file is; the second is left out.
    assert.equal(await boxes.first().isChecked(), true);
    await boxes.last().click();
    assert.equal(await boxes.last().isChecked(), false);
    // Only dos.txt goes in.
    // notes.txt is partly staged (its box mixed): one click leaves it out.
    const notesBox = row("notes.txt").getByRole("checkbox", { name: "Include" });
    await notesBox.click();
    assert.equal(await notesBox.isChecked(), false);
    await commitWindow().getByRole("textbox", { name: "Commit message" }).fill("Line 2 only");
    await commitWindow().getByRole("button", { name: "Commit", exact: true }).click();
    const committed = async () => git(worktree, ["log", "-1", "--format=%s"]).trim();
    await until(async () => (await committed()) === "Line 2 only", "the commit", STEP_MS);
    assert.equal(await committed(), "Line 2 only");
    const shown = git(worktree, ["show", "HEAD", "--format=", "--", "dos.txt"]);
    assert.match(shown, /^\+line 2 in\r$/m);
    assert.doesNotMatch(shown, /line 11 out/);
    assert.deepEqual(git(worktree, ["show", "HEAD", "--name-only", "--format="]).trim().split("\n"), ["dos.txt"]);
    // The left-out change is still in the working tree, line ends as they were.
    assert.equal(await readFile(dos, "utf8"), crlf(changed));
    assert.match(git(worktree, ["diff", "--", "dos.txt"]), /^\+line 11 out\r$/m);
  });

  it("keeps a hunk's box unticked when the status is read again between the press and the release", async () => {
    const changed = [...LINES];
    changed[1] = "line 2 in";
    changed[3] = "line 4 pressed";
    changed[10] = "line 11 out";
    const boxes = await dosBoxes(changed);
    await until(
      async () => (await boxes.count()) === 2 && (await boxes.last().isChecked()),
      "two ticked boxes",
      STEP_MS,
    );
    await boxes.last().scrollIntoViewIfNeeded();
    const at = await boxes.last().boundingBox();
    await page.mouse.move(at.x + at.width / 2, at.y + at.height / 2);
    await page.mouse.down();
    // A status read, as the repository watch sends one, lands while the button is held.
    const pressed = join(worktree, "pressed.txt");
    await writeFile(pressed, "pressed\n");
    await nudge();
    const unversioned = commitWindow().getByRole("treeitem", { name: /^Include Unversioned Files 1 file/ });
    await unversioned.waitFor({ timeout: STEP_MS });
    await page.mouse.up();
    assert.equal(await boxes.last().isChecked(), false);
    assert.equal(await boxes.first().isChecked(), true);
    // The file is now partly included.
    const fileBox = row("dos.txt").getByRole("checkbox", { name: "Include" });
    await until(async () => fileBox.evaluate((box) => box.indeterminate), "dos.txt partly included", STEP_MS);
    await rm(pressed);
    await nudge();
    await unversioned.waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("gets a file's text of a commit from the log's details pane", async () => {
    await writeFile(notes(), "typed over\n");
    await nudge();
    await gitWindow().getByRole("tab", { name: "Log", exact: true }).click();
    const grid = gitWindow().getByRole("grid", { name: "Commits" });
    await grid
      .getByRole("row")
      .filter({ has: page.locator(".vcs-log-subject", { hasText: /^Notes$/ }) })
      .click({ timeout: STEP_MS });
    const details = gitWindow().getByRole("region", { name: "Changed files" });
    await details.getByRole("treeitem", { name: "notes.txt" }).click({ button: "right", timeout: STEP_MS });
    await page.getByRole("menuitem", { name: "Get from Revision" }).click();
    const ask = page.getByRole("alertdialog", { name: "Get from Revision" });
    await ask.getByText("Replace the file with its version from the revision?").waitFor({ timeout: STEP_MS });
    await ask.getByRole("button", { name: "Get", exact: true }).click();
    await page.getByText("Got 1 file from revision").first().waitFor({ timeout: STEP_MS });
    assert.equal(await readFile(notes(), "utf8"), text(LINES));
  });

  it("shows the blame of the caret's line at its end once inline blame is switched on", async () => {
    const call = (cmd, args) => page.evaluate(([c, a]) => window.__ipc.invoke(c, a), [cmd, args]);
    await goToFile(page, "notes.txt", { exact: true, timeoutMs: STEP_MS });
    const editor = page.getByRole("textbox", { name: /^Editor for (.*\/)?notes\.txt$/ });
    const inline = editor.locator(".tk-inline-blame");
    await editor.locator(".cm-line").first().click({ timeout: STEP_MS });
    // Off by default: nothing at the line's end.
    assert.equal(await inline.count(), 0);
    await call("editor_settings_set", { threadId: null, scope: "global", key: "vcs.git.inlineBlame", value: true });
    await inline.waitFor({ timeout: STEP_MS });
    assert.match(await inline.textContent(), /^Ada Lovelace, \d+ years? ago · Notes$/);
    // Line 13 differs from HEAD, where Grace changed it.
    await editor.locator(".cm-line").nth(12).click();
    await until(
      async () => (await inline.textContent().catch(() => "")) === "You, now · Uncommitted changes",
      "the uncommitted line's blame",
      STEP_MS,
    );
    await call("editor_settings_set", { threadId: null, scope: "global", key: "vcs.git.inlineBlame", value: false });
    await inline.waitFor({ state: "detached", timeout: STEP_MS });
  });
});
