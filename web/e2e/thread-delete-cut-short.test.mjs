// A thread deletion a crash cut short, as the user meets it at the next start: the rail marks the
// thread, and deleting it again from its menu (answering for the changes made since) removes it.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { after, before, describe, test } from "node:test";
import { openWindow, reportingPages, startBrowser, startServer } from "./harness.mjs";
import { editorWindowIn } from "./editor-fixture.mjs";
import { untilKilled } from "./fixtures.mjs";

const STEP_MS = 60_000;
const it = (name, fn) => test(name, { timeout: 240_000 }, reportingPages(fn));

describe("a deletion cut short by a crash", () => {
  let browser;
  let folders;
  let first;
  let second;
  let work;

  before(async () => {
    folders = {
      home: await mkdtemp(join(tmpdir(), "tarnwick-e2e-cut-home-")),
      quorrel: await mkdtemp(join(tmpdir(), "tarnwick-e2e-cut-quorrel-")),
    };
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-cut-work-"));
    // The first program ends as a crash would, once the deletion is marked in the record.
    first = await startServer({ ...folders, env: { TARNWICK_TEST_DELETION_KILL_AT: "1" } });
    browser = await startBrowser();
  });
  after(async () => {
    await browser?.stop();
    first?.kill();
    await second?.stop?.();
    for (const folder of [folders?.home, folders?.quorrel, work])
      if (folder) await rm(folder, { recursive: true, force: true });
  });

  const rail = (page) => page.getByRole("complementary", { name: "Threads" });
  const row = (page) => rail(page).getByRole("row", { name: "Edit Work", exact: true });
  async function deleteFromMenu(page) {
    await row(page).click({ button: "right" });
    await page.getByRole("menu", { name: "Actions menu of Edit Work" }).waitFor({ timeout: STEP_MS });
    await page.getByRole("menuitem", { name: "Delete Thread" }).click();
  }

  it("marks the thread at the next start and deletes it when asked again", async () => {
    const { page, tree } = await editorWindowIn(browser.context, first, work, {
      id: "e2e-cut-short",
      files: { "notes.txt": "notes\n" },
      timeoutMs: STEP_MS,
    });
    const confirm = page.getByRole("alertdialog", { name: "Confirm Deletion" });
    await deleteFromMenu(page);
    await confirm.getByRole("button", { name: "Delete", exact: true }).click();
    await untilKilled(first, "in the middle of the deletion", STEP_MS);
    // Work the agent left after the crash: the answers given then do not cover it.
    await writeFile(join(tree, "draft.txt"), "after the crash\n");

    second = await startServer(folders);
    const { page: again } = await openWindow(browser.context, second.url);
    // The project was open: the window shows it again.
    await row(again).getByText("Deletion cut short").waitFor({ timeout: STEP_MS });

    const asked = again.getByRole("alertdialog", { name: "Confirm Deletion" });
    await deleteFromMenu(again);
    await asked.getByRole("button", { name: "Delete and Lose the Changes" }).click();
    await row(again).waitFor({ state: "detached", timeout: STEP_MS });
  });
});
