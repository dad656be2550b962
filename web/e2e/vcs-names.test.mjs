// A file whose name is not UTF-8, in the Commit window's changes view: listed by a readable name
// (each byte that is not UTF-8 as \xHH), staged from its menu and rolled back, each acting on that
// very file.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { answerFolderPicker, openWindow, serverForFile, startBrowser, until } from "./harness.mjs";
import { gitAt, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
after(() => server.stop());
const STEP_MS = 20_000;
const git = gitAt("2024-03-01T12:00:00Z");
const SHOWN = "\\xff\\xfe-bad.txt";

describe("a name that is not UTF-8", () => {
  let browser;
  let page;
  let work;
  let repo;
  // The name's bytes, as a path node writes and reads without decoding it.
  let bad;

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-vcs-names-"));
    const project = join(work, "shop");
    [repo] = await makeProject(project, {
      id: "e2e-vcs-names",
      name: "Shop",
      externals: ["app"],
      files: { "a.txt": "a first\n" },
      run: git,
    });
    bad = Buffer.concat([Buffer.from(`${repo}/`), Buffer.from([0xff, 0xfe]), Buffer.from("-bad.txt")]);
    await writeFile(bad, "first\n");
    git(repo, "add", "-A");
    git(repo, "commit", "-q", "-m", "bad name");
    await writeFile(bad, "changed\n");

    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
  });
  after(async () => {
    await browser?.stop();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const commitWindow = () => page.getByRole("complementary", { name: "Commit" });
  const row = (name) =>
    commitWindow().getByRole("tree", { name: "Local changes" }).getByRole("treeitem").filter({ hasText: name });

  it("shows the name readably, stages it and rolls it back", async () => {
    await page.locator("[id^=menu-trigger-]").filter({ hasText: /^Git$/ }).click();
    await page.getByRole("menuitem", { name: "Commit…" }).click();
    await row(SHOWN).waitFor({ timeout: STEP_MS });
    assert.equal(await row("\ufffd").count(), 0, "no replacement character stands for the bytes");

    await row(SHOWN).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Stage", exact: true }).click();
    const staged = () => git(repo, "-c", "core.quotepath=true", "diff", "--cached", "--name-only");
    await until(() => staged().trim() !== "", "the file staged");
    assert.equal(staged().trim(), '"\\377\\376-bad.txt"');
    git(repo, "reset", "-q");

    await row(SHOWN).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Rollback…" }).click();
    const dialog = page.getByRole("dialog", { name: "Rollback Changes" });
    await dialog.getByText(SHOWN).waitFor({ timeout: STEP_MS });
    await dialog.getByRole("button", { name: "Rollback" }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    await row(SHOWN).waitFor({ state: "detached", timeout: STEP_MS });
    assert.equal(await readFile(bad, "utf8"), "first\n");
    assert.equal(git(repo, "status", "--porcelain"), "");
  });
});
