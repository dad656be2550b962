// Engine runs of a thread as a person sees them: the thread's menu runs the engine after its
// confirmation, resumes it with the recorded profile and stops it, opens the folder of its runs in a
// terminal, the Run menu runs a governance thread's chain and stops it, a governance thread tests its
// specification, each exit of a stand-in drovik gives the thread's row its badge, the profiles editor
// changes the engine's profiles file, and the run confirmation lists the worker's degradations.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { basename, delimiter, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import {
  attachIpc,
  openWindow,
  pageCall,
  reportingPages,
  startBrowser,
  startServer,
  stopEverythingAfter,
  until,
} from "./harness.mjs";
import { writeStandIn } from "./stand-in-tools.mjs";
import {
  developmentThread,
  engineLab,
  modelQuorrel,
  pendingTask,
  role,
  threadMenuEntries,
} from "./engine-runs-stand-ins.mjs";

const STEP_MS = 30_000;
const standIns = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..", "tests", "runs", "stand_ins");

// The maker's tool: one set whose developer role writes the governed repository and whose architect
// writes the governance one, and one pending task.
const QUORREL = modelQuorrel({
  roles: [role("developer", "Developer", ["governed"]), role("architect", "Architect", ["governance"])],
  tasks: [pendingTask("T-7", "Round the rates", "development")],
});

const phase = { adapter: "claude", model: "m1" };
const PROFILES = {
  default: "bad",
  path: "/etc/drovik/profiles.toml",
  profiles: {
    bad: { invalid: "no adapter for the reviewer" },
    fast: { architect: phase, transcriber: phase, developer: { ...phase, effort: "high" }, reviewer: phase },
  },
};

const bin = await mkdtemp(join(tmpdir(), "tarnwick-e2e-engine-bin-"));
const answers = await mkdtemp(join(tmpdir(), "tarnwick-e2e-engine-drovik-"));
await writeStandIn(bin, "quorrel", QUORREL);
await writeFile(join(answers, "profiles.out"), JSON.stringify(PROFILES));
process.env.PATH = `${bin}${delimiter}${standIns}${delimiter}${process.env.PATH}`;
process.env.DROVIK_STAND_IN = answers;
// The server keeps its folders across a restart: the retake case starts it again over a run registry
// that names a task.
const home = await mkdtemp(join(tmpdir(), "tarnwick-e2e-engine-home-"));
const quorrelHome = await mkdtemp(join(tmpdir(), "tarnwick-e2e-engine-quorrel-"));
let server = await startServer({ home, quorrel: quorrelHome });
stopEverythingAfter(10 * 60_000, server);
const it = (title, fn) => test(title, { timeout: 240_000 }, reportingPages(fn));

