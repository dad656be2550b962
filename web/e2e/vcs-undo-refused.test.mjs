// Undo Commit… and Drop Commit from the log while git has an operation in progress (a conflicted
// merge, a stopped rebase) are refused with the error that names the operation, and the repository
// stays as it was.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { answerFolderPicker, openWindow, serverForFile, startBrowser } from "./harness.mjs";
import { gitAt, gitSteps, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

const git = gitAt("2024-03-01T12:00:00+00:00");

const { gitFailing, commitFile } = gitSteps(git);

describe("undo commit during an operation", () => {
  let browser;
  let page;
  let work;
  let app;

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-undo-"));
    const project = join(work, "shop");
    [app] = await makeProject(project, { id: "e2e-vcs-undo", name: "Shop", externals: ["app"], files: null });
    git(app, "config", "user.name", "E2E");
    git(app, "config", "user.email", "e2e@example.invalid");
    await commitFile(app, "shared.txt", "base\n", "c1");
    git(app, "branch", "clash");
    await commitFile(app, "shared.txt", "main side\n", "c2 main");
    git(app, "checkout", "-q", "clash");
    await commitFile(app, "shared.txt", "clash side\n", "clash");
    git(app, "checkout", "-q", "main");

    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const grid = () => page.getByRole("grid", { name: "Commits" });
  const row = (subject) =>
    grid().locator("[role=row]", { has: page.locator(".vcs-log-subject", { hasText: new RegExp(`^${subject}$`) }) });
  const gitMenu = async (entry) => {
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^Git$/ }).click();
    await page.getByRole("menuitem", { name: entry }).click();
  };

  // Each case starts the operation with git itself, as a user in a terminal would; `head` is the
  // subject of the commit HEAD is on while it is stopped.
  const cases = [
    { name: "merge", head: "c2 main", start: ["merge", "-q", "clash"], end: ["merge", "--abort"] },
    { name: "rebase", head: "clash", start: ["rebase", "-q", "clash"], end: ["rebase", "--abort"] },
  ];

  it("refuses Undo Commit… and Drop Commit while a merge or a rebase is in progress", async () => {
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
    await gitMenu("Log");
    await grid().waitFor({ timeout: STEP_MS });
    await row("c2 main").waitFor({ timeout: STEP_MS });
    const notices = page.getByRole("region", { name: "Notifications" });

    const refused = async (subject, entry, title, message) => {
      await row(subject).click({ button: "right", timeout: STEP_MS });
      await page.getByRole("menuitem", { name: entry, exact: true }).click();
      const showNotices = page.locator("[data-tool-window-button=notifications]");
      if ((await showNotices.getAttribute("aria-pressed")) !== "true") await showNotices.click();
      const refusal = notices.getByRole("alert", { name: title });
      await refusal.getByText(message, { exact: true }).waitFor({ timeout: STEP_MS });
      await notices.getByRole("button", { name: "Clear All" }).click();
      await refusal.waitFor({ state: "detached", timeout: STEP_MS });
    };

    for (const { name, head, start, end } of cases) {
      gitFailing(app, ...start);
      const before = git(app, "rev-parse", "HEAD").trim();
      await refused(head, "Undo Commit…", "Cannot undo commit", `Cannot undo a commit while a ${name} is in progress`);
      // A rewrite from the log is refused the same way.
      await refused(head, "Drop Commit", "Cannot drop commit", `A ${name} is in progress`);
      assert.equal(git(app, "rev-parse", "HEAD").trim(), before, `HEAD moved during the ${name}`);
      git(app, ...end);
    }
    assert.deepEqual(git(app, "log", "--format=%s").trim().split("\n"), ["c2 main", "c1"]);
  });
});
