// The version-control settings pages as a person uses them in the settings window: a git path set
// there is the one the next fetch runs, numbers are stored whole and within their range, the commit
// mode follows the page in the workbench window, and an issue pattern that does not compile is
// reported and kept.
import assert from "node:assert/strict";
import { readFile, chmod, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import {
  answerFolderPicker,
  expandSettingsNode,
  openSettingsWindow,
  openWindow,
  serverForFile,
  startBrowser,
  until,
} from "./harness.mjs";
import { git, gitAt, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const WAIT = { timeout: 20_000 };

describe("version-control settings pages", () => {
  let browser;
  let main;
  let settings;
  let work;
  let app;
  let wrapper;
  let ran;

  before(async () => {
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-vcsset-"));
    const project = join(work, "shop");
    const origin = join(work, "origin.git");
    [app] = await makeProject(project, {
      id: "e2e-vcs-settings",
      name: "Shop",
      externals: ["app"],
      files: { "README.md": "shop\n" },
      run: gitAt("2024-01-01T00:00:00Z"),
    });
    git(work, "init", "-q", "--bare", "-b", "main", origin);
    git(app, "remote", "add", "origin", origin);
    git(app, "push", "-q", "origin", "main");
    // Records every run's arguments, then is git.
    ran = join(work, "ran.txt");
    wrapper = join(work, "git-recording");
    await writeFile(wrapper, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${ran}'\nexec /usr/bin/git "$@"\n`);
    await chmod(wrapper, 0o755);

    browser = await startBrowser();
    ({ page: main } = await openWindow(browser.context, server.url));
    await answerFolderPicker(main, () => project);
    await main.getByRole("button", { name: "Open", exact: true }).click();
    await main.getByRole("complementary", { name: "Threads" }).waitFor(WAIT);
    settings = await openSettingsWindow(browser.context, main, server);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const globalVcs = () =>
    main.evaluate(
      async () => (await window.__ipc.invoke("editor_settings_get", { threadId: null })).global.values.vcs ?? {},
    );
  const openPage = async (name) => {
    const pages = settings.getByRole("navigation", { name: "Settings pages" });
    // The pages sit under the Version Control node.
    await expandSettingsNode(pages, "Version Control");
    await pages.getByRole("button", { name, exact: true }).click();
  };
  const recorded = async () => (await readFile(ran, "utf8").catch(() => "")).split("\n").filter(Boolean);

  it("the mappings list the window's repository, and the Log page keeps the log view's options", async () => {
    await openPage("Directory Mappings");
    const mappings = settings.getByRole("table");
    await mappings.getByRole("cell", { name: `<Project> ${app}` }).waitFor(WAIT);
    assert.equal(await mappings.getByRole("cell", { name: "Git", exact: true }).count(), 1);

    await openPage("Log");
    await settings.getByRole("checkbox", { name: "Hash" }).check();
    await until(
      async () =>
        JSON.parse((await main.evaluate(() => localStorage.getItem("tarnwick.vcs.logOptions"))) ?? "{}").showHash ===
        true,
      "the option was not kept",
    );
  });

  it("a git path set on the Git page is the one the next fetch runs", async () => {
    await openPage("Git");
    const path = settings.getByLabel("Path to Git executable");
    await path.waitFor(WAIT);
    assert.match(await path.getAttribute("placeholder"), /^Auto-detected(: .*git)?$/);
    assert.equal(await settings.locator('[data-setting-keys="vcs.git.executable"]').count(), 1);
    await path.fill(wrapper);
    await path.press("Enter");
    await until(async () => (await globalVcs()).git?.executable === wrapper, "the path was not stored");

    await settings.getByRole("button", { name: "Test", exact: true }).click();
    await settings
      .getByText(new RegExp(`^Git version is \\d[^ ]* \\(${wrapper.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}\\)$`))
      .waitFor(WAIT);

    const before = (await recorded()).length;
    await main.evaluate(
      (repo) =>
        window.__ipc.invokeWithChannel(
          "vcs_remote",
          { repo, request: 7001, op: { op: "fetch" } },
          "onOutput",
          () => {},
        ),
      app,
    );
    const fetches = (await recorded()).slice(before).filter((line) => /(^| )fetch( |$)/.test(line));
    assert.ok(fetches.length >= 1, `the wrapper saw no fetch: ${(await recorded()).join(" | ")}`);
  });

  it("numbers are stored whole and within range, and the commit mode follows the page", async () => {
    // The Git window shows the log until the commit becomes modal, then Local Changes too.
    await main.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^Git$/ }).click();
    await main.getByRole("menuitem", { name: "Log" }).click();
    const gitWindow = main.getByRole("region", { name: "Git" });
    await gitWindow.getByRole("tab", { name: "Log" }).waitFor(WAIT);
    assert.equal(await gitWindow.getByRole("tab", { name: "Local Changes" }).count(), 0);

    await openPage("Commit");
    const subject = settings.getByLabel("Value of Limit subject line");
    await subject.fill("120.9");
    await until(async () => (await globalVcs()).commit?.subjectLimit === 120, "120.9 was not stored as 120");
    await subject.fill("5");
    await subject.press("Tab");
    await until(async () => (await globalVcs()).commit?.subjectLimit === 20, "5 was not clamped to 20");
    assert.equal(await subject.inputValue(), "20");
    // Off, the number cannot be edited.
    await settings.getByRole("checkbox", { name: "Limit subject line" }).uncheck();
    assert.equal(await subject.isDisabled(), true);

    await settings.getByRole("checkbox", { name: "Use non-modal commit interface" }).uncheck();
    await until(async () => (await globalVcs()).commit?.nonModal === false, "the commit mode was not stored");
    await gitWindow.getByRole("tab", { name: "Local Changes" }).waitFor(WAIT);
    await settings.getByRole("checkbox", { name: "Use non-modal commit interface" }).check();
    await gitWindow.getByRole("tab", { name: "Local Changes" }).waitFor({ state: "detached", ...WAIT });
  });

  it("a preset adds a pattern, and one that does not compile is reported and kept", async () => {
    await openPage("Issue Navigation");
    await settings.getByText("No issue navigation links").waitFor(WAIT);
    await settings.getByRole("button", { name: "Add pattern" }).click();
    await settings.getByRole("menuitem", { name: "Add GitHub Pattern" }).click();
    await until(async () => (await globalVcs()).issueNavigation?.length === 1, "the preset was not stored");
    assert.equal((await globalVcs()).issueNavigation[0].pattern, "#(\\d+)");
    assert.match((await globalVcs()).issueNavigation[0].link, /\$1$/);

    await settings.getByRole("button", { name: "Add", exact: true }).click();
    const second = settings.getByRole("row", { name: "Issue navigation link 2" });
    await second.getByLabel("Issue ID").fill("([");
    await second.getByLabel("Issue Link").fill("https://tracker.example.com/$0");
    await second.getByLabel("Issue Link").press("Tab");
    await settings.getByText("Invalid pattern: ([").waitFor(WAIT);
    await until(
      async () => (await globalVcs()).issueNavigation?.[1]?.link === "https://tracker.example.com/$0",
      "the row was not stored",
    );
    assert.equal((await globalVcs()).issueNavigation[1].pattern, "([");
  });

  it("places every page of the tree: GitHub under Version Control, Project and Forge under tarnwick", async () => {
    const pages = settings.getByRole("navigation", { name: "Settings pages" });
    for (const node of ["Version Control", "tarnwick"]) {
      const expand = pages.getByRole("button", { name: `Expand ${node}`, exact: true });
      if (await expand.count()) await expand.click();
    }
    const ids = () => pages.locator("[data-page-id]").evaluateAll((all) => all.map((e) => e.dataset.pageId));
    await pages.locator('[data-page-id="vcs.github"]').waitFor(WAIT);
    await pages.locator('[data-page-id="tarnwick.delegate"]').waitFor(WAIT);
    const shown = await ids();
    const vcs = shown.filter((id) => id.startsWith("vcs."));
    assert.deepEqual(vcs, [
      "vcs.commit",
      "vcs.confirmation",
      "vcs.mappings",
      "vcs.issueNavigation",
      "vcs.log",
      "vcs.shelf",
      "vcs.git",
      "vcs.github",
    ]);
    await openPage("GitHub");
    await settings.getByText(/^A proposal for a GitHub remote opens with gh/).waitFor(WAIT);
    await settings.getByRole("button", { name: "Proposal tools and secrets (tarnwick › Forge)" }).click();
    await settings.locator('.tk-set-page[data-page="tarnwick.forge"]').waitFor(WAIT);
    assert.equal(shown.includes("project"), false);
    for (const id of ["tarnwick.delivery", "tarnwick.delegate", "tarnwick.project"])
      assert.ok(shown.includes(id), `${id} in ${JSON.stringify(shown)}`);
    // Delivery's switch, and a delegate file that is not there.
    await pages.locator('[data-page-id="tarnwick.delivery"]').click();
    await settings.getByRole("switch", { name: "Deliver on its own in the threads that listen" }).waitFor(WAIT);
    await pages.locator('[data-page-id="tarnwick.delegate"]').click();
    const delegate = settings.getByLabel("Delegate instructions");
    await delegate.fill(join(work, "no-such-briefing.md"));
    await delegate.press("Enter");
    await settings.getByText("There is no file at this path.").waitFor(WAIT);
    // How projects open is the Project section of System Settings.
    const appearance = pages.getByRole("button", { name: "Expand Appearance & Behavior" });
    if (await appearance.count()) await appearance.click();
    await pages.locator('[data-page-id="general"]').click();
    await settings
      .getByRole("group", { name: "Project" })
      .getByText("Reopen the last project on startup")
      .waitFor(WAIT);
  });
});
