// A thread deleted while two windows edit and save one of its files: the window that did not ask for
// the deletion hears of it by the back end's event, and its editor of the file turns read-only and
// tries no further automatic save; the other window's saves are refused with a reason that names the
// deletion. A deletion left partial keeps the editor read-only; the deletion that then finishes
// leaves nothing behind, the file not written back.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { readFile, rm } from "node:fs/promises";
import { dirname, join } from "node:path";
import { after, before, describe } from "node:test";
import { openWindow, pageCall, serverForFile, until } from "./harness.mjs";
import { editorWindow, goToFile } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 60_000;

describe("a thread deleted beside its open editors", () => {
  let browser;
  let main;
  let second;
  let work;
  let tree;
  let threadId;

  before(async () => {
    ({
      browser,
      page: main,
      work,
      tree,
      threadId,
    } = await editorWindow(server, {
      id: "e2e-delete-editors",
      files: { "f.txt": "start\n" },
      timeoutMs: STEP_MS,
    }));
    await pageCall(main)("editor_settings_set", {
      threadId: null,
      scope: "global",
      key: "files.autoSave",
      value: true,
    });
    // main shows a project, so window_new opens project-1; the page that connects as it is that window.
    await pageCall(main)("window_new");
    ({ page: second } = await openWindow(browser.context, `${server.url}&label=project-1&window=opened`));
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  // The reason of every save main's page sends, in the order sent.
  const mainSaves = [];
  const saveCommands = new Set(["doc_save", "doc_save_all"]);

  const deletionEnds = (page, count) =>
    page
      .waitForFunction((n) => (window.__finished ?? []).length >= n, count, { timeout: STEP_MS })
      .then(() => page.evaluate((n) => window.__finished[n - 1], count));

  it("turns main's editor read-only with no further save, keeps it so while left partial, then ends whole", async () => {
    assert.equal((await second.evaluate(() => window.__ipc.invoke("window_context"))).label, "project-1");
    main.on("request", (request) => {
      if (!request.url().includes("/__ipc/invoke")) return;
      const body = request.postDataJSON();
      if (saveCommands.has(body?.cmd)) mainSaves.push(body.args?.reason);
    });
    await main.evaluate(async () => {
      window.__finished = [];
      await window.__ipc.listen("thread_delete_finished", (e) => window.__finished.push(e.payload));
    });

    await goToFile(main, "f.txt", { timeoutMs: STEP_MS });
    const editor = main.getByRole("textbox", { name: /^Editor for .*\/f\.txt$/ });
    await editor.waitFor({ timeout: STEP_MS });
    const file = join(tree, "f.txt");
    // main autosaves when its window loses the focus.
    const typeAndLeave = async (typed) => {
      await editor.click();
      await main.keyboard.press("Control+End");
      await main.keyboard.type(typed);
      await main.evaluate(() => window.dispatchEvent(new Event("blur")));
    };
    await typeAndLeave("main");
    await until(
      async () => (await readFile(file, "utf8").catch(() => "")).includes("main"),
      "main's autosave to write the file",
      STEP_MS,
      () => readFile(file, "utf8").catch((e) => String(e)),
    );
    assert.ok(mainSaves.includes("auto"), "main's page saved the file itself");
    // Typed and not saved yet: main still has something to save once the deletion starts.
    await editor.click();
    await main.keyboard.press("Control+End");
    await main.keyboard.type("unsaved");

    // The branch checked out in a second worktree of the repository: git keeps it, so the first
    // deletion is left partial.
    const [record] = (await pageCall(main)("threads_list")).filter((t) => t.id === threadId);
    const repo = record.roots[0].repo;
    const hold = join(dirname(repo), "hold");
    execFileSync("git", ["-C", repo, "worktree", "add", "--force", "-q", hold, record.branch ?? record.id]);

    // project-1 edits and saves the file as fast as it can, until a save is refused.
    await second.evaluate(
      ([threadId, root]) => {
        window.__saved = 0;
        window.__refused = (async () => {
          const ipc = window.__ipc;
          const doc = (await ipc.invoke("doc_open", { threadId, root, path: "f.txt" })).id;
          for (;;) {
            const { version } = await ipc.invoke("doc_snapshot", { doc });
            try {
              await ipc.invoke("doc_edit", {
                doc,
                baseVersion: version,
                changes: [{ from: 0, to: 0, insert: "second\n" }],
              });
            } catch (e) {
              // main's own typing reached the document between the snapshot and the edit: again.
              if (e?.kind === "editorOutOfSync") continue;
              return String(e?.message ?? JSON.stringify(e));
            }
            try {
              await ipc.invoke("doc_save", { doc, reason: "explicit" });
              window.__saved += 1;
            } catch (e) {
              return String(e?.message ?? JSON.stringify(e));
            }
          }
        })();
      },
      [threadId, record.roots[0].worktree],
    );
    await second.waitForFunction(() => window.__saved > 0, null, { timeout: STEP_MS });

    await pageCall(second)("thread_delete", { id: threadId, confirmDirty: true, confirmUnmerged: true });

    // main heard of it: its editor shows the read-only state and takes no typing.
    const content = main.locator(".cm-content").first();
    await main.waitForFunction(
      () => document.querySelector(".cm-content")?.getAttribute("aria-readonly") === "true",
      null,
      { timeout: STEP_MS },
    );
    await main.getByText("This file is read-only.").waitFor({ timeout: STEP_MS });
    const savesAtReadOnly = mainSaves.length;
    // project-1's saves of a moment before may still reach main's editor from the disk (its own
    // lines, "second"); what main's keys would add never does.
    const own = async () => (await content.textContent()).replaceAll("second", "");
    const shown = await own();
    await typeAndLeave("zzz");
    assert.equal(await own(), shown, "the editor refuses typed text");
    assert.ok(!(await content.textContent()).includes("zzz"));

    const refusal = await second.evaluate(() => window.__refused);
    assert.match(refusal, /f\.txt was not saved: the thread 'Edit Work' is being deleted, and its files with it/);

    const partial = await deletionEnds(main, 1);
    assert.equal(partial.ok, false, JSON.stringify(partial));
    assert.ok(partial.leftBehind.length > 0, JSON.stringify(partial));
    // Left partial, the folders stay closed, and the editor with them.
    await typeAndLeave("yyy");
    assert.equal(await own(), shown);
    assert.equal(await content.getAttribute("aria-readonly"), "true");
    assert.equal(existsSync(file), false, "nothing wrote the file back");
    // Saved by the user's own choice, the refusal is shown with the back end's reason, once.
    await main.getByRole("menuitem", { name: "File" }).click();
    await main.getByRole("menuitem", { name: "Save All" }).click();
    await main
      .getByText(/f\.txt was not saved: the thread 'Edit Work' is being deleted, and its files with it/)
      .first()
      .waitFor({ timeout: STEP_MS });
    assert.deepEqual(mainSaves.slice(savesAtReadOnly), ["explicit"]);
    assert.equal(existsSync(file), false, "nothing wrote the file back");

    execFileSync("git", ["-C", repo, "worktree", "remove", "--force", hold]);
    await pageCall(second)("thread_delete", { id: threadId, confirmDirty: true, confirmUnmerged: true });
    const whole = await deletionEnds(main, 2);
    assert.equal(whole.ok, true, JSON.stringify(whole));
    assert.deepEqual(whole.leftBehind, []);
    assert.equal(existsSync(tree), false, "the worktree is gone, nothing written back into it");
    // An answered round trip after the last key: any save main sent would have gone out before it.
    await main.evaluate(() => window.__ipc.invoke("window_context"));
    assert.deepEqual(mainSaves.slice(savesAtReadOnly), ["explicit"], "main tried no automatic save once read-only");
  });
});
