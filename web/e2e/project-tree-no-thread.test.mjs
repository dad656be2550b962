// A project made the README's way (its folder the repository, `.tarnwick/project.json` in it) and
// opened through the folder picker, before any thread works in it: the Project window lists the
// project's folder, a folder inside it opens, and loading the page again answers every call it
// makes (none refused, nothing logged as failed).
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { answerFolderPicker, attachIpc, openWindow, serverForFile, startBrowser } from "./harness.mjs";
import { makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

describe("the Project window of a project without a thread", () => {
  let browser;
  let page;
  let work;
  let root;
  const tree = () => page.getByRole("tree", { name: "Project" });
  const item = (name) => tree().getByRole("treeitem", { name, exact: true }).first();

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-nothread-"));
    root = join(work, "shop");
    await makeProject(root, {
      id: "e2e-nothread",
      name: "Shop",
      externals: ["."],
      files: { "README.md": "shop\n", "src/rates.txt": "one\n" },
    });
    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => root);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("lists the project's folder and a folder inside it", async () => {
    const threads = await page.evaluate(() => window.__ipc.invoke("threads_list"));
    assert.deepEqual(threads, []);
    for (const name of ["shop", "src", "README.md"]) await item(name).waitFor({ timeout: STEP_MS });
    await item("src").click();
    await page.keyboard.press("ArrowRight");
    await item("rates.txt").waitFor({ timeout: STEP_MS });
  });

  it("answers every call of a page load", async () => {
    const refused = [];
    const logged = [];
    page.on("response", (response) => {
      if (!response.ok() && new URL(response.url()).pathname.startsWith("/__ipc/"))
        refused.push(`${response.status()} ${response.request().postData() ?? response.url()}`);
    });
    page.on("console", (message) => {
      if (message.type() === "error") logged.push(message.text());
    });
    await page.reload();
    await attachIpc(page);
    for (const name of ["shop", "README.md"]) await item(name).waitFor({ timeout: STEP_MS });
    // The folder's answer is in; every call the load made before it has been answered as well.
    await page.evaluate(() => window.__ipc.invoke("threads_list"));
    assert.deepEqual(refused, []);
    assert.deepEqual(logged, []);
  });
});
