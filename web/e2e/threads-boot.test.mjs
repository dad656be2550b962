// A thread that was working when the program was killed: no session outlives the program, so the
// next start stores it stopped before anything reads the threads.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import {
  pageCall,
  requireProgramAndBrowser,
  serverCall,
  startBrowser,
  startServer,
  stopEverythingAfter,
  until,
} from "./harness.mjs";
import { editorWindowIn } from "./editor-fixture.mjs";

const TEST_TIMEOUT_MS = 180_000;
const FILE_TIMEOUT_MS = 10 * 60_000;
const STEP_MS = 60_000;
const ID = "e2e-threads-boot";

requireProgramAndBrowser();
stopEverythingAfter(FILE_TIMEOUT_MS, null);

describe("a thread left running by a killed program", { timeout: FILE_TIMEOUT_MS }, () => {
  let browser;
  let folders;
  let work;
  const servers = [];
  before(
    async () => {
      browser = await startBrowser({ args: ["--disable-webgl"] });
      folders = {
        home: await mkdtemp(join(tmpdir(), "tarnwick-e2e-home-")),
        quorrel: await mkdtemp(join(tmpdir(), "tarnwick-e2e-quorrel-")),
      };
      work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-threads-boot-"));
    },
    { timeout: TEST_TIMEOUT_MS },
  );
  after(
    async () => {
      await browser?.stop();
      for (const server of servers) await server.stop?.();
      for (const folder of [folders?.home, folders?.quorrel, work]) {
        if (folder) await rm(folder, { recursive: true, force: true });
      }
    },
    { timeout: TEST_TIMEOUT_MS },
  );

  const stateOf = async (page, threadId) =>
    (await pageCall(page)("threads_list")).find((thread) => thread.id === threadId)?.state;
  const shownState = (page) =>
    page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name: "Edit Work" }).locator(".rail-state");

  test("is answered stopped after the next start", { timeout: TEST_TIMEOUT_MS }, async () => {
    const first = await startServer(folders);
    servers.push(first);
    const { page, threadId } = await editorWindowIn(browser.context, first, work, {
      id: ID,
      files: { "README.md": "x\n" },
      timeoutMs: STEP_MS,
    });
    // Real input reaches the live session: the thread has started and works.
    await pageCall(page)("session_write", { threadId, data: "go\r" });
    await until(async () => (await stateOf(page, threadId)) === "progress", "the thread is not in progress", STEP_MS);
    await until(async () => (await shownState(page).textContent()) === "In progress", "the rail does not say it works");
    await page.close();

    // Killed: nothing of it gets to store the thread stopped.
    first.kill();
    await until(
      () =>
        fetch(first.origin).then(
          () => false,
          () => true,
        ),
      "the killed program still serves",
    );

    const again = await startServer(folders);
    servers.push(again);
    // Asked before any page connects: a page starts the sessions of its threads when it loads, and
    // a live session with a start makes the thread work again.
    const listed = (await serverCall(again)("threads_list")).find((thread) => thread.id === threadId);
    assert.equal(listed?.state, "stopped");
    assert.equal(listed?.name, "Edit Work");
    const stored = JSON.parse(await readFile(join(folders.quorrel, "threads", `${threadId}.json`), "utf8"));
    assert.equal(stored.state, "stopped");
  });
});
