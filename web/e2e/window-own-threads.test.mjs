// Each window is about its own threads: a window with no project lists the threads of no project and
// shows the welcome screen when there are none, whatever threads other projects' windows show.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { installQuietAgent, makeProject } from "./fixtures.mjs";
import {
  answerFolderPicker,
  attachIpc,
  browserForSuite,
  createQuietThread,
  openWindow,
  serverForFile,
} from "./harness.mjs";

const TEST_TIMEOUT_MS = 120_000;
const WAIT = { timeout: 20_000 };

const { server, it } = await serverForFile({ testTimeoutMs: TEST_TIMEOUT_MS });

describe("a window's own threads", () => {
  const browser = browserForSuite(server, { timeoutMs: TEST_TIMEOUT_MS });
  let work;
  let main;
  let app;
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
      const { row } = await createQuietThread(
        main,
        { name: "Side Work", projectId: "e2e-own-shop", repo: app },
        20_000,
      );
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
});
