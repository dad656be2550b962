// The welcome screen of a window without project: the recent projects with their search, a row's
// menu that forgets one, the Customize page, and Open that opens a chosen folder as a project, whose
// title bar comes with its menus.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe } from "node:test";
import { openWindow, serverCall, serverForFile, startBrowser, until } from "./harness.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 60_000 });
const STEP_MS = 15_000;
const SHOTS = process.env.TARNWICK_SHOTS || join(dirname(fileURLToPath(import.meta.url)), "shots");

const call = serverCall(server);

describe("the welcome screen", () => {
  let browser;
  let page;
  let work;
  const roots = {};
  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-welcome-"));
    // Two projects that were open once and are recent now.
    for (const [id, name] of [
      ["gc", "git-client"],
      ["mc", "multiCurrency"],
    ]) {
      roots[id] = join(work, id);
      await mkdir(join(roots[id], ".tarnwick"), { recursive: true });
      await writeFile(join(roots[id], ".tarnwick", "project.json"), JSON.stringify({ id, name }));
      await call("window_open_project", { root: roots[id], newWindow: false, replace: true, confirmLive: true });
    }
    for (const project of await call("projects_list"))
      await call("project_close", { id: project.id, confirmLive: true });
    ({ page } = await openWindow(browser.context, server.url));
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("is drawn with its own texts before the window's areas are loaded", async () => {
    const start = await browser.context.newPage();
    const said = [];
    start.on("console", (m) => said.push(m.text()));
    // What the page had drawn when its root first carried `data-areas`.
    await start.addInitScript(() => {
      const seen = new MutationObserver(() => {
        if (!document.querySelector("[data-areas]")) return;
        window.__atAreas = {
          welcome: document.querySelector('section.welcome-main[aria-label="Projects"]') !== null,
          open: [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Open"),
        };
        seen.disconnect();
      });
      seen.observe(document, { childList: true, subtree: true, attributeFilter: ["data-areas"] });
    });
    await start.goto(server.url);
    await start.waitForFunction(() => window.__atAreas !== undefined, null, { timeout: STEP_MS });
    assert.deepEqual(await start.evaluate(() => window.__atAreas), { welcome: true, open: true });
    assert.deepEqual(
      said.filter((line) => line.startsWith("[i18n]")),
      [],
    );
    await start.close();
  });

  it("searches the recent projects, forgets one and opens the other", async () => {
    const list = page.getByRole("listbox", { name: "Recent projects" });
    await list.getByRole("option").nth(1).waitFor({ timeout: STEP_MS });
    await page.screenshot({ path: join(SHOTS, "welcome.png") });
    assert.equal(
      await list.getByRole("option").filter({ hasText: "multiCurrency" }).locator(".project-tile").textContent(),
      "MC",
    );

    await page.getByRole("searchbox", { name: "Search projects" }).fill("gc");
    // The name matches by word starts and comes first; a path may match after it.
    await page.waitForFunction(() => document.querySelector("[role=option] .welcome-row-name .welcome-match") !== null);
    const first = list.getByRole("option").first();
    assert.match(await first.textContent(), /git-client/);
    assert.deepEqual(await first.locator(".welcome-row-name .welcome-match").allTextContents(), ["g", "c"]);

    await page.getByRole("searchbox", { name: "Search projects" }).fill("");
    await list.getByRole("button", { name: "Actions of git-client" }).click();
    await page.getByRole("menuitem", { name: "Remove from Recent Projects…" }).click();
    await page
      .getByRole("alertdialog", { name: "Remove from Recent Projects" })
      .getByRole("button", { name: "Remove" })
      .click();
    await list.getByRole("option").filter({ hasText: "git-client" }).waitFor({ state: "detached", timeout: STEP_MS });
    // The row goes at once; the stored list follows when the command has run.
    let names = [];
    await until(
      async () => (names = (await call("projects_recent")).map((p) => p.name)).length === 1,
      "the stored list without the row",
      STEP_MS,
      async () => JSON.stringify(names),
    );
    assert.deepEqual(names, ["multiCurrency"]);

    await page.getByRole("button", { name: "Customize" }).click();
    await page.getByRole("radio", { name: "Islands Dark" }).click();
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    await page.getByRole("button", { name: "Projects" }).click();

    // A folder dragged over the screen shows where it goes; dropped, it opens.
    const drag = (event, payload) =>
      page.evaluate(([event, payload]) => window.__ipc.invoke("e2e_emit", { event, payload }), [event, payload]);
    await drag("tarnwick://drag-enter", { paths: [roots.mc], position: { x: 10, y: 10 } });
    await page.getByText("Drop a folder to open it").waitFor({ timeout: STEP_MS });
    await drag("tarnwick://drag-leave", null);
    await page.getByText("Drop a folder to open it").waitFor({ state: "detached", timeout: STEP_MS });
    // The project's title bar has its menus from its first frame on: their code came after the
    // welcome screen was drawn.
    await page.evaluate(() => {
      window.__barWithoutMenus = false;
      new MutationObserver(() => {
        const bar = document.querySelector("header.frame-titlebar:not(.frame-titlebar--welcome)");
        if (bar && !bar.querySelector("[role=menubar]")) window.__barWithoutMenus = true;
      }).observe(document, { childList: true, subtree: true });
    });
    await drag("tarnwick://drag-drop", { paths: [roots.mc], position: { x: 10, y: 10 } });
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
    await page.getByRole("menubar").waitFor({ timeout: STEP_MS });
    assert.equal(await page.evaluate(() => window.__barWithoutMenus), false);
    const context = await page.evaluate(() => window.__ipc.invoke("window_context"));
    assert.equal(context.projectId, "mc");

    // The project widget offers the recent project that is not open.
    await page.getByRole("button", { name: "Projects" }).click();
    await page
      .getByRole("listbox", { name: "Projects" })
      .getByRole("option", { name: "Open…" })
      .waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");

    await page.getByRole("menubar").getByRole("menuitem", { name: "File" }).click();
    await page.getByRole("menuitem", { name: /^Rename Project/ }).click();
    const rename = page.getByRole("dialog", { name: "Rename Project" });
    await rename.getByLabel("Name").fill("Multi Money");
    await rename.getByRole("button", { name: "Rename" }).click();
    await page.waitForFunction(() =>
      window.__ipc.invoke("projects_list").then((list) => list.some((p) => p.id === "mc" && p.name === "Multi Money")),
    );
  });
});
