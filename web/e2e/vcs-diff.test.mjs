// The diff tab as a person uses it: a modified file's diff (also in a window without threads), one
// of its hunks staged (and only that one reaches the index), a file changed under the view refused
// and read again, the inclusion boxes, the staged diff, the annotations with who wrote each line, and
// comparisons with a revision, as a list of files and as directories.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { answerFolderPicker, openWindow, serverForFile, startBrowser } from "./harness.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

// Reads its input and says nothing.
const AGENT = "#!/usr/bin/perl\n$| = 1;\nwhile (my $line = <STDIN>) {}\n";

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

describe("the diff tab", () => {
  let browser;
  let page;
  let work;
  let worktree;
  let app;
  const notes = () => join(worktree, "notes.txt");

  const openPage = async () => {
    await page.waitForSelector("[data-tarnwick-root]");
    await page.evaluate(async () => {
      const href = document.querySelector('link[rel="modulepreload"][href*="/assets/ipc-"]').getAttribute("href");
      window.__ipc = await import(href);
    });
  };

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-vcsdiff-"));
    const agent = join(work, "agent-quiet");
    await writeFile(agent, AGENT);
    await chmod(agent, 0o755);
    await mkdir(join(server.quorrel, "agents"), { recursive: true });
    await writeFile(
      join(server.quorrel, "agents", "quiet.json"),
      JSON.stringify({ id: "quiet", name: "Quiet", command: agent, resume: { kind: "none" } }),
    );
    const project = join(work, "shop");
    app = join(project, "app");
    await mkdir(join(project, ".tarnwick"), { recursive: true });
    await writeFile(join(project, ".tarnwick", "project.json"), JSON.stringify({ id: "e2e-vcsdiff", name: "Shop", externals: [{ path: "app" }] }));
    await mkdir(app);
    git(app, ["init", "-q", "-b", "main"]);
    await writeFile(join(app, "notes.txt"), text(LINES));
    git(app, ["add", "notes.txt"]);
    git(app, ["commit", "-q", "-m", "Notes"], "Ada Lovelace <ada@example.invalid>", "2024-01-02T10:00:00Z");
    const later = [...LINES];
    later[12] = "line 13 by Grace";
    await writeFile(join(app, "notes.txt"), text(later));
    git(app, ["commit", "-q", "-am", "Grace's line"], "Grace Hopper <grace@example.invalid>", "2024-03-04T10:00:00Z");

    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("shows a working diff in a window without threads, from the index and git's patch, and no diff of a conflict", async () => {
    const file = join(app, "notes.txt");
    const committed = await readFile(file, "utf8");
    await writeFile(file, committed.replace("line 5\n", "line 5 edited\n"));
    await page.reload();
    await openPage();
    const host = page.getByRole("region", { name: "Changes" });
    await host.getByRole("button", { name: "Show Diff of notes.txt" }).click({ timeout: STEP_MS });
    const tab = host.getByRole("region", { name: "notes.txt" });
    await tab.getByText("1 difference", { exact: true }).waitFor({ timeout: STEP_MS });
    await tab.locator(".cm-merge-b").getByText("line 5 edited").waitFor();
    await host.getByRole("button", { name: "Close notes.txt" }).click();
    await tab.waitFor({ state: "detached", timeout: STEP_MS });
    await writeFile(file, committed);

    // A file in conflict is not compared: it belongs to the merge editor.
    const clash = join(app, "clash.txt");
    await writeFile(clash, "base\n");
    git(app, ["add", "clash.txt"]);
    git(app, ["commit", "-q", "-m", "Clash"]);
    git(app, ["checkout", "-q", "-b", "other"]);
    await writeFile(clash, "theirs\n");
    git(app, ["commit", "-q", "-am", "Theirs"]);
    git(app, ["checkout", "-q", "main"]);
    await writeFile(clash, "ours\n");
    git(app, ["commit", "-q", "-am", "Ours"]);
    assert.throws(() => git(app, ["merge", "-q", "other"]));
    await page.reload();
    await openPage();
    await host.getByRole("button", { name: "Show Diff of clash.txt" }).click({ timeout: STEP_MS });
    await host.getByText("clash.txt has merge conflicts", { exact: false }).waitFor({ timeout: STEP_MS });
    await host.getByRole("button", { name: "Close clash.txt" }).click();
    git(app, ["merge", "--abort"]);
  });

  it("stages the hunk at the caret, refuses a stale one, and keeps the inclusion boxes", async () => {
    const created = await page.evaluate(
      (repo) =>
        window.__ipc.invoke("thread_create", {
          name: "Notes",
          description: "",
          agentProfileId: "quiet",
          repos: [{ repo, role: "governed" }],
          projectId: "e2e-vcsdiff",
          branch: null,
        }),
      app,
    );
    worktree = created.roots[0].worktree;
    await page.evaluate((threadId) => window.__ipc.invoke("vcs_scope_set", { threadId }), created.id);
    // Two changes far apart: line 2 and line 11.
    const changed = [...LINES];
    changed[1] = "line 2 changed";
    changed[10] = "line 11 changed";
    changed[12] = "line 13 by Grace";
    await writeFile(notes(), text(changed));
    await page.reload();
    await openPage();

    const host = page.getByRole("region", { name: "Changes" });
    await host.getByRole("button", { name: "Show Diff of notes.txt" }).click({ timeout: STEP_MS });
    const tab = host.getByRole("region", { name: "notes.txt" });
    await tab.getByText("2 differences").waitFor({ timeout: STEP_MS });
    await tab.getByText("Index", { exact: true }).waitFor();
    await tab.getByText("Working tree", { exact: true }).waitFor();

    // One box per hunk against HEAD; unticking one keeps it unticked across a re-read.
    const boxes = tab.getByRole("checkbox", { name: "Include in commit" });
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
    const cached = git(worktree, ["diff", "--cached"]);
    assert.match(cached, /^\+line 11 changed$/m);
    assert.doesNotMatch(cached, /line 2 changed/);
    assert.match(git(worktree, ["diff"]), /^\+line 2 changed$/m);
    assert.equal(await boxes.first().isChecked(), false);

    // The staged diff: HEAD against the index, with nothing to stage.
    await host.getByRole("button", { name: "Show Staged Diff of notes.txt" }).click();
    const staged = host.getByRole("region", { name: "notes.txt (Index)" });
    await staged.getByText("1 difference", { exact: true }).waitFor({ timeout: STEP_MS });
    await staged.getByText("HEAD", { exact: true }).waitFor();
    await staged.locator(".cm-merge-b").getByText("line 11 changed").waitFor();
    assert.equal(await staged.getByRole("button", { name: "Stage Change (git add hunk)" }).count(), 0);
    await host.getByRole("tab", { name: "notes.txt", exact: true }).click();
    await tab.getByText("1 difference", { exact: true }).waitFor({ timeout: STEP_MS });

    // A line added above the shown change makes it stale: the back end refuses, the view reads the
    // file again and says so; the index is untouched.
    await writeFile(notes(), "a new first line\n" + (await readFile(notes(), "utf8")));
    await toolbar.getByRole("button", { name: "Stage Change (git add hunk)" }).click();
    await tab.getByText("notes.txt changed since its diff was shown", { exact: false }).waitFor({ timeout: STEP_MS });
    assert.equal(git(worktree, ["diff", "--cached"]), cached);
    await tab.getByText("a new first line").first().waitFor({ timeout: STEP_MS });
  });

  it("annotates the working file with the authors of its lines", async () => {
    const tab = page.getByRole("region", { name: "notes.txt" });
    // Every line in sight: unchanged runs are not collapsed.
    await tab.getByRole("checkbox", { name: "Collapse unchanged" }).uncheck();
    await tab.getByRole("button", { name: "Annotate with Git Blame" }).click();
    const gutter = tab.locator(".vcs-blame-gutter");
    await gutter.getByText(/Grace$/).first().waitFor({ timeout: STEP_MS });
    const shown = await gutter.locator(".vcs-blame-line").evaluateAll((els) => els.map((e) => [e.textContent, e.title]));
    const authors = shown.map(([t]) => t.split(" ").pop());
    assert.ok(authors.includes("Ada"), JSON.stringify(shown));
    assert.ok(authors.includes("Grace"), JSON.stringify(shown));
    // The new first line and the changed lines are not committed: no author, and the tooltip says so.
    assert.ok(shown.some(([t, title]) => t === "" && title === "Not committed yet"), JSON.stringify(shown));
    const grace = shown.find(([t]) => t.endsWith("Grace"));
    assert.match(grace[1], /^[0-9a-f]{8} {2}Grace Hopper {2}.+\nGrace's line$/);
    await tab.getByRole("button", { name: "Close Annotations" }).click();
    await gutter.waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("compares the repository with HEAD and opens the file's diff from the list", async () => {
    const host = page.getByRole("region", { name: "Changes" });
    await host.getByRole("button", { name: "Compare with Branch or Revision…" }).click();
    const chooser = page.getByRole("dialog", { name: "Compare with Branch or Revision" });
    await chooser.getByRole("option", { name: /notes.*current branch/ }).waitFor({ timeout: STEP_MS });
    await chooser.getByLabel("Branch or revision").fill("HEAD");
    await chooser.getByLabel("Branch or revision").press("Enter");
    const dialog = page.getByRole("dialog", { name: /^Changes between HEAD and Local Working Tree — 1 file$/ });
    const row = dialog.getByRole("treeitem", { name: "notes.txt" });
    await row.waitFor({ timeout: STEP_MS });
    await row.getByText("+3").waitFor();
    await row.getByText("−2").waitFor();
    await row.dblclick();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    const tab = host.getByRole("region", { name: "notes.txt (HEAD)" });
    await tab.getByText("Your version", { exact: true }).waitFor({ timeout: STEP_MS });
    await tab.getByText("a new first line").first().waitFor({ timeout: STEP_MS });
    await tab.getByText("line 11 changed").first().waitFor();

    // Unified: one editor, the old lines shown as deleted chunks above the new ones.
    await tab.getByRole("radio", { name: "Unified" }).click();
    await tab.locator(".cm-mergeView").waitFor({ state: "detached", timeout: STEP_MS });
    await tab.locator(".cm-deletedChunk").getByText("line 2", { exact: true }).waitFor({ timeout: STEP_MS });
    await tab.locator(".cm-content").getByText("line 2 changed").waitFor();
  });

  it("compares the repository folder with a revision as directories", async () => {
    await writeFile(join(worktree, "draft.txt"), "draft\n");
    const host = page.getByRole("region", { name: "Changes" });
    await host.getByRole("button", { name: "Compare Directory with Revision…" }).click();
    const chooser = page.getByRole("dialog", { name: "Compare with Branch or Revision" });
    await chooser.getByLabel("Branch or revision").fill("main");
    await chooser.getByRole("option", { name: /main.*local/ }).click({ timeout: STEP_MS });
    const dialog = page.getByRole("dialog", { name: "Compare Directories" });
    await dialog.getByText(`Left: ${worktree} @ main`).waitFor({ timeout: STEP_MS });
    await dialog.getByRole("listitem", { name: "notes.txt" }).getByText("Contents differ").waitFor({ timeout: STEP_MS });
    await dialog.getByRole("listitem", { name: "draft.txt" }).getByText("Only on right").waitFor();
    await dialog.getByLabel("Filter by name").fill("DRAFT");
    await dialog.getByRole("listitem", { name: "notes.txt" }).waitFor({ state: "detached" });
    await dialog.getByLabel("Filter by name").fill("nothing-like-it");
    await dialog.getByText("No matching differences").waitFor();
    await dialog.getByRole("button", { name: "Close", exact: true }).last().click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
  });
});
