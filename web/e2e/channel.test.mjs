// The page's command channel beside commands that wait on a peer that does not answer: two hundred
// of them waiting hold neither the browser's connections nor the back end's threads, so the window
// goes on answering the user; a call the page takes back is told to its command.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe } from "node:test";
import { gitAt, makeProject } from "./fixtures.mjs";
import { answerFolderPicker, browserForSuite, openWindow, serverCall, serverForFile, until } from "./harness.mjs";

const TEST_TIMEOUT_MS = 120_000;
const FILE_TIMEOUT_MS = 6 * 60_000;
const HELD = 200;

const { server, it } = await serverForFile({ testTimeoutMs: TEST_TIMEOUT_MS, fileTimeoutMs: FILE_TIMEOUT_MS });
const call = serverCall(server);
const work = await mkdtemp(join(tmpdir(), "tarnwick-channel-"));
after(async () => {
  await call("e2e_release").catch(() => {});
  await rm(work, { recursive: true, force: true });
});

const holding = async () => (await call("e2e_holding")).held;

describe("the command channel beside commands that wait on a silent peer", { timeout: FILE_TIMEOUT_MS }, () => {
  const browser = browserForSuite(server, { timeoutMs: TEST_TIMEOUT_MS });

  it("a project opens and lists its threads while two hundred commands wait", async () => {
    const project = join(work, "shop");
    await makeProject(project, {
      id: "shop",
      name: "Shop",
      externals: ["app"],
      run: gitAt("2024-03-01T12:00:00+00:00"),
    });
    const { page } = await openWindow(browser.context, server.url);
    await answerFolderPicker(page, () => project);
    await page.evaluate((count) => {
      window.__heldAnswers = 0;
      for (let i = 0; i < count; i++) void window.__ipc.invoke("e2e_hold").then(() => (window.__heldAnswers += 1));
    }, HELD);
    await until(async () => (await holding()) === HELD, `${HELD} held commands`, TEST_TIMEOUT_MS);

    await page.getByRole("button", { name: "Open", exact: true }).click();
    const rail = page.getByRole("complementary", { name: "Threads" });
    await rail.getByRole("button", { name: "New thread" }).waitFor({ timeout: TEST_TIMEOUT_MS });
    assert.equal(await holding(), HELD, "the held commands still waited while the project opened");

    await call("e2e_release");
    await until(
      async () => (await page.evaluate(() => window.__heldAnswers)) === HELD,
      "every held answer",
      TEST_TIMEOUT_MS,
    );
  });

  it("a call the page takes back is told to its command", async () => {
    const { page } = await openWindow(browser.context, server.url);
    const before = (await call("e2e_holding")).cancelled;
    const outcome = page.evaluate(() => {
      const controller = new AbortController();
      window.__takeBack = () => controller.abort();
      return window.__ipc.invoke("e2e_hold", {}, { signal: controller.signal }).then(
        () => "answered",
        (e) => (e?.name === "AbortError" ? "taken back" : String(e)),
      );
    });
    await until(async () => (await holding()) === 1, "the held command", TEST_TIMEOUT_MS);
    await page.evaluate(() => window.__takeBack());
    assert.equal(await outcome, "taken back");
    await until(async () => (await call("e2e_holding")).cancelled === before + 1, "the command told", TEST_TIMEOUT_MS);
    assert.equal(await holding(), 0);
  });
});
