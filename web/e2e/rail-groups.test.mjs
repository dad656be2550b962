// The rail's groups and row actions as a person meets them: a row's own actions button opens its
// menu (and its Delete Thread the deletion question, named after the thread), a thread moved out of
// its project lands in the group of no project, which folds and unfolds like a project's group, and
// a project left without threads says so.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { answerFolderPicker, openProjectWithThread, openWindow, serverForFile, startBrowser } from "./harness.mjs";
import { installQuietAgent, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const WAIT = { timeout: 20_000 };

describe("the rail's groups", () => {
  let browser;
  let page;
  let work;
  const rail = () => page.getByRole("complementary", { name: "Threads" });
  const row = (name) => rail().getByRole("row", { name, exact: true });
  const menu = (name) => page.getByRole("menu", { name: `Actions menu of ${name}` });

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-rail-groups-"));
    await installQuietAgent(server, work, { id: "standin", name: "Stand-in" });
    const project = join(work, "shop");
    await makeProject(project, { id: "e2e-rail-groups", name: "Shop", externals: ["app"], files: { "a.txt": "a\n" } });
    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await openProjectWithThread(page, "Rates", WAIT.timeout);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("opens a row's menu from its actions button", async () => {
    await row("Rates").hover();
    await row("Rates").getByRole("button", { name: "Actions of the thread Rates" }).click();
    await menu("Rates").getByRole("menuitem", { name: "Rename" }).waitFor(WAIT);
    await page.keyboard.press("Escape");
    await menu("Rates").waitFor({ state: "detached", ...WAIT });
    // A prompt not sent yet says what its icon does.
    const send = row("Rates").getByRole("button", { name: "Send the prompt of Rates to the session" });
    assert.equal(
      await send.getAttribute("data-tooltip"),
      "The prompt has not been sent yet: click to send it to the session",
    );
    // The deletion question names what it is about; Cancel leaves the thread.
    await row("Rates").getByRole("button", { name: "Actions of the thread Rates" }).click();
    await menu("Rates").getByRole("menuitem", { name: "Delete Thread" }).click();
    const confirm = page.getByRole("alertdialog", { name: "Confirm Deletion" });
    await confirm.getByRole("region", { name: "What deleting Rates would lose" }).waitFor(WAIT);
    await confirm.getByRole("button", { name: "Cancel" }).click();
    await confirm.waitFor({ state: "detached", ...WAIT });
    await row("Rates").waitFor(WAIT);
  });

  it("folds the group of no project and the project's group, each on its own", async () => {
    await row("Rates").click({ button: "right" });
    await menu("Rates").getByRole("menuitem", { name: "Move to Project…" }).click();
    await page.getByRole("menuitem", { name: "No project" }).click();
    const orphans = rail()
      .getByRole("rowgroup")
      .filter({ has: page.getByText("No project", { exact: true }) });
    await orphans.getByRole("row", { name: "Rates", exact: true }).waitFor(WAIT);
    // The project it left has nothing left to list.
    await rail().getByText("No threads in this project yet").waitFor(WAIT);

    await rail().getByRole("button", { name: "Collapse No project" }).click();
    await row("Rates").waitFor({ state: "detached", ...WAIT });
    assert.equal(
      await rail().getByRole("button", { name: "Expand No project" }).getAttribute("aria-expanded"),
      "false",
    );
    // Folding the project's group leaves the other one as it is.
    await rail().getByRole("button", { name: "Collapse Shop" }).click();
    await rail()
      .getByText("No threads in this project yet")
      .waitFor({ state: "detached", ...WAIT });
    await rail().getByRole("button", { name: "Expand No project" }).click();
    await row("Rates").waitFor(WAIT);
    await rail().getByRole("button", { name: "Expand Shop" }).click();
    await rail().getByText("No threads in this project yet").waitFor(WAIT);
  });
});
