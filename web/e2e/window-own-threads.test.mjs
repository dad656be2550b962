// Each window is about its own threads: a window with no project lists the threads of no project and
// shows the welcome screen when there are none, whatever threads other projects' windows show.
import assert from "node:assert/strict";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { git, installQuietAgent, makeProject } from "./fixtures.mjs";
import {
  answerFolderPicker,
  attachIpc,
  browserForSuite,
  createQuietThread,
  openWindow,
  serverForFile,
  until,
} from "./harness.mjs";

const TEST_TIMEOUT_MS = 120_000;
const WAIT = { timeout: 20_000 };

const { server, it } = await serverForFile({ testTimeoutMs: TEST_TIMEOUT_MS });

describe("a window's own threads", () => {
  const browser = browserForSuite(server, { timeoutMs: TEST_TIMEOUT_MS });
  let work;
  let main;
  let app;
  let worktree;
  let branch;
  before(
    async () => {
      work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-own-threads-"));
      await installQuietAgent(server, work);
      const project = join(work, "shop");
      [app] = await makeProject(project, {
        id: "e2e-own-shop",
        name: "Shop",
        externals: ["app"],
        files: { "README.md": "shop\n" },
      });
      ({ page: main } = await openWindow(browser.context, server.url));
      await answerFolderPicker(main, () => project);
      await main.getByRole("button", { name: "Open", exact: true }).click();
      await main.getByRole("complementary", { name: "Threads" }).waitFor(WAIT);
      const { created, row } = await createQuietThread(
        main,
        { name: "Side Work", projectId: "e2e-own-shop", repo: app },
        20_000,
      );
      worktree = created.roots[0].worktree;
      branch = git(worktree, "rev-parse", "--abbrev-ref", "HEAD").trim();
      await row.click();
    },
    { timeout: TEST_TIMEOUT_MS },
  );
  after(async () => {
    if (work) await rm(work, { recursive: true, force: true });
  });

  const menu = async (page, name, item) => {
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: new RegExp(`^${name}$`) }).click();
    await page.getByRole("menuitem", { name: item }).click();
  };

  it("a file changed in a thread's worktree from outside moves its Show changes, no editor open", async () => {
    const changes = main.locator(".session-bar-changes");
    await changes.waitFor(WAIT);
    await main.waitForFunction(
      () => document.querySelector(".session-bar-changes .session-bar-count")?.textContent === "0",
      null,
      WAIT,
    );
    assert.equal(await changes.isDisabled(), true);
    assert.equal(await main.locator(".cm-editor").count(), 0, "an editor is open");
    // Every focus event the window gets from here on is counted: none may bring the count.
    await main.evaluate(() => {
      window.__focusEvents = 0;
      window.addEventListener("focus", () => (window.__focusEvents += 1), true);
    });
    await writeFile(join(worktree, "README.md"), "shop, changed outside\n");
    await writeFile(join(worktree, "NOTES.md"), "new\n");
    await main.waitForFunction(
      () => document.querySelector(".session-bar-changes .session-bar-count")?.textContent === "2",
      null,
      WAIT,
    );
    assert.equal(await changes.isDisabled(), false);
    assert.equal(await main.evaluate(() => window.__focusEvents), 0);
  });

  it("File › New Window beside a project's window with a thread shows the welcome screen", async () => {
    const opened = browser.context.waitForEvent("page", WAIT);
    await menu(main, "File", "New Window");
    const blank = await opened;
    await blank.waitForURL((url) => url.searchParams.has("label"), WAIT);
    await attachIpc(blank);
    await blank.locator(".tk-titlebar").getByText("Welcome to Tarnwick").waitFor(WAIT);
    // Its recent projects are there, Shop among them, and no thread rail.
    await blank.locator(".welcome-row-open", { hasText: "Shop" }).waitFor(WAIT);
    await blank.getByRole("complementary", { name: "Threads" }).waitFor({ state: "detached", ...WAIT });
    await blank.close();
  });

  it("Worktrees › main › Open in New Window shows the main checkout's window, where Git › Merge merges a thread's branch", async () => {
    // The thread's work, committed on its branch.
    await writeFile(join(worktree, "FEATURE.md"), "feature\n");
    git(worktree, "add", "FEATURE.md");
    git(worktree, "commit", "-q", "-m", "the thread's feature");

    await menu(main, "Git", "Worktrees…");
    const manager = main.getByRole("dialog", { name: "Worktrees" });
    const mainRow = manager.getByRole("listbox", { name: "Worktrees" }).getByRole("option").filter({ hasText: app });
    await mainRow.getByText("main", { exact: true }).first().waitFor(WAIT);
    await mainRow.click();
    const opened = browser.context.waitForEvent("page", WAIT);
    await manager.getByRole("button", { name: "Open in New Window" }).click();
    const checkout = await opened;
    await checkout.waitForURL((url) => url.searchParams.has("label"), WAIT);
    await attachIpc(checkout);
    const context = await checkout.evaluate(() => window.__ipc.invoke("window_context"));
    assert.deepEqual([context.projectId, context.folder], [null, app]);
    // A window of the workbench, not the welcome screen, that stays open.
    await checkout.locator(".tk-titlebar .tk-menubar").waitFor(WAIT);
    assert.equal(await checkout.locator(".tk-titlebar").getByText("Welcome to Tarnwick").count(), 0);
    // Its Project window lists the checkout's files.
    const tree = checkout.getByRole("tree", { name: "Project" });
    for (const name of ["app", "README.md"])
      await tree.getByRole("treeitem", { name, exact: true }).first().waitFor(WAIT);

    const gitMenu = checkout.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^Git$/ });
    await gitMenu.click();
    const merge = checkout.getByRole("menuitem", { name: "Merge…" });
    await checkout.waitForFunction(
      () =>
        [...document.querySelectorAll("[role=menuitem]")].some(
          (el) => el.textContent.startsWith("Merge…") && el.getAttribute("aria-disabled") !== "true",
        ),
      null,
      WAIT,
    );
    await merge.click();
    const dialog = checkout.getByRole("dialog", { name: "Merge into main" });
    await dialog.getByLabel("Branch to merge:").selectOption(branch);
    await dialog.getByRole("button", { name: "Merge", exact: true }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    await until(
      async () => git(app, "log", "--format=%s", "-1").trim() === "the thread's feature",
      "the thread's branch merged into main",
    );
    assert.equal(git(app, "rev-parse", "--abbrev-ref", "HEAD").trim(), "main");
    await checkout.close();
  });
});
