// The Git window's log as a person uses it: it pages over a project's two repositories 300 commits
// at a time, a path filter narrows it, a selected commit lists its files, and the branches pane
// filters it by a branch.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { answerFolderPicker, openWindow, serverForFile, startBrowser, until } from "./harness.mjs";
import { makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;
const BASE = 1_700_000_000;

function git(folder, args, input) {
  return execFileSync("git", ["-C", folder, ...args], { stdio: "pipe", encoding: "utf8", input });
}

// A fast-import stream of `commits` ({ branch, subject, time, path, from? }) in order; each commit
// sets one file. Every commit's parent is the previous one of its branch, or `from` (a subject).
function history(commits) {
  const marks = new Map();
  const tips = new Map();
  let out = "";
  const data = (text) => `data ${Buffer.byteLength(text)}\n${text}\n`;
  commits.forEach((c, i) => {
    const mark = i + 1;
    marks.set(c.subject, mark);
    const who = `Ana Example <ana@example.invalid> ${c.time} +0000`;
    out += `commit refs/heads/${c.branch}\nmark :${mark}\nauthor ${who}\ncommitter ${who}\n${data(c.subject)}`;
    const parent = c.from ? marks.get(c.from) : tips.get(c.branch);
    if (parent) out += `from :${parent}\n`;
    out += `M 644 inline ${c.path}\n${data(`${c.subject}\n`)}`;
    tips.set(c.branch, mark);
  });
  return out;
}

// Gives the repository at `folder` the history of `commits` and checks out main.
function fillRepository(folder, commits) {
  git(folder, ["fast-import", "--quiet"], history(commits));
  git(folder, ["checkout", "-q", "-f", "main"]);
}

describe("version-control log", () => {
  let browser;
  let page;
  let work;
  let app;
  let lib;
  // Every commit with its time, newest first: what the merged log must show.
  let all;
  const logCalls = [];

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-vcslog-"));
    const project = join(work, "shop");
    [app, lib] = await makeProject(project, {
      id: "e2e-vcs-log",
      name: "Shop",
      externals: ["app", "lib"],
      files: null,
    });
    // app: 320 commits on main a hundred seconds apart, every 60th on docs/notes.md; a feature
    // branch of 3 newer commits forked from the sixth. lib: 40 commits among them.
    const appCommits = [];
    for (let i = 0; i < 320; i++) {
      const docs = i % 60 === 0;
      appCommits.push({
        branch: "main",
        subject: docs ? `app ${i} docs` : `app ${i}`,
        time: BASE + i * 100,
        path: docs ? "docs/notes.md" : "src/main.txt",
      });
    }
    for (let k = 0; k < 3; k++)
      appCommits.push({
        branch: "feature",
        subject: `feature ${k}`,
        time: BASE + 40_000 + k * 100,
        path: "src/feature.txt",
        from: k === 0 ? "app 5" : undefined,
      });
    const libCommits = Array.from({ length: 40 }, (_, j) => ({
      branch: "main",
      subject: `lib ${j}`,
      time: BASE + j * 800 + 50,
      path: "lib.txt",
    }));
    fillRepository(app, appCommits);
    fillRepository(lib, libCommits);
    all = [...appCommits.map((c) => ({ ...c, repo: "app" })), ...libCommits.map((c) => ({ ...c, repo: "lib" }))].sort(
      (a, b) => b.time - a.time,
    );

    ({ page } = await openWindow(browser.context, server.url));
    // The native folder picker answers the project; the log's page queries are recorded.
    await answerFolderPicker(page, () => project);
    await page.route("**/__ipc/invoke", async (route) => {
      const body = route.request().postDataJSON();
      if (body?.cmd === "vcs_log") logCalls.push(body.args ?? body);
      await route.fallback();
    });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const grid = () => page.getByRole("grid", { name: "Commits" });
  const waitRows = (n) =>
    page.waitForFunction(
      (want) => document.querySelector(".vcs-log-list")?.getAttribute("aria-rowcount") === String(want),
      n,
      { timeout: STEP_MS },
    );
  const shownSubjects = () => grid().locator("[role=row] .vcs-log-subject").allTextContents();
  const queriesOf = (repo) => logCalls.filter((c) => c.repo === repo && c.query?.range === null).map((c) => c.query);

  it("pages over both repositories, narrows by a path, lists a commit's files and filters by a branch", async () => {
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });

    // Git › Log opens the log over the project's two repositories.
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^Git$/ }).click();
    await page.getByRole("menuitem", { name: "Log" }).click();
    await grid().waitFor({ timeout: STEP_MS });
    await waitRows(300);
    const first = await shownSubjects();
    assert.deepEqual(
      first.slice(0, 5),
      all.slice(0, 5).map((c) => c.subject),
    );
    // Each row names its repository when the scope has several.
    assert.deepEqual(await grid().locator("[role=row] .vcs-log-repo").first().textContent(), all[0].repo);

    // The first page took the 300 newest overall; the next one skips in each repository what it gave.
    const firstPage = all.slice(0, 300);
    const takenApp = firstPage.filter((c) => c.repo === "app").length;
    const takenLib = firstPage.filter((c) => c.repo === "lib").length;
    assert.deepEqual([queriesOf(app)[0]?.skip, queriesOf(app)[0]?.limit, queriesOf(lib)[0]?.skip], [0, 300, 0]);
    await grid().evaluate((el) => (el.scrollTop = el.scrollHeight));
    await waitRows(all.length);
    assert.equal(queriesOf(app).at(-1).skip, takenApp);
    assert.equal(queriesOf(lib).at(-1).skip, takenLib);
    await grid().evaluate((el) => (el.scrollTop = el.scrollHeight));
    await page.waitForFunction(
      (oldest) => [...document.querySelectorAll(".vcs-log-row .vcs-log-subject")].some((e) => e.textContent === oldest),
      all.at(-1).subject,
      { timeout: STEP_MS },
    );
    const lastRow = grid().locator(`[role=row][aria-rowindex="${all.length}"]`);
    assert.equal(await lastRow.locator(".vcs-log-subject").textContent(), all.at(-1).subject);
    await grid().evaluate((el) => (el.scrollTop = 0));

    // Paths › Select Folders… narrows the log to the commits of app's docs folder.
    const bar = page.getByRole("toolbar", { name: "Log filters" });
    await bar.getByRole("button", { name: "Paths", exact: true }).click();
    await page.getByRole("menuitem", { name: "Select Folders…" }).click();
    const dialog = page.getByRole("dialog", { name: "Filter by Path" });
    await dialog.getByLabel("File or folder:").fill(join(app, "docs"));
    await dialog.getByRole("button", { name: "OK" }).click();
    const docs = all.filter((c) => c.path === "docs/notes.md").map((c) => c.subject);
    await waitRows(docs.length);
    assert.deepEqual(await shownSubjects(), docs);
    await bar.getByRole("button", { name: `Paths: ${join(app, "docs")}` }).waitFor();

    // Selecting a commit lists its files and shows its message.
    await grid().locator("[role=row]", { hasText: "app 120 docs" }).click();
    const details = page.getByRole("region", { name: "Changed files" });
    await details.getByRole("treeitem", { name: "docs/notes.md" }).waitFor({ timeout: STEP_MS });
    await details.getByText("1 file", { exact: true }).waitFor();
    await details.getByRole("article", { name: "app 120 docs" }).waitFor();
    assert.equal(await details.getByRole("tree", { name: "Changed files" }).getByRole("treeitem").count(), 2);

    // Show History opens a tab of that file; the main log keeps its rows while the tab is shown.
    await details.getByRole("treeitem", { name: "docs/notes.md" }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Show History" }).click();
    const tabs = page.getByRole("tablist", { name: "Git" });
    await tabs.getByRole("tab", { name: "History: notes.md" }).waitFor({ timeout: STEP_MS });
    await page.waitForFunction(
      (n) =>
        document.querySelector("[data-log^='history:'] .vcs-log-list")?.getAttribute("aria-rowcount") === String(n),
      docs.length,
      { timeout: STEP_MS },
    );
    const historyQuery = logCalls.at(-1).query;
    assert.equal(historyQuery.path, join(app, "docs", "notes.md"));
    const callsBefore = logCalls.length;
    await tabs.getByRole("tab", { name: "Log", exact: true }).click();
    await waitRows(docs.length);
    assert.equal(await grid().locator("[role=row][aria-selected=true] .vcs-log-subject").textContent(), "app 120 docs");
    assert.equal(logCalls.length, callsBefore, "switching back to the log loaded it again");
    await tabs.getByRole("tab", { name: "History: notes.md" }).click();
    await tabs.getByRole("button", { name: /^Close / }).click();
    await tabs.getByRole("tab", { name: "History: notes.md" }).waitFor({ state: "detached" });
    await waitRows(docs.length);

    // Clearing the filter brings every commit back.
    await bar.getByRole("button", { name: "Clear the Paths filter" }).click();
    await waitRows(300);

    // Revert Selected Changes on a file of the newest main commit puts its older text back.
    // The list keeps the selected commit in view; the newest ones are at the top.
    await grid().evaluate((el) => (el.scrollTop = 0));
    await grid().locator("[role=row]", { hasText: "app 319" }).click();
    const file = details.getByRole("treeitem", { name: "src/main.txt" });
    await file.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Revert Selected Changes" }).click();
    // git replaces the file by removing it first: for a moment it is not there.
    const mainText = () => {
      try {
        return readFileSync(join(app, "src", "main.txt"), "utf8");
      } catch (e) {
        if (e.code === "ENOENT") return null;
        throw e;
      }
    };
    await until(() => mainText() === "app 318\n", "src/main.txt was not reverted");
    assert.equal(git(app, ["status", "--porcelain"]).trim(), "M src/main.txt");

    // Typing in the text field filters by message once the typing stops.
    await bar.getByRole("searchbox", { name: "Filter by message or hash" }).fill("lib 3");
    const lib3 = all.filter((c) => c.subject === "lib 3" || c.subject.startsWith("lib 3")).map((c) => c.subject);
    await waitRows(lib3.length);
    assert.deepEqual(await shownSubjects(), lib3);
    await bar.getByRole("searchbox", { name: "Filter by message or hash" }).fill("");
    await waitRows(300);

    // A double click on a branch in the branches pane filters the log by it; lib has no such branch.
    const branches = page.getByRole("tree", { name: "Branches" });
    await branches.getByRole("treeitem", { name: "feature", exact: true }).dblclick();
    const feature = ["feature 2", "feature 1", "feature 0", "app 5", "app 4", "app 3", "app 2", "app 1", "app 0 docs"];
    await waitRows(feature.length);
    assert.deepEqual(await shownSubjects(), feature);
    assert.deepEqual(new Set(await grid().locator("[role=row] .vcs-log-repo").allTextContents()), new Set(["app"]));
    await bar.getByRole("button", { name: "Branch: feature" }).waitFor();

    // Keys move the focus: Down, End, Left to the child, Right to the first parent; Shift extends.
    const focused = () => grid().locator("[role=row].is-focused .vcs-log-subject").textContent();
    await grid().locator("[role=row]", { hasText: "feature 2" }).click();
    await page.keyboard.press("ArrowDown");
    assert.equal(await focused(), "feature 1");
    await page.keyboard.press("End");
    assert.equal(await focused(), "app 0 docs");
    await page.keyboard.press("ArrowLeft");
    assert.equal(await focused(), "app 1");
    await page.keyboard.press("ArrowRight");
    assert.equal(await focused(), "app 0 docs");
    await page.keyboard.press("Shift+ArrowUp");
    assert.equal(await grid().locator("[role=row][aria-selected=true]").count(), 2);
    await details.getByText("2 files in 2 commits").waitFor({ timeout: STEP_MS });

    // Show Git Log on a branch opens a tab with that branch's log.
    await branches.getByRole("treeitem", { name: "feature", exact: true }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Show Git Log" }).click();
    await tabs.getByRole("tab", { name: "Log: feature" }).waitFor({ timeout: STEP_MS });
    await page.waitForFunction(
      (n) => document.querySelector("[data-log^='branch:'] .vcs-log-list")?.getAttribute("aria-rowcount") === String(n),
      feature.length,
      { timeout: STEP_MS },
    );
    await tabs.getByRole("button", { name: "Close Log: feature" }).click();
    await waitRows(feature.length);

    // Hide Branches gives the width to the list; Show Branches brings the pane back.
    await page.getByRole("button", { name: "Hide Branches" }).click();
    await branches.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Show Branches" }).click();
    await branches.waitFor();
    const featureQuery = queriesOf(app)
      .filter((q) => q.branches.length > 0)
      .at(-1);
    assert.deepEqual(featureQuery.branches, ["feature"]);
    assert.equal(
      logCalls.filter((c) => c.repo === lib && c.query?.branches?.includes("feature")).length,
      0,
      "lib was asked for a branch it does not have",
    );
  });
});
