// A selection of changed files compared with a revision: the comparison names what it compares and
// lists the selection's changes against that revision.
import assert from "node:assert/strict";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { answerFolderPicker, createQuietThread, openWindow, serverForFile, startBrowser } from "./harness.mjs";
import { installQuietAgent, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

describe("comparing a selection with a branch or revision", () => {
  let browser;
  let page;
  let work;
  let worktree;
  const commitWindow = () => page.getByRole("complementary", { name: "Commit" });
  const row = (name) =>
    commitWindow()
      .getByRole("treeitem")
      .filter({ hasText: new RegExp(`^${name.replace(/\./g, "\\.")}`) });

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-compare-selection-"));
    await installQuietAgent(server, work);
    const project = join(work, "shop");
    const [app] = await makeProject(project, {
      id: "e2e-compare-selection",
      name: "Shop",
      externals: ["app"],
      files: { "notes.txt": "one\n", "prices.txt": "ten\n", "other.txt": "same\n" },
    });
    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
    const { created, row: threadRow } = await createQuietThread(
      page,
      { name: "Prices", projectId: "e2e-compare-selection", repo: app },
      STEP_MS,
    );
    worktree = created.roots[0].worktree;
    await threadRow.click();
    await writeFile(join(worktree, "notes.txt"), "one\ntwo\n");
    await writeFile(join(worktree, "prices.txt"), "eleven\n");
    await writeFile(join(worktree, "other.txt"), "changed\n");
    await page.locator("[id^=menu-trigger-]").filter({ hasText: /^Git$/ }).click();
    await page.getByRole("menuitem", { name: "Commit…" }).click();
    await commitWindow().waitFor({ timeout: STEP_MS });
    // The views read the worktree's status again now rather than at the watch's next beat.
    await page.evaluate(() => window.__ipc.emit("vcs_changed", {}));
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("names the selection it compares and lists only its files", async () => {
    await row("notes.txt").click({ timeout: STEP_MS });
    await row("prices.txt").click({ modifiers: ["Control"] });
    await row("prices.txt").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Compare with Branch or Revision…" }).click();
    const chooser = page.getByRole("dialog", { name: "Compare with Branch or Revision" });
    await chooser.getByLabel("Branch or revision").fill("HEAD");
    await chooser.getByLabel("Branch or revision").press("Enter");
    const dialog = page.getByRole("dialog", { name: /^Changes between HEAD and Local Working Tree — 2 files$/ });
    await dialog
      .getByText(/^Selection: (notes\.txt, prices\.txt|prices\.txt, notes\.txt)$/)
      .waitFor({ timeout: STEP_MS });
    await dialog.getByRole("treeitem", { name: "notes.txt" }).waitFor({ timeout: STEP_MS });
    await dialog.getByRole("treeitem", { name: "prices.txt" }).waitFor();
    // Its tooltip holds the whole paths.
    const tip = await dialog.locator(".vcs-compare-selection").getAttribute("title");
    assert.deepEqual(tip.split("\n").sort(), [join(worktree, "notes.txt"), join(worktree, "prices.txt")]);
    await dialog.getByRole("button", { name: "Close", exact: true }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
  });
});