describe("engine runs of a thread", () => {
  let browser;
  let page;
  let call;
  let work;
  let worktree;
  let threadId;
  let projectRoot;
  let project;
  let appPath;
  let developmentId;
  const name = "Engine work";
  const specName = "Spec work";
  const projectId = "e2e-engine";

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-engine-"));
    let app;
    ({ project, app, worktree } = await engineLab(work, projectId));
    projectRoot = project;
    appPath = app;
    ({ page } = await openWindow(browser.context, server.url));
    call = pageCall(page);
    await call("project_open", { root: project });
    const engine = await developmentThread(call, {
      name,
      projectId,
      repos: [{ repo: worktree, role: "governed" }],
      role: "developer",
    });
    threadId = engine.thread.id;
    developmentId = engine.development.id;
    await developmentThread(call, {
      name: specName,
      projectId,
      repos: [{ repo: project, role: "governance" }],
      role: "architect",
    });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    for (const folder of [work, bin, answers, home, quorrelHome])
      if (folder) await rm(folder, { recursive: true, force: true });
  });

  const rail = () => page.getByRole("complementary", { name: "Threads" });
  const row = (of = name) => rail().getByRole("row", { name: of });
  const badge = () => row().locator(".drovik-run");
  const ended = (ordinal) =>
    until(
      async () => (await call("runs_list")).some((r) => r.ordinal === ordinal && r.exitCode !== undefined),
      `the end of run ${ordinal}`,
      STEP_MS,
    );

  const reopen = async () => {
    await page.reload();
    await attachIpc(page);
    await row().waitFor({ timeout: STEP_MS });
  };
  const menus = threadMenuEntries(() => page, row, STEP_MS);
  const menuEntry = menus.entry;
  const offered = (label, of = name) => menus.offered(label, of);
  const runMenu = async () => {
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^Run$/ }).click();
  };

  it("runs the engine from the thread's menu with a chosen profile, shows it running and stops it", async () => {
    await reopen();
    const run = await offered(`Run Drovikar on ${name}`);
    await run.click();
    const dialog = page.getByRole("alertdialog", { name: "Run Drovikar" });
    await dialog.getByText(`Run the developer / reviewer duo of Drovikar on the task of “${name}”?`).waitFor();
    const go = dialog.getByRole("button", { name: "Run", exact: true });
    // The engine's default profile is invalid: nothing runs until a good one is picked and checked.
    await dialog
      .getByText("Drovikar declares the profile “bad” invalid", { exact: false })
      .waitFor({ timeout: STEP_MS });
    assert.equal(await go.isDisabled(), true);
    await dialog.getByLabel("Profile").selectOption("fast");
    await until(async () => !(await go.isDisabled()), "the run offered with the checked profile");
    await go.click();
    await dialog.waitFor({ state: "detached" });
    await until(
      async () => (await readFile(join(answers, "run.args"), "utf8").catch(() => "")).includes("fast"),
      "the engine started with the profile",
    );
    await badge().first().waitFor({ timeout: STEP_MS });
    await until(
      async () => (await badge().first().getAttribute("aria-label")) === "Drovikar is running",
      "the running badge",
    );

    await (await offered(`Stop the Drovikar run of ${name}`)).click();
    await until(async () => (await call("runs_list")).every((r) => r.exitCode !== undefined), "the run ended");
    await until(
      async () => (await badge().first().getAttribute("aria-label")) !== "Drovikar is running",
      "the badge of the ended run",
    );
  });

  it("each exit of the engine gives the thread's row its badge", async () => {
    const cases = [
      [0, "ok", "Drovikar — The reviewer approved (0)"],
      [10, "warn", "Drovikar — The iteration ceiling was reached, and it is handed to you (10)"],
      [12, "warn", "Drovikar — You stopped it (12)"],
      [20, "error", "Drovikar — A phase failed and ran out of retries (20)"],
      [7, "error", "Drovikar — It did not reach an outcome (7)"],
    ];
    for (const [code, tone, label] of cases) {
      await writeFile(join(answers, "run.exit"), `${code}\n`);
      const record = await call("run_start", { threadId, kind: "drovik", root: "", mode: "fresh", profile: "fast" });
      await ended(record.ordinal);
      await page.reload();
      await attachIpc(page);
      await row().waitFor({ timeout: STEP_MS });
      await badge().first().waitFor({ timeout: STEP_MS });
      assert.equal(await badge().count(), 1, "one thread: its development's badge is the same");
      assert.equal(await badge().getAttribute("aria-label"), label);
      assert.match((await badge().getAttribute("class")) ?? "", new RegExp(`drovik-run--${tone}`));
    }
    await rm(join(answers, "run.exit"));
  });

  it("the thread's menu opens the folder of its runs in a terminal", async () => {
    await reopen();
    await (await offered(`Open the run folder of ${name} in Terminal`)).click();
    // The terminal's tab is named after the folder it was opened in: the one the thread's runs work in.
    const folder = (await call("runs_list")).find((r) => r.threadId === threadId && r.kind === "drovik").root;
    const tab = page
      .getByRole("tablist", { name: "Terminal tabs" })
      .getByRole("tab", { name: basename(folder), exact: true });
    await tab.waitFor({ timeout: STEP_MS });
    await until(async () => ((await tab.getAttribute("title")) ?? "").endsWith(`\n${folder}`), "the tab's folder");
    assert.equal(
      await menuEntry(specName, `Open the run folder of ${specName} in Terminal`),
      null,
      "a thread that ran nothing has no run folder",
    );
  });

  it("the run confirmation lists what the local way of working cannot do", async () => {
    // The engine entries come from the shown project's launch sets.
    await call("window_open_project", { root: projectRoot, newWindow: false });
    await page.reload();
    await attachIpc(page);
    await row().waitFor({ timeout: STEP_MS });
    const entry = page.getByRole("menuitem", { name: `Run Drovikar on ${name}` });
    // The menu is built when it opens: it is opened again until the page has read the launch sets.
    await until(
      async () => {
        await page.keyboard.press("Escape");
        await row().click({ button: "right" });
        return entry.isVisible();
      },
      "the thread's menu to offer a Drovikar run",
      STEP_MS,
    );
    await entry.click();
    const dialog = page.getByRole("alertdialog", { name: "Run Drovikar" });
    await dialog.getByText("Working this way, these are not available:").waitFor({ timeout: STEP_MS });
    const listed = await dialog.locator(".drovik-degradations li").allTextContents();
    assert.deepEqual(listed.slice(0, 3), [
      "Only one run at a time works in a worktree",
      "A run on a machine that stops is not taken up elsewhere: it waits for this workbench",
      "Other machines do not see this work while it runs",
    ]);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("resumes the last run with the profile it recorded, and the Run menu stops the chain", async () => {
    // A run folder the engine calls unfinished, in the worktree the thread's runs work in: the
    // thread's last run can be resumed.
    const runsIn = (await call("runs_list")).findLast((r) => r.threadId === threadId).root;
    const folder = join(runsIn, ".drovik", "runs", "run-a");
    await mkdir(folder, { recursive: true });
    await writeFile(join(folder, "state.json"), "{}");
    await writeFile(
      join(answers, "show.out"),
      JSON.stringify({ outcome: "RUNNING", iterations: 2, launch: { profile: { id: "fast" } } }),
    );
    await rm(join(answers, "run.args"), { force: true });
    try {
      await reopen();
      const resume = await offered(`Resume the Drovikar run of ${name}`);
      assert.equal(
        await page.getByRole("menuitem", { name: `Run Drovikar on ${name}`, exact: true }).count(),
        0,
        "a resumable run offers no new run",
      );
      await resume.click();
      const dialog = page.getByRole("alertdialog", { name: "Resume Drovikar" });
      await dialog.getByText(`Resume the Drovikar run of “${name}”?`).waitFor();
      await dialog.getByText("It resumes with the profile the run recorded when it started: fast.").waitFor();
      // Resuming with the recorded profile asks the engine for no profile at all.
      await dialog.getByRole("button", { name: "Resume", exact: true }).click();
      await dialog.waitFor({ state: "detached" });
      await until(async () => (await readFile(join(answers, "run.args"), "utf8").catch(() => "")) !== "", "the resume");
      const args = (await readFile(join(answers, "run.args"), "utf8")).trim().split("\n");
      assert.deepEqual(args.slice(0, 2), ["resume", folder]);
      assert.ok(!args.includes("--profile"), `no profile is sent: ${args.join(" ")}`);
      await until(
        async () => (await badge().first().getAttribute("aria-label")) === "Drovikar is running",
        "the running badge",
      );

      await runMenu();
      await page.getByRole("menuitem", { name: "Stop the Chain", exact: true }).click();
      await until(async () => (await call("runs_list")).every((r) => r.exitCode !== undefined), "the chain stopped");
      await runMenu();
      assert.equal(
        await page.getByRole("menuitem", { name: "Stop the Chain", exact: true }).getAttribute("aria-disabled"),
        "true",
        "nothing left to stop",
      );
      await page.keyboard.press("Escape");
    } finally {
      await rm(join(runsIn, ".drovik"), { recursive: true, force: true });
      await rm(join(answers, "show.out"), { force: true });
    }
  });

  it("a governance thread tests its specification from its menu and stops the test", async () => {
    await reopen();
    assert.equal(await menuEntry(specName, `Run Drovikar on ${specName}`), null, "it does not write the governed one");
    await (await offered(`Test the specification of ${specName}`, specName)).click();
    await until(
      async () => (await readFile(join(answers, "quorrel-test.cwd"), "utf8").catch(() => "")) !== "",
      "the test started",
    );
    await (await offered(`Stop the specification test of ${specName}`, specName)).click();
    await until(
      async () => (await call("runs_list")).filter((r) => r.kind === "test").every((r) => r.exitCode !== undefined),
      "the test stopped",
    );
    await offered(`Test the specification of ${specName}`, specName);
    await page.keyboard.press("Escape");
  });

  it("edits the engine's profiles file: a field set back, a refused save, a save, changes on disk", async () => {
    const file = join(work, "profiles.toml");
    const original = 'default = "fast"\n\n# kept as it is\n[profiles.fast]\nretries = 3\nnote = "quick"\n';
    await writeFile(file, original);
    await writeFile(join(answers, "profiles.out"), JSON.stringify({ ...PROFILES, path: file }));
    try {
      await reopen();
      await runMenu();
      await page.getByRole("menuitem", { name: "Drovikar Profiles…", exact: true }).click();
      const dialog = page.getByRole("dialog", { name: "Drovikar Profiles" });
      const table = dialog.getByRole("region", { name: "profiles.fast" });
      await table.waitFor({ timeout: STEP_MS });
      const field = (key) => table.locator(".drovik-profiles-field", { has: page.locator(`code:text-is("${key}")`) });
      const edit = async (key, value) => {
        await field(key).getByRole("button", { name: "Edit" }).click();
        const input = dialog.getByLabel("Value");
        await input.fill(value);
        // Enter applies; in a text area (strings) only with Ctrl.
        await input.press("Control+Enter");
        await input.waitFor({ state: "detached" });
      };
      await edit("retries", "4");
      await dialog.getByText("1 unsaved changes").waitFor();
      await field("retries").getByText("Changed").waitFor();
      // Set back to what the file holds, the edit goes.
      await edit("retries", "3");
      await dialog.getByText("0 unsaved changes").waitFor();

      // A value that is not an integer cannot be applied.
      await field("retries").getByRole("button", { name: "Edit" }).click();
      await dialog.getByLabel("Value").fill("many");
      await dialog.locator(".drovik-profiles-problem", { hasText: "Not a TOML integer." }).waitFor();
      assert.equal(await dialog.getByRole("button", { name: "Apply" }).isDisabled(), true);
      await dialog.getByLabel("Value").press("Escape");

      // The engine refuses the profile: nothing is written, and its words are shown.
      await writeFile(join(answers, "check-fast.exit"), "2\n");
      await writeFile(join(answers, "check-fast.err"), "retries above the ceiling\n");
      await edit("retries", "9");
      await dialog.getByRole("button", { name: "Save" }).click();
      await dialog.getByText("Not saved: Drovikar rejected 1 profiles.").waitFor({ timeout: STEP_MS });
      await dialog.locator(".drovik-profiles-stderr", { hasText: "retries above the ceiling" }).waitFor();
      await table.getByText("Rejected").waitFor();
      assert.equal(await readFile(file, "utf8"), original);

      await rm(join(answers, "check-fast.exit"));
      await rm(join(answers, "check-fast.err"));
      await dialog.getByRole("button", { name: "Save" }).click();
      await dialog.getByText("Saved. Drovikar validated every profile.").waitFor({ timeout: STEP_MS });
      const saved = await readFile(file, "utf8");
      assert.match(saved, /retries = 9/);
      assert.match(saved, /# kept as it is/);

      // Changed on disk with nothing pending: read again without a word.
      await writeFile(file, saved.replace("retries = 9", "retries = 11"));
      await field("retries").getByText("11").waitFor({ timeout: STEP_MS });
      // With an edit pending it only warns, and the save asks what to do.
      await edit("note", "slow");
      await writeFile(file, saved.replace("retries = 9", "retries = 12"));
      await dialog.getByText("The file changed on disk. Saving will ask what to do.").waitFor({ timeout: STEP_MS });
      await dialog.getByRole("button", { name: "Save" }).click();
      const conflict = page.getByRole("alertdialog", { name: "The file changed on disk since it was read." });
      await conflict.waitFor({ timeout: STEP_MS });
      await conflict.getByRole("button", { name: "Overwrite" }).click();
      await dialog.getByText("Saved. Drovikar validated every profile.").waitFor({ timeout: STEP_MS });
      assert.match(await readFile(file, "utf8"), /retries = 11[\s\S]*note = "slow"/);
      // A table added and removed again leaves nothing to save.
      const profiles = dialog.getByRole("region", { name: "profiles", exact: true });
      await profiles.getByRole("button", { name: "Add Table" }).last().click();
      await dialog.getByLabel("Table name").fill("slow");
      await dialog.getByLabel("Table name").press("Enter");
      const slow = dialog.getByRole("region", { name: "profiles.slow" });
      await slow.getByText("Added").first().waitFor();
      await dialog.getByText("1 unsaved changes").waitFor();
      await slow.getByRole("button", { name: "Remove Table" }).click();
      const removal = page.getByRole("alertdialog", { name: "Remove profiles.slow?" });
      await removal.getByText("0 fields and 0 tables go with it.").waitFor();
      await removal.getByRole("button", { name: "Remove Table" }).click();
      await slow.waitFor({ state: "detached" });
      await dialog.getByText("0 unsaved changes").waitFor();
      // Closing with a change pending asks first.
      await edit("note", "slower");
      await dialog.getByRole("button", { name: "Close" }).first().click();
      const discard = page.getByRole("alertdialog", { name: "Discard 1 Unsaved Changes?" });
      await discard.getByRole("button", { name: "Discard and Close" }).click();
      await dialog.waitFor({ state: "detached" });
      assert.doesNotMatch(await readFile(file, "utf8"), /slower/);
    } finally {
      await writeFile(join(answers, "profiles.out"), JSON.stringify(PROFILES));
    }
  });

  it("the Run menu runs the chain of the focused governance thread and stops it", async () => {
    await reopen();
    await row(specName).click();
    await runMenu();
    const entry = page.getByRole("menuitem", { name: "Run the Chain on Drovikar…", exact: true });
    // The entry waits for the launch sets and the model of the focused thread's governance root.
    await until(
      async () => {
        if ((await entry.count()) === 1 && (await entry.getAttribute("aria-disabled")) !== "true") return true;
        await page.keyboard.press("Escape");
        await runMenu();
        return false;
      },
      "the chain offered for the focused thread",
      STEP_MS,
      async () => JSON.stringify(await page.getByRole("menuitem").allTextContents()),
    );
    await entry.click();
    const dialog = page.getByRole("alertdialog", { name: "Run the Chain" });
    await dialog.getByText(`Run the whole chain for “${specName}” on app?`).waitFor();
    await dialog
      .getByText(`It will create a worktree of its own in ${appPath}, publish its branch to origin, and work there.`)
      .waitFor();
    const go = dialog.getByRole("button", { name: "Run the Chain", exact: true });
    await dialog.getByLabel("Profile").selectOption("fast");
    await until(async () => !(await go.isDisabled()), "the chain offered with the checked profile");
    await rm(join(answers, "run.args"), { force: true });
    await go.click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    // The chain works in a worktree of its own of the governed repository, on a branch named after
    // the thread, and shows on the thread's row.
    const chain = async () => (await call("runs_list")).find((r) => r.kind === "drovik" && r.exitCode === undefined);
    await until(async () => !!(await chain()), "the chain running", STEP_MS);
    const { root, threadId: of } = await chain();
    // The thread's governance worktree is the project's, three folders below the project's folder.
    assert.equal(dirname(root), join(project, ".worktrees", "app"));
    assert.match(root, /spec-work-[^/]+$/);
    assert.notEqual(of, threadId, "the chain is the focused thread's");
    await until(
      async () => (await readFile(join(answers, "run.cwd"), "utf8").catch(() => "")).trim() === root,
      "the engine started in the chain's worktree",
    );
    const args = (await readFile(join(answers, "run.args"), "utf8")).trim().split("\n");
    assert.deepEqual([args[0], args[args.indexOf("--profile") + 1]], ["duo", "fast"]);
    const chainBadge = row(specName).locator(".drovik-run");
    await until(
      async () =>
        (await chainBadge
          .first()
          .getAttribute("aria-label")
          .catch(() => null)) === "Drovikar is running",
      "the chain's running badge",
    );
    await runMenu();
    await page.getByRole("menuitem", { name: "Stop the Chain", exact: true }).click();
    await until(async () => !(await chain()), "the chain stopped", STEP_MS);
  });

  it("retakes a run over a task that did not end approved, from the thread's menu", async () => {
    // A run over the task T-7 that was handed back (10): the registry is given its task while the
    // program is down, as a chain launch would have recorded it.
    await writeFile(join(answers, "run.exit"), "10\n");
    const record = await call("run_start", { threadId, kind: "drovik", root: "", mode: "fresh", profile: "fast" });
    await ended(record.ordinal);
    await rm(join(answers, "run.exit"));
    await server.stop();
    const registry = join(quorrelHome, "ui-state", "runs.json");
    const stored = JSON.parse(await readFile(registry, "utf8"));
    const runs = Array.isArray(stored) ? stored : stored.runs;
    const run = runs.find((r) => r.ordinal === record.ordinal);
    run.identifier = "T-7";
    await writeFile(registry, JSON.stringify(stored, null, 2));
    const folder = join(run.root, ".drovik", "runs", "run-b");
    await mkdir(folder, { recursive: true });
    await writeFile(join(folder, "state.json"), "{}");
    await writeFile(
      join(folder, "record.json"),
      JSON.stringify({ schema_version: 10, run_id: "run-b", outcome: "ESCALATED", context_roots: [] }),
    );
    await writeFile(
      join(answers, "show.out"),
      JSON.stringify({ outcome: "ESCALATED", iterations: 3, launch: { profile: { id: "fast" } } }),
    );
    // The development reads its pending work, T-7 among it, from the project's governance repository.
    const developmentFile = join(quorrelHome, "developments", `${developmentId}.json`);
    const development = JSON.parse(await readFile(developmentFile, "utf8"));
    development.roots = [
      ...development.roots,
      { repo: projectRoot, worktree: projectRoot, role: "governance", branch: "main" },
    ];
    development.pieces = ["PIECE-7"];
    await writeFile(developmentFile, JSON.stringify(development));
    try {
      server = await startServer({ home, quorrel: quorrelHome });
      await page.close();
      ({ page } = await openWindow(browser.context, server.url));
      call = pageCall(page);
      await row().waitFor({ timeout: STEP_MS });

      // The task in the pending tasks view offers the same retake.
      const dialog = page.getByRole("alertdialog", { name: "Resume a Run That Did Not End Approved" });
      // The rail of a window just opened may still redraw under the first click and close its menu.
      let shown = null;
      for (const deadline = Date.now() + STEP_MS; !shown;) {
        shown = await menuEntry(name, `Show all the pending tasks of ${name}, of both classes, as a graph`);
        assert.ok(shown || Date.now() < deadline, "the thread's menu offers no pending tasks view");
      }
      await shown.click();
      const pending = page.getByRole("dialog", { name: `Pending Tasks of ${name}` });
      await pending
        .getByRole("option", { name: /T-7 Round the rates/ })
        .getByRole("button", { name: `Resume run ${record.ordinal} of T-7` })
        .click({ timeout: STEP_MS });
      await dialog.getByText(`Resume run ${record.ordinal} of T-7?`).waitFor({ timeout: STEP_MS });
      await dialog.getByRole("button", { name: "Cancel" }).click();
      await dialog.waitFor({ state: "detached", timeout: STEP_MS });
      await pending.getByRole("button", { name: "close", exact: true }).click();
      await pending.waitFor({ state: "detached", timeout: STEP_MS });

      await (await offered(`Resume run ${record.ordinal} of T-7`)).click();
      await dialog.getByText(`Resume run ${record.ordinal} of T-7?`).waitFor();
      await dialog.getByText("Outcome: ESCALATED, in 3 iterations.").waitFor();
      await dialog.getByText("The record declares no finding.").waitFor();
      await dialog.getByText("How it will be retaken: a new run of the same task will be started.").waitFor();
      await dialog.getByText("Automatic retakes of this task: 0 of 2.").waitFor();
      // A new run needs a profile the engine accepts.
      const go = dialog.getByRole("button", { name: "Resume", exact: true });
      await dialog.getByLabel("Profile").waitFor({ timeout: STEP_MS });
      assert.equal(await go.isDisabled(), true);
      await dialog.getByLabel("Profile").selectOption("fast");
      await until(async () => !(await go.isDisabled()), "the retake offered with the checked profile");
      await go.click();
      await dialog.waitFor({ state: "detached", timeout: STEP_MS });
      const retake = row().locator(".drovik-retake");
      await retake.waitFor({ timeout: STEP_MS });
      // The worker moves it on from repairing: any of its states is shown by its label.
      assert.match(
        (await retake.getAttribute("aria-label")) ?? "",
        /^(Repairing|Waiting for approval: .*|Relaunched \(\d of 2\)|Stopped at the limit|Abandoned: .*)$/,
      );
    } finally {
      await rm(join(answers, "show.out"), { force: true });
    }
  });
});
