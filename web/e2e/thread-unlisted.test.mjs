// What a project's window shows of the threads around it: a thread no project lists (a creation cut
// short before its project listed it) has a group of its own in the rail, with Delete; and the New
// Thread dialog ticks no external folder that lies outside the project folder.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { answerFolderPicker, openWindow, pageCall, serverForFile, startBrowser } from "./harness.mjs";
import { makeProject, makeRepository } from "./fixtures.mjs";

const { server, it } = await serverForFile();
const STEP_MS = 60_000;

describe("a project window and the threads around it", () => {
  let browser;
  let page;
  let work;
  let root;
  before(async () => {
    browser = await startBrowser();
    ({ page } = await openWindow(browser.context, server.url));
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-unlisted-"));
    root = join(work, "proj");
    await makeProject(root, { id: "e2e-unlisted", name: "Unlisted", externals: ["app", "../victim"], repos: ["app"] });
    await makeRepository(join(work, "victim"));
    await answerFolderPicker(page, () => root);
    await page.getByRole("button", { name: "Open", exact: true }).click();
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const rail = () => page.getByRole("complementary", { name: "Threads" });

  it("ticks no external folder outside the project, and says where its branch would go", async () => {
    await rail().getByRole("button", { name: "New thread" }).click();
    const dialog = page.getByRole("dialog", { name: "New Thread" });
    const outside = dialog.getByRole("radio", { name: /\.\.\/victim/ });
    await outside.waitFor({ timeout: STEP_MS });
    assert.equal(await outside.isChecked(), false);
    assert.equal(await dialog.getByRole("radio", { name: "app", exact: true }).isChecked(), false);
    await dialog.getByText("Outside the project folder: the thread makes its branch in that repository").waitFor();
    await dialog.getByRole("button", { name: "Cancel" }).click();
  });

  it("shows a thread no project lists in a group of its own, with Delete", async () => {
    const call = pageCall(page);
    await call("thread_create", {
      name: "Stray",
      description: "",
      agentProfileId: "claude",
      repos: [{ repo: join(root, "app"), role: "governed" }],
    });
    await page.reload();
    const row = rail().getByRole("row", { name: "Stray", exact: true });
    await row.waitFor({ timeout: STEP_MS });
    await rail().getByText("No project", { exact: true }).waitFor();
    await row.click({ button: "right" });
    await page.getByRole("menu", { name: "Actions menu of Stray" }).waitFor({ timeout: STEP_MS });
    await page.getByRole("menuitem", { name: "Delete Thread" }).click();
    await page
      .getByRole("alertdialog", { name: "Confirm Deletion" })
      .getByRole("button", { name: "Delete", exact: true })
      .click();
    await row.waitFor({ state: "detached", timeout: STEP_MS });
  });
});
