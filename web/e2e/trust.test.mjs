// "Trust this folder?" as a user meets it: asked when an untrusted project is first opened, without
// blocking the window; a declined folder stays untrusted; a trusted one is not asked about again,
// after a reload either. The automatic fetch waits for the trust.
import assert from "node:assert/strict";
import { mkdtemp, realpath, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import {
  answerFolderPicker,
  attachIpc,
  fastForwardUntil,
  invokeAnswer,
  openWindow,
  serverForFile,
  startBrowser,
  startServer,
  until,
} from "./harness.mjs";
import { git, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 90_000 });
after(() => server.stop());
const STEP_MS = 20_000;

describe("the trust question", () => {
  let browser;
  let work;

  before(async () => {
    browser = await startBrowser();
    work = await realpath(await mkdtemp(join(tmpdir(), "tarnwick-e2e-trust-")));
  });
  after(async () => {
    await browser?.stop();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const trusted = (page) => page.evaluate(() => window.__ipc.invoke("project_trust_list"));
  const question = (page) => page.getByRole("group", { name: "Trust this folder?" });

  // A window of `on` showing the project at `root`, opened from the welcome screen.
  async function openProject(root, on = server) {
    const { page } = await openWindow(browser.context, on.url);
    await answerFolderPicker(page, () => root);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
    return page;
  }

  it("asks on first open and leaves a declined folder untrusted", async () => {
    const root = join(work, "declined");
    await makeProject(root, {
      id: "e2e-trust-declined",
      name: "Declined",
      externals: ["app"],
      files: { "a.txt": "a\n" },
    });
    // A program of its own: a window of the file's server shows the project it opened last.
    const other = await startServer();
    after(() => other.stop());
    const page = await openProject(root, other);
    await question(page).waitFor({ timeout: STEP_MS });
    assert.match(await question(page).getAttribute("aria-description"), /fsmonitor/);
    // The window works while it asks: the rail's own button still takes a click.
    await page.getByRole("complementary", { name: "Threads" }).getByRole("button", { name: "New thread" }).click();
    await page.getByRole("dialog", { name: "New Thread" }).getByRole("button", { name: "Cancel" }).click();
    await question(page).getByRole("button", { name: "Don't Trust" }).click();
    await question(page).waitFor({ state: "detached", timeout: STEP_MS });
    assert.deepEqual(await trusted(page), []);
    await page.close();
  });

  it("trusts through the back end, and does not ask again on reopen", async () => {
    const root = join(work, "shop");
    await makeProject(root, { id: "e2e-trust-shop", name: "Shop", externals: ["app"], files: { "a.txt": "a\n" } });
    const page = await openProject(root);
    await question(page).getByRole("button", { name: "Trust Folder" }).click();
    await question(page).waitFor({ state: "detached", timeout: STEP_MS });
    await until(async () => (await trusted(page)).includes(root), "the folder trusted");
    assert.deepEqual(await trusted(page), [root]);

    // Reopened in a fresh page, the window reads the list again and keeps quiet.
    const listed = page.waitForResponse(
      (r) => r.url().includes("/__ipc/invoke") && r.request().postDataJSON()?.cmd === "project_trust_list",
    );
    await page.reload();
    await attachIpc(page);
    await listed;
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    assert.equal(await question(page).count(), 0);
    await page.close();
  });

  it("checks for incoming commits only once the folder is trusted", async () => {
    const root = join(work, "fetched");
    const [app] = await makeProject(root, {
      id: "e2e-trust-fetched",
      name: "Fetched",
      externals: ["app"],
      files: { "a.txt": "a\n" },
    });
    const origin = join(work, "fetched-origin.git");
    git(work, "init", "-q", "--bare", "-b", "main", origin);
    git(app, "remote", "add", "origin", origin);
    git(app, "push", "-q", "-u", "origin", "main");
    const other = await startServer();
    after(() => other.stop());
    const { page } = await openWindow(browser.context, other.url);
    let fetches = 0;
    let fetchesAsked = 0;
    page.on("request", (request) => {
      const body = request.postDataJSON?.();
      if (body?.cmd === "vcs_remote" && body.args?.op?.background) fetchesAsked++;
    });
    page.on("requestfinished", (request) => {
      const body = request.postDataJSON?.();
      if (body?.cmd === "vcs_remote" && body.args?.op?.background) fetches++;
    });
    await answerFolderPicker(page, () => root);
    // The page's clock moves on past the 20 seconds after which the first check comes.
    await page.clock.install();
    // The check needs the branch's upstream, which the window reads with the branch information.
    const branchRead = page.waitForResponse(
      async (r) =>
        r.url().includes("/__ipc/invoke") &&
        r.request().postDataJSON()?.cmd === "vcs_branch_info" &&
        // A slow answer comes kept apart from its request (202 {"parked": ID}).
        (await invokeAnswer(r)).text.includes("origin/main"),
      { timeout: STEP_MS },
    );
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await question(page).waitFor({ timeout: STEP_MS });
    await branchRead;
    for (let i = 0; i < 10; i++) {
      await page.clock.fastForward(20_000);
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(done)));
    }
    assert.equal(fetches, 0, "no automatic fetch while untrusted");
    await question(page).getByRole("button", { name: "Trust Folder" }).click();
    await question(page).waitFor({ state: "detached", timeout: STEP_MS });
    // The check is timed from when the page knows the trust, which comes with the answer's event.
    await fastForwardUntil(page, {
      done: async () => fetches > 0,
      started: async () => fetchesAsked > 0,
      what: "the check once trusted",
      stepMs: 20_000,
      timeoutMs: STEP_MS,
    });
    await page.close();
  });
});
