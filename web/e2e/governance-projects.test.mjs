// A project's life in the window as a person meets it: File › Close Project asks first; in the only
// window it then asks to close the application, beside another window it closes this one with its
// project.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { attachIpc, openWindow, pageCall, serverForFile, startBrowser, until } from "./harness.mjs";
import { makeProject } from "./fixtures.mjs";

const work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-gov-projects-"));

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const WAIT = { timeout: 30_000 };

describe("projects in the window", () => {
  let browser;
  let page;
  const call = (cmd, args) => pageCall(page)(cmd, args);
  const shop = () => call("projects_list").then((list) => list.find((p) => p.id === "e2e-gov-shop"));
  const fileMenu = async () => {
    await page.getByRole("menubar").getByRole("menuitem", { name: "File" }).click();
  };

  before(async () => {
    browser = await startBrowser();
    await makeProject(join(work, "shop"), {
      id: "e2e-gov-shop",
      name: "Shop",
      externals: ["app"],
      files: { "README.md": "x\n" },
    });
    ({ page } = await openWindow(browser.context, server.url));
    await call("project_open", { root: join(work, "shop") });
    await page.reload();
    await attachIpc(page);
    await page.getByRole("complementary", { name: "Threads" }).waitFor(WAIT);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    await rm(work, { recursive: true, force: true });
  });

  it("asks before closing, and in the only window asks to close the application", async () => {
    await fileMenu();
    await page.getByRole("menuitem", { name: "Close Project Shop" }).click();
    const confirm = page.getByRole("alertdialog", { name: "Close Shop?" });
    await confirm.getByRole("button", { name: "Cancel" }).click();
    await confirm.waitFor({ state: "detached", timeout: WAIT.timeout });
    assert.equal((await shop()).open, true);

    await fileMenu();
    await page.getByRole("menuitem", { name: "Close Project Shop" }).click();
    await confirm.getByRole("button", { name: "Close Project" }).click();
    const quit = page.getByRole("alertdialog", { name: "Close application?" });
    await quit.waitFor(WAIT);
    await quit.getByRole("button", { name: "Cancel" }).click();
    await quit.waitFor({ state: "detached", timeout: WAIT.timeout });
    assert.equal((await shop()).open, true);
  });

  it("beside another window, closes this window with its project", async () => {
    // An empty window beside this one, as File › New Window makes it.
    await call("window_new");
    const other = "project-1";
    const { page: second } = await openWindow(browser.context, `${server.url}&label=${other}`);
    assert.equal((await pageCall(second)("window_context")).windows, 2);
    await fileMenu();
    await page.getByRole("menuitem", { name: "Close Project Shop" }).click();
    await page.getByRole("alertdialog", { name: "Close Shop?" }).getByRole("button", { name: "Close Project" }).click();
    const listed = () => pageCall(second)("projects_list").then((l) => l.find((p) => p.id === "e2e-gov-shop"));
    await until(async () => (await listed())?.open !== true, "the project to close");
    await until(async () => (await pageCall(second)("window_context")).windows === 1, "this window to close");
  });
});
