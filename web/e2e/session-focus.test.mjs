// Where the focus goes as a thread's session comes up: a session the page starts takes it into its
// terminal, from the thread's row clicked while the start was under way (the window's chords then
// go to the agent); one already running when the page loads is followed and takes it from nobody,
// which is why the tests' quiet threads have their sessions started before the page shows them.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import {
  answerFolderPicker,
  attachIpc,
  browserForSuite,
  createQuietThread,
  openWindow,
  serverForFile,
} from "./harness.mjs";
import { installQuietAgent, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;
const PROJECT = "e2e-session-focus";

describe("the focus as a session comes up", () => {
  const browser = browserForSuite(server);
  let page;
  let work;
  let app;
  before(async () => {
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-session-focus-"));
    await installQuietAgent(server, work, { prompt: "quiet ready" });
    const project = join(work, "shop");
    [app] = await makeProject(project, { id: PROJECT, name: "Shop", externals: ["app"], files: { "a.txt": "a\n" } });
    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
  });
  after(async () => {
    if (work) await rm(work, { recursive: true, force: true });
  });

  const rowOf = (name) => page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name });
  const inTerminal = () => page.evaluate(() => !!document.activeElement?.closest(".session-terminal"));

  // Holds the page's own starts of a session (those carrying its terminal's size) until `release`.
  async function holdStarts() {
    let release;
    const released = new Promise((done) => (release = done));
    const hold = async (route) => {
      const body = route.request().postDataJSON();
      if (body?.cmd === "session_start" && body.args?.size) await released;
      // A start the reload cut off is answered to nobody.
      await route.fallback().catch(() => {});
    };
    await page.route("**/__ipc/invoke", hold);
    return async () => {
      release();
      await page.unroute("**/__ipc/invoke", hold);
    };
  }

  it("a session running as the page loads is followed, and the row clicked keeps the focus", async () => {
    const release = await holdStarts();
    try {
      const { row } = await createQuietThread(page, { name: "Kept Work", projectId: PROJECT, repo: app }, STEP_MS);
      await row.click();
      await release();
      // Followed: the screen its agent drew is drawn again.
      await page.waitForFunction(
        () =>
          document.querySelector(".session-terminal:not([hidden]) .xterm-rows")?.textContent.includes("quiet ready"),
        null,
        { timeout: STEP_MS },
      );
      assert.ok(await row.evaluate((el) => el.contains(document.activeElement)), "the row lost the focus");
      assert.equal(await inTerminal(), false);
    } finally {
      await release();
    }
  });

  it("a session the page starts takes the focus from the row clicked while it started", async () => {
    const release = await holdStarts();
    try {
      await page.evaluate((request) => window.__ipc.invoke("thread_create", request), {
        name: "Late Work",
        description: "",
        agentProfileId: "quiet",
        repos: [{ repo: app, role: "governed" }],
        projectId: PROJECT,
        branch: null,
      });
      await page.reload();
      await attachIpc(page);
      const row = rowOf("Late Work");
      await row.click({ timeout: STEP_MS });
      assert.equal(await inTerminal(), false);
      await release();
      await page.waitForFunction(() => !!document.activeElement?.closest(".session-terminal"), null, {
        timeout: STEP_MS,
      });
    } finally {
      await release();
    }
  });
});
