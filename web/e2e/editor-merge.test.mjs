// Conflicts of a real merge resolved in the editor, and two worktrees compared: Accept Yours in the
// conflicts dialog writes and stages a whole file through its document; the merge view takes ours
// for one conflict and theirs for the other, and the saved result is what `git diff` shows;
// Compare Directories lists the rows `diff -rq` gives and copies one file across, keeping the
// bytes it replaced in the local history; and the conflict actions at the caret reached by the keys
// the user's keymap gives them.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { chordsInForce, createQuietThread, pageCall, serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 30_000;

const lines = (...l) => l.join("\n") + "\n";
const BASE = lines("top", "alpha", "one", "two", "three", "four", "omega", "end");
const OURS = lines("top", "alpha ours", "one", "two", "three", "four", "omega ours", "end");
const THEIRS = lines("top", "alpha theirs", "one", "two", "three", "four", "omega theirs", "end");

const git = (cwd, ...args) =>
  execFileSync("git", ["-c", "user.name=E2E", "-c", "user.email=e2e@example.invalid", "-C", cwd, ...args], {
    encoding: "utf8",
    stdio: "pipe",
  });

describe("merge conflicts and Compare Directories", () => {
  let browser;
  let page;
  let tree;
  let threadId;
  let repo;

  const nudge = () => page.evaluate(() => window.__ipc.emit("vcs_changed", {}));
  const onDisk = (name) => readFile(join(tree, name), "utf8");

  async function gitMenu(...path) {
    await page.locator("[id^=menu-trigger-]").filter({ hasText: /^Git$/ }).click();
    for (const name of path) await page.getByRole("menuitem", { name, exact: true }).click();
  }

  before(async () => {
    ({ browser, page, tree, threadId } = await editorWindow(server, {
      id: "e2e-editor-merge",
      files: { "conflict.txt": BASE, "whole.txt": "base\n", "same.txt": "same\n" },
      timeoutMs: STEP_MS,
    }));
    repo = tree;
    // Their side on a branch of its own, ours on the thread's branch; the merge made outside.
    const ours = git(tree, "rev-parse", "--abbrev-ref", "HEAD").trim();
    git(tree, "checkout", "-q", "-b", "theirs");
    await writeFile(join(tree, "conflict.txt"), THEIRS);
    await writeFile(join(tree, "whole.txt"), "theirs\n");
    git(tree, "commit", "-qam", "theirs");
    git(tree, "checkout", "-q", ours);
    await writeFile(join(tree, "conflict.txt"), OURS);
    await writeFile(join(tree, "whole.txt"), "ours\n");
    git(tree, "commit", "-qam", "ours");
    // The merge stops on its conflicts (and on nothing else, such as a lock).
    assert.throws(
      () => git(tree, "merge", "theirs"),
      (e) => /CONFLICT/.test(String(e.stdout)),
    );
    await nudge();
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("accepts yours for a whole file from the conflicts dialog", async () => {
    const dialog = page.getByRole("dialog", { name: "Conflicts" });
    await until(
      async () => {
        await gitMenu("Resolve Conflicts…");
        return dialog
          .getByRole("option", { name: "whole.txt" })
          .isVisible({ timeout: 2_000 })
          .catch(() => false);
      },
      "the conflicts listed",
      STEP_MS,
    );
    await dialog.getByRole("option", { name: "whole.txt" }).click();
    await dialog.getByRole("button", { name: "Accept Yours" }).click();
    await until(
      async () => (await onDisk("whole.txt")) === "ours\n",
      "ours written",
      STEP_MS,
      () => onDisk("whole.txt"),
    );
    // Staged: no unmerged entry is left, and ours is what HEAD holds.
    await until(
      async () => git(repo, "ls-files", "-u", "--", "whole.txt") === "",
      "whole.txt staged",
      STEP_MS,
      async () => git(repo, "status", "--porcelain"),
    );
    assert.equal(git(repo, "status", "--porcelain", "--", "whole.txt"), "");
  });

  it("resolves one conflict with ours and the other with theirs in the merge view", async () => {
    const dialog = page.getByRole("dialog", { name: "Conflicts" });
    await nudge();
    await dialog.getByRole("option", { name: "conflict.txt" }).click();
    await dialog.getByRole("button", { name: "Merge…" }).click();
    await dialog.getByRole("button", { name: "Close", exact: true }).click();
    const bar = page.getByRole("toolbar", { name: "Merge actions" });
    await until(async () => /2 conflicts left/.test((await bar.textContent()) ?? ""), "two conflicts", STEP_MS);
    await page.getByRole("region", { name: "Ours" }).getByText("alpha ours").waitFor({ timeout: STEP_MS });
    await page.getByRole("region", { name: "Theirs" }).getByText("omega theirs").waitFor({ timeout: STEP_MS });
    // Both sides changed both lines with other texts: each pane marks them as conflicts.
    for (const side of ["Ours", "Theirs"])
      assert.equal(await page.getByRole("region", { name: side }).locator(".tk-merge-conflict").count(), 2, side);
    await bar.getByRole("button", { name: "Accept Ours" }).click();
    await until(async () => /1 conflict left/.test((await bar.textContent()) ?? ""), "one conflict", STEP_MS);
    await bar.getByRole("button", { name: "Accept Theirs" }).click();
    await until(
      async () => /No conflict markers are left/.test((await bar.textContent()) ?? ""),
      "no conflict left",
      STEP_MS,
    );
    await page.keyboard.press("Control+s");
    const merged = lines("top", "alpha ours", "one", "two", "three", "four", "omega theirs", "end");
    await until(
      async () => (await onDisk("conflict.txt")) === merged,
      "the merged file saved",
      STEP_MS,
      () => onDisk("conflict.txt"),
    );
    const diff = git(repo, "diff", "HEAD", "--", "conflict.txt");
    assert.match(diff, /^\+omega theirs$/m);
    assert.doesNotMatch(diff, /alpha/);
  });

  it("compares two worktrees as diff -rq does and copies a file across", async () => {
    const { created } = await createQuietThread(
      page,
      { name: "Other Work", projectId: "e2e-editor-merge", repo: join(tree, "..", "..", "..", "app") },
      STEP_MS,
    );
    const other = created.roots[0].worktree;
    await writeFile(join(other, "same.txt"), "changed over there\n");
    await writeFile(join(other, "extra.txt"), "only there\n");
    // One file the same on both sides, for "Show identical files".
    await writeFile(join(other, "twin.txt"), "twin\n");
    await writeFile(join(tree, "twin.txt"), "twin\n");
    await page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name: "Edit Work" }).click();
    const expected = (() => {
      try {
        return execFileSync("diff", ["-rq", "-x", ".git", tree, other], { encoding: "utf8" });
      } catch (e) {
        return e.stdout;
      }
    })();
    // Answers the two folders in turn when the page asks for them.
    const folders = [tree, other];
    await page.route("**/__ipc/invoke", async (route) => {
      const body = route.request().postDataJSON();
      if (body?.cmd === "pick_folder")
        await route.fulfill({
          status: 200,
          contentType: "application/json",
          body: JSON.stringify({ path: folders.shift() }),
        });
      else await route.continue();
    });
    await page
      .locator("[id^=menu-trigger-]")
      .filter({ hasText: /^View$/ })
      .click();
    await page.getByRole("menuitem", { name: "Compare Directories…", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Compare Directories" });
    await dialog.waitFor({ timeout: STEP_MS });
    for (const side of ["Left folder", "Right folder"])
      await dialog.getByRole("group", { name: side }).getByRole("button").click();
    await dialog.getByRole("button", { name: "Compare" }).click();
    const table = dialog.getByRole("table", { name: "Differences" });
    await table.waitFor({ timeout: STEP_MS });
    const shown = (await table.getByRole("row").allTextContents()).sort();
    // diff -rq names each path that differs or is on one side only.
    for (const line of expected.trim().split("\n")) {
      const path = line.includes("Only in") ? line.split(": ").pop() : line.split(" and ")[0].slice(tree.length + 7);
      assert.ok(
        shown.some((row) => row.includes(path.replace(/^\//, ""))),
        `${path} listed: ${shown.join(" | ")}`,
      );
    }
    assert.equal(shown.length, expected.trim().split("\n").length, shown.join(" | "));

    // The name filter keeps the matching rows; identical files show only when asked for.
    await dialog.getByLabel("Filter by name").fill("same");
    await until(async () => (await table.getByRole("row").count()) === 1, "the filtered rows", STEP_MS);
    await dialog.getByLabel("Filter by name").fill("");
    const identical = async () =>
      (await table.getByRole("row").allTextContents()).filter((r) => r.includes("Identical"));
    assert.deepEqual(await identical(), []);
    await dialog.getByLabel("Show identical files").check();
    await table.getByRole("row", { name: "twin.txt" }).getByText("Identical").waitFor({ timeout: STEP_MS });
    await dialog.getByLabel("Show identical files").uncheck();

    // A copy over a file that exists asks, then goes again overwriting it.
    await table.getByRole("row", { name: "same.txt" }).getByRole("button", { name: "Copy to Left" }).click();
    const ask = page.getByRole("alertdialog", { name: "Overwrite files?" });
    await ask.getByText(`Copy to ${tree} and overwrite existing files?`).waitFor({ timeout: STEP_MS });
    await ask.getByRole("button", { name: "Overwrite" }).click();
    await until(async () => (await onDisk("same.txt")) === "changed over there\n", "the copy", STEP_MS);
    const kept = await pageCall(page)("history_list", { threadId, root: tree, path: "same.txt" });
    const contents = await Promise.all(kept.map((v) => pageCall(page)("history_content", { id: v.id })));
    assert.ok(contents.includes("same\n"), `the old bytes kept: ${JSON.stringify(contents)}`);
  });

  it("moves to a conflict and takes their side with the keys the user's keymap binds", async () => {
    // The comparison of the case before is closed first.
    const compare = page.getByRole("dialog", { name: "Compare Directories" });
    if ((await compare.count()) > 0) {
      await page.keyboard.press("Escape");
      await compare.waitFor({ state: "detached", timeout: STEP_MS });
    }
    await pageCall(page)("editor_settings_set", {
      scope: "global",
      key: "keymapOverrides",
      value: { "vcs.nextConflict": ["Alt+Shift+N"], "vcs.acceptTheirs": ["Alt+Shift+T"] },
    });
    await chordsInForce(page, ["Alt+Shift+N", "Alt+Shift+T"], STEP_MS);
    const marked = lines("a", "<<<<<<< HEAD", "mine", "=======", "yours", ">>>>>>> other", "b");
    await writeFile(join(tree, "markers.txt"), marked);
    await goToFile(page, "markers.txt", { timeoutMs: STEP_MS });
    const editor = page.getByRole("textbox", { name: /^Editor for (.*\/)?markers\.txt$/ });
    await editor.locator(".cm-line").first().click();
    await page.keyboard.press("Alt+Shift+N");
    await page.getByText(/^Ln 2, Col 1$/).waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Alt+Shift+T");
    await until(
      async () => (await editor.locator(".cm-line").allTextContents()).join("\n") === "a\nyours\nb\n",
      "their side taken",
      STEP_MS,
      async () => (await editor.locator(".cm-line").allTextContents()).join("\n"),
    );
  });
});
