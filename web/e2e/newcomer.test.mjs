// What a newcomer meets under --serve: the page's own folder dialog opens a repository's folder from
// the welcome screen, a page load with a running thread makes no call that fails, and a program that
// is killed shows as disconnected at once.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { attachIpc, commandAnswers, serverForFile, startBrowser, until } from "./harness.mjs";
import { installQuietAgent, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile();
const STEP_MS = 15_000;

describe("a newcomer under --serve", () => {
  let browser;
  let page;
  let work;
  let project;
  // What the page logged as failed and the calls the program refused, since the last reset.
  let failures = [];
  before(async () => {
    browser = await startBrowser({ args: ["--disable-webgl"] });
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-newcomer-"));
    await installQuietAgent(server, work);
    project = join(work, "left-pad");
    await makeProject(project, {
      id: "left-pad",
      name: "left-pad",
      repos: ["."],
      files: { "index.js": "module.exports = 1;\n" },
    });
    page = await browser.context.newPage();
    page.on("console", (m) => {
      if (m.type() === "error" || m.type() === "warning") failures.push(`console ${m.type()}: ${m.text()}`);
    });
    page.on("response", async (response) => {
      if (!response.url().includes("/__ipc/invoke")) return;
      // A parked call of a page since reloaded: its kept answer went with the page that asked.
      for (const { cmd, status, text, unread } of await commandAnswers(response))
        if (status !== 200 && !(unread && status === 202)) failures.push(`${cmd}: ${status} ${text}`);
    });
    await page.goto(server.url);
    await attachIpc(page);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("opens a repository's folder through the page's folder dialog", async () => {
    await page.getByRole("button", { name: "Open", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Open a Folder" });
    const entries = dialog.getByRole("listbox", { name: "Contents" });
    // It starts at the home folder.
    const location = dialog.getByLabel("Folder");
    await page.waitForFunction((home) => document.querySelector("[role=dialog] input")?.value === home, server.home, {
      timeout: STEP_MS,
    });
    // A typed path, then up and into the project's folder by name.
    await location.fill(project);
    await location.press("Enter");
    await entries.getByRole("option", { name: "index.js" }).waitFor({ timeout: STEP_MS });
    assert.equal(await entries.getByRole("option", { name: ".tarnwick/" }).count(), 0);
    await dialog.getByLabel("Show hidden files").check();
    await entries.getByRole("option", { name: ".tarnwick/" }).waitFor({ timeout: STEP_MS });
    await dialog.getByRole("button", { name: "Up" }).click();
    await entries.getByRole("option", { name: "left-pad/" }).dblclick();
    await entries.getByRole("option", { name: "index.js" }).waitFor({ timeout: STEP_MS });
    // A path that is not there is refused with the reason, and the dialog stays.
    await location.fill(join(work, "missing"));
    await location.press("Enter");
    await dialog.getByRole("alert").waitFor({ timeout: STEP_MS });
    await location.fill(project);
    await location.press("Enter");
    await entries.getByRole("option", { name: "index.js" }).waitFor({ timeout: STEP_MS });
    await dialog.getByRole("button", { name: "Choose" }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
    const context = await page.evaluate(() => window.__ipc.invoke("window_context"));
    assert.equal(context.projectId, "left-pad");
  });

  it("logs no failed call when a page with a running thread loads", async () => {
    await page.evaluate((request) => window.__ipc.invoke("thread_create", request), {
      name: "Pad",
      description: "",
      agentProfileId: "quiet",
      repos: [{ repo: project, role: "governed" }],
      projectId: "left-pad",
      branch: null,
    });
    // The rail takes a thread made by command on the next load.
    await page.reload();
    await attachIpc(page);
    const rail = page.getByRole("complementary", { name: "Threads" });
    const row = rail.getByRole("row", { name: /Pad/ });
    await row.waitFor({ timeout: STEP_MS });
    await row.click();
    await page.getByText("1 session", { exact: true }).waitFor({ timeout: 2 * STEP_MS });
    failures = [];
    const pending = new Set();
    const started = (r) => r.url().includes("/__ipc/invoke") && pending.add(r);
    const ended = (r) => pending.delete(r);
    page.on("request", started);
    page.on("requestfinished", ended);
    page.on("requestfailed", ended);
    await page.reload();
    await attachIpc(page);
    await row.click();
    await page.getByRole("textbox", { name: "Message to the agent" }).waitFor({ timeout: STEP_MS });
    await page.getByText("1 session", { exact: true }).waitFor({ timeout: STEP_MS });
    // Every call the load made has answered: none is left waiting.
    await until(
      async () => pending.size === 0,
      "every call of the load answered",
      STEP_MS,
      async () => `(calls still waiting: ${[...pending].map((r) => r.postDataJSON()?.cmd).join(", ")})`,
    );
    page.off("request", started);
    page.off("requestfinished", ended);
    page.off("requestfailed", ended);
    assert.deepEqual(failures, []);
  });

  // How soon it says so is bench/disconnect_banner_bench.mjs's figure (aim two seconds).
  it("says it is disconnected after a kill, then where to go", async () => {
    const banner = page.getByText("Disconnected from Tarnwick", { exact: false });
    assert.equal(await banner.count(), 0);
    server.kill();
    await banner.waitFor({ timeout: STEP_MS });
    await page.getByText("open the new address it printed", { exact: false }).waitFor({ timeout: STEP_MS });
  });
});
