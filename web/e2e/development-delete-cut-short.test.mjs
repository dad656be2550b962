// A development's retirement a crash cut short, as the user meets it at the next start: the rail
// marks the development "Deletion cut short", and retiring it again from its menu (answering for the
// changes made since) removes it.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { after, before, describe, test } from "node:test";
import { openWindow, reportingPages, startBrowser, startServer } from "./harness.mjs";
import { git, makeProject, untilKilled } from "./fixtures.mjs";

const STEP_MS = 60_000;
const it = (name, fn) => test(name, { timeout: 240_000 }, reportingPages(fn));

describe("a development's retirement cut short by a crash", () => {
  let browser;
  let folders;
  let first;
  let second;
  let work;
  let worktree;

  before(async () => {
    folders = {
      home: await mkdtemp(join(tmpdir(), "tarnwick-e2e-devcut-home-")),
      quorrel: await mkdtemp(join(tmpdir(), "tarnwick-e2e-devcut-quorrel-")),
    };
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-devcut-work-"));
    const project = join(work, "shop");
    const [app] = await makeProject(project, { id: "e2e-devcut", name: "Shop", externals: ["app"], run: git });
    worktree = join(project, ".worktrees", "app", "doomed");
    git(app, "worktree", "add", "-q", "-b", "doomed", worktree);
    // A launched development of the project, and the project open, as an earlier run left them.
    await mkdir(join(folders.quorrel, "developments"), { recursive: true });
    await writeFile(
      join(folders.quorrel, "developments", "dev-doomed.json"),
      JSON.stringify({
        id: "dev-doomed",
        name: "Doomed",
        description: "",
        roots: [{ repo: app, worktree, role: "governed", branch: "doomed" }],
        threads: [],
        createdAt: "2026-01-01T00:00:00Z",
      }),
    );
    await mkdir(join(folders.quorrel, "ui-state", "projects"), { recursive: true });
    await writeFile(
      join(folders.quorrel, "ui-state", "projects", "e2e-devcut.json"),
      JSON.stringify({ id: "e2e-devcut", root: project, developmentIds: ["dev-doomed"], open: true }),
    );
    // The first program ends as a crash would, once the retirement is marked in the record.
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
  const title = (page) => rail(page).locator(".rail-development-title", { hasText: "Doomed" });
  async function retire(page) {
    await title(page).getByRole("button", { name: "Actions of Doomed" }).click();
    await page.getByRole("menuitem", { name: "Retire Doomed…" }).click();
    const dialog = page.getByRole("alertdialog", { name: "Retire Development" });
    await dialog
      .getByText("Its worktrees, its branches and its role threads will be removed.")
      .waitFor({ timeout: STEP_MS });
    return dialog;
  }

  it("marks the development at the next start and retires it when asked again", async () => {
    const { page } = await openWindow(browser.context, first.url);
    await title(page).waitFor({ timeout: STEP_MS });
    const asked = await retire(page);
    await asked.getByRole("button", { name: "Retire", exact: true }).click();
    await untilKilled(first, "in the middle of the retirement", STEP_MS);
    // Work left in the worktree after the crash: the answers given then do not cover it.
    await writeFile(join(worktree, "draft.txt"), "after the crash\n");

    second = await startServer(folders);
    const { page: again } = await openWindow(browser.context, second.url);
    await title(again).getByText("Deletion cut short").waitFor({ timeout: STEP_MS });

    const confirm = await retire(again);
    await confirm.getByText("1 worktree has uncommitted changes that will be lost:").waitFor({ timeout: STEP_MS });
    await confirm.getByRole("button", { name: "Retire", exact: true }).click();
    await title(again).waitFor({ state: "detached", timeout: STEP_MS });
    assert.equal(existsSync(worktree), false, worktree);
  });
});
