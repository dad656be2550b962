// A thread's prompt, copies, stage keys and deliveries as a person meets them: a sent prompt takes
// the thread out of "Not started" at once, Duplicate proposes the copy's own name, Ctrl+Tab walks the
// stage tabs, the session header's "Show changes" opens the Commit window on the thread, the settings
// page "Delivery" turns automatic delivery on and off for a thread that listens, and the page
// "Delegate" names the delegate-instructions file and says what is wrong with it. The agent is a
// stand-in that logs every byte it receives; the repositories are real.
import assert from "node:assert/strict";
import { appendFile, chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { after, before, describe } from "node:test";
import {
  answerFolderPicker,
  openProjectWithThread,
  openSettingsWindow,
  openWindow,
  pageCall,
  serverForFile,
  startBrowser,
  until,
} from "./harness.mjs";
import { makeProject } from "./fixtures.mjs";
import { goToFile } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;
const LEAD = "Implementa esta tarea del registro del hilo: ";

// Reads its terminal raw and keeps every byte it receives in a log.
const agentScript = (log) => `#!/usr/bin/perl
$| = 1;
system("stty raw -echo");
open(my $log, ">>", "${log}") or die;
binmode $log;
$log->autoflush(1);
print "stand-in ready\\r\\n";
my $buf;
while (sysread(STDIN, $buf, 4096)) { print $log $buf; }
`;

describe("a thread's prompt, stage keys and deliveries", () => {
  let browser;
  let page;
  let settings;
  let work;
  let log;
  let threadId;
  let worktree;
  let picked = "";
  const call = (cmd, args = {}) => pageCall(page)(cmd, args);
  const readLog = () => readFile(log, "utf8").catch(() => "");
  const rail = () => page.getByRole("complementary", { name: "Threads" });
  const row = (name) => rail().getByRole("row", { name, exact: true });
  const register = () => join(server.quorrel, "ui-state", "tasks", `${threadId}.jsonl`);
  const agentTask = (text) =>
    appendFile(register(), `${JSON.stringify({ op: "add", text, by: "agent", at: new Date().toISOString() })}\n`);

  before(async () => {
    browser = await startBrowser({ args: ["--disable-webgl"] });
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-threads-delivery-"));
    log = join(work, "typed.log");
    const agent = join(work, "agent-standin");
    await writeFile(agent, agentScript(log));
    await chmod(agent, 0o755);
    await mkdir(join(server.quorrel, "agents"), { recursive: true });
    await writeFile(
      join(server.quorrel, "agents", "standin.json"),
      JSON.stringify({ id: "standin", name: "Stand-in", command: agent, resume: { kind: "none" } }),
    );
    const project = join(work, "shop");
    await makeProject(project, { id: "e2e-delivery", name: "Shop", externals: ["app"], files: { "README.md": "x\n" } });
    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    threadId = await (await openProjectWithThread(page, "Rates", STEP_MS)).getAttribute("data-thread-id");
    const record = (await call("threads_list")).find((t) => t.id === threadId);
    worktree = record.roots[0].worktree;
    await page.waitForFunction(
      () =>
        (document.querySelector(".session-terminal:not([hidden]) .xterm-rows")?.textContent ?? "").includes(
          "stand-in ready",
        ),
      null,
      { timeout: STEP_MS },
    );
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("takes a thread out of Not started as soon as its prompt is sent", async () => {
    const notStarted = rail().getByRole("tab", { name: /^Not started/ });
    await until(async () => (await notStarted.textContent()) === "Not started1", "the thread is not counted unsent");
    await row("Rates").getByRole("button", { name: "Send the prompt of Rates to the session" }).click();
    const confirm = page.getByRole("alertdialog", { name: "Send the Prompt of Rates to the Session?" });
    await confirm.getByRole("button", { name: "Send Prompt" }).click();
    await until(async () => (await readLog()).includes("\x1b[201~"), "the prompt never reached the agent", STEP_MS);
    // No reload and no event of the agent: the sent prompt itself counts.
    await row("Rates")
      .getByRole("button", { name: "Send the prompt of Rates to the session" })
      .waitFor({ state: "detached", timeout: STEP_MS });
    await until(async () => (await notStarted.textContent()) === "Not started", "Not started still counts it");
    assert.equal(await row("Rates").locator(".prompt-unsent").count(), 0);
  });

  it("offers the copy's own name when duplicating", async () => {
    const { name: proposed } = await call("thread_copy_name", { id: threadId });
    assert.notEqual(proposed, "Rates");
    await row("Rates").click({ button: "right" });
    await page.getByRole("menu", { name: "Actions menu of Rates" }).waitFor({ timeout: STEP_MS });
    await page.getByRole("menuitem", { name: "Duplicate" }).click();
    const field = rail().getByRole("textbox", { name: "Name for the copy of Rates" });
    assert.equal(await field.inputValue(), proposed);
    await field.press("Enter");
    await row(proposed).waitFor({ timeout: STEP_MS });
    assert.equal(await rail().getByRole("row", { name: "Rates", exact: true }).count(), 1);
  });

  it("walks the stage tabs with Ctrl+Tab and closes one with Ctrl+W", async () => {
    await row("Rates").click();
    const tab = (name) => page.getByRole("tab", { name });
    const selected = async (name) => (await tab(name).getAttribute("aria-selected")) === "true";
    await until(() => selected(/Session of Rates/), "the session tab is not shown");
    // Even from inside the agent's terminal the window takes these keys.
    await page.locator(".session-terminal:not([hidden])").click();
    await page.keyboard.press("Control+Tab");
    await until(() => selected(/Tasks of Rates/), "Ctrl+Tab did not reach the tasks tab");
    await page.keyboard.press("Control+Shift+Tab");
    await until(() => selected(/Session of Rates/), "Ctrl+Shift+Tab did not come back to the session");
    await page.getByRole("menubar").getByRole("menuitem", { name: "View" }).click();
    await page.getByRole("menuitem", { name: "Requests" }).click();
    await until(() => selected(/^Requests/), "the Requests tab did not open");
    await page.keyboard.press("Control+Tab");
    await until(() => selected(/Session of Rates/), "Ctrl+Tab did not wrap round to the session");
    await page.keyboard.press("Control+Shift+Tab");
    await until(() => selected(/^Requests/), "Ctrl+Shift+Tab did not wrap round to Requests");
    await page.keyboard.press("Control+w");
    await tab(/^Requests/).waitFor({ state: "detached", timeout: STEP_MS });
    assert.equal(await selected(/Session of Rates/), true);
  });

  it("collapses the project's group of the rail and opens it again", async () => {
    const collapse = rail().getByRole("button", { name: "Collapse Shop", exact: true });
    await collapse.click();
    await row("Rates").waitFor({ state: "detached", timeout: STEP_MS });
    const expand = rail().getByRole("button", { name: "Expand Shop", exact: true });
    assert.equal(await expand.getAttribute("aria-expanded"), "false");
    // The project's title stays, and the stage still shows the active thread.
    await rail().getByText("Shop", { exact: true }).waitFor();
    await expand.click();
    await row("Rates").waitFor({ timeout: STEP_MS });
    assert.equal(await collapse.getAttribute("aria-expanded"), "true");
  });

  it("lists an open file in the stage strip: Ctrl+Tab reaches it with the focus, Ctrl+W closes it", async () => {
    await row("Rates").click();
    const strip = page.getByRole("tablist", { name: "Rates" });
    const tab = (name) => strip.getByRole("tab", { name });
    const selected = async (name) => (await tab(name).getAttribute("aria-selected")) === "true";
    await goToFile(page, "README.md", { timeoutMs: STEP_MS });
    await tab("README.md").waitFor({ timeout: STEP_MS });
    await strip.getByRole("tab", { name: /Session of Rates/ }).click();
    await page.keyboard.press("Control+Tab");
    await until(() => selected(/Tasks of Rates/), "Ctrl+Tab did not reach the tasks tab");
    await page.keyboard.press("Control+Tab");
    await until(() => selected("README.md"), "Ctrl+Tab did not reach the file's tab");
    await until(
      () => page.evaluate(() => !!document.activeElement?.closest(".cm-editor")),
      "the file's editor did not take the focus",
    );
    await page.keyboard.press("Control+Tab");
    await until(() => selected(/Session of Rates/), "Ctrl+Tab did not wrap round to the session");
    await page.keyboard.press("Control+Shift+Tab");
    await until(() => selected("README.md"), "Ctrl+Shift+Tab did not wrap round to the file");
    await page.keyboard.press("Control+w");
    await tab("README.md").waitFor({ state: "detached", timeout: STEP_MS });
    assert.equal(await selected(/Session of Rates/), true);
    assert.equal(await page.getByRole("textbox", { name: /^Editor for .*README\.md$/ }).count(), 0);
  });

  it("opens the Commit window on the thread from the session header's Show changes", async () => {
    await row("Rates").click();
    const show = page.locator(".session-bar").getByRole("button", { name: /^Show changes/ });
    await show.waitFor({ timeout: STEP_MS });
    assert.equal(await show.isDisabled(), true);
    await writeFile(join(worktree, "README.md"), "rates 1.08\n");
    // The count follows git; coming back to the window reads it again too.
    await until(
      async () => {
        if (await show.isDisabled()) await page.evaluate(() => window.dispatchEvent(new Event("focus")));
        return (await show.textContent()) === "Show changes1" && !(await show.isDisabled());
      },
      "Show changes never counted the new file",
      STEP_MS,
    );
    await show.click();
    const panel = page.getByRole("complementary", { name: "Commit" });
    await panel.waitFor({ timeout: STEP_MS });
    // The window's version control reads the thread's status, as its repository watch would have it.
    await page.evaluate(() => window.__ipc.emit("vcs_changed", {}));
    await panel
      .getByRole("treeitem")
      .filter({ hasText: /^README\.md/ })
      .waitFor({ timeout: STEP_MS });
  });

  it("opens a console for the thread from its menu and for the project from the rail's toolbar", async () => {
    const tabs = page.getByRole("tablist", { name: "Terminal tabs" });
    const folder = await call("term_start_dir", { threadId });
    await row("Rates").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Open a new console for Rates" }).click();
    const threadTab = tabs.getByRole("tab", { name: basename(folder), exact: true });
    await threadTab.waitFor({ timeout: STEP_MS });
    await until(
      async () => ((await threadTab.getAttribute("title")) ?? "").endsWith(`\n${folder}`),
      "the tab's folder",
    );
    await rail()
      .getByRole("toolbar", { name: "Thread actions" })
      .getByRole("button", { name: "Open the project console" })
      .click();
    const projectTab = tabs.getByRole("tab", { name: "shop", exact: true });
    await projectTab.waitFor({ timeout: STEP_MS });
    await until(
      async () => ((await projectTab.getAttribute("title")) ?? "").endsWith(`\n${join(work, "shop")}`),
      "the project tab's folder",
    );
  });

  it("attaches an image dropped on the composer, and not one dropped elsewhere", async () => {
    await row("Rates").click();
    const image = join(worktree, "rates.png");
    await writeFile(image, Buffer.from("89504e470d0a1a0a", "hex"));
    const composer = page.locator(".composer");
    const drop = (at) =>
      page.evaluate(
        ([paths, position]) => window.__ipc.emit("tarnwick://drag-drop", { paths, position }),
        [[image, join(worktree, "README.md")], at],
      );
    await drop({ x: 2, y: 2 });
    const box = await composer.boundingBox();
    await drop({ x: box.x + box.width / 2, y: box.y + box.height / 2 });
    const remove = composer.getByRole("button", { name: "Remove rates.png" });
    await remove.waitFor({ timeout: STEP_MS });
    assert.equal(await composer.getByRole("button", { name: /^Remove / }).count(), 1);
    await remove.click();
  });

  it("lists the thread records it cannot read in the Threads dialog", async () => {
    await writeFile(join(server.quorrel, "threads", "broken.json"), "{ not a record");
    // Coming back to the window reads the catalog again.
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await page.getByRole("menubar").getByRole("menuitem", { name: "File" }).click();
    await page.getByRole("menuitem", { name: "Thread" }).hover();
    await page.getByRole("menuitem", { name: "Manage Threads…" }).click();
    const dialog = page.getByRole("dialog", { name: "Threads" });
    const block = dialog.getByRole("region", { name: "1 record that cannot be read" });
    await block.waitFor({ timeout: STEP_MS });
    await block.getByText("broken", { exact: true }).waitFor();
    await block.getByText("quorrel", { exact: true }).waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("delivers a new task to a listening thread while the Delivery page's switch is on, and not while off", async () => {
    settings = await openSettingsWindow(browser.context, page, server);
    const pages = settings.getByRole("navigation", { name: "Settings pages" });
    await pages.getByRole("button", { name: "Expand tarnwick" }).click();
    await pages.getByRole("button", { name: "Delivery", exact: true }).click();
    await settings.getByText("Automatic delivery between threads").waitFor({ timeout: STEP_MS });
    const global = settings.getByRole("switch", { name: "Deliver on its own in the threads that listen" });
    const offNote = settings.getByText("Off deletes nothing: every thread keeps what it declared", { exact: false });
    await offNote.waitFor({ timeout: STEP_MS });
    assert.equal(await global.getAttribute("aria-checked"), "false");

    await row("Rates").click();
    await page.getByRole("tab", { name: /Tasks of Rates/ }).click();
    await page.getByRole("switch", { name: "Deliver new tasks on their own" }).click();
    const heldNote = page.getByText("The global switch is off, so nothing is being delivered", { exact: false });
    await heldNote.waitFor({ timeout: STEP_MS });

    await global.click();
    await until(async () => (await global.getAttribute("aria-checked")) === "true", "the switch did not turn on");
    await offNote.waitFor({ state: "detached", timeout: STEP_MS });
    await heldNote.waitFor({ state: "detached", timeout: STEP_MS });
    await agentTask("Check the rates");
    await until(
      async () => (await readLog()).includes(`${LEAD}«Check the rates»\r`),
      "the listening thread never got its new task",
      STEP_MS,
    );

    await global.click();
    await offNote.waitFor({ timeout: STEP_MS });
    await agentTask("Check the fees");
    // The register shows it once the back end has read the change, and passed it by.
    await page.getByText("Check the fees").waitFor({ timeout: STEP_MS });
    await heldNote.waitFor({ timeout: STEP_MS });
    assert.equal((await readLog()).includes("Check the fees"), false);

    // Switched on again, what was kept goes first.
    await global.click();
    await offNote.waitFor({ state: "detached", timeout: STEP_MS });
    await agentTask("Check the taxes");
    await until(
      async () => (await readLog()).includes("Check the taxes"),
      "the thread got nothing after the switch came back on",
      STEP_MS,
    );
    const typed = await readLog();
    assert.ok(typed.indexOf("Check the fees") < typed.indexOf("Check the taxes"), typed);
  });

  it("names the delegate-instructions file from its picker and says what is wrong with it", async () => {
    await settings.route("**/__ipc/invoke", async (route) => {
      const body = route.request().postDataJSON();
      if (body?.cmd === "pick_file_path")
        await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ path: picked }) });
      else await route.continue();
    });
    const pages = settings.getByRole("navigation", { name: "Settings pages" });
    await pages.getByRole("button", { name: "Delegate", exact: true }).click();
    await settings
      .getByText("A file every agent launched from here is told to read before asking you anything. Empty: none.")
      .waitFor({ timeout: STEP_MS });
    const field = settings.getByRole("textbox", { name: "Delegate instructions" });
    const states = {
      missing: "There is no file at this path.",
      unreadable: "The file cannot be read as text.",
      tooLarge: "The file is larger than an agent briefing can carry.",
    };
    const files = {
      missing: join(work, "no-such-delegate.md"),
      unreadable: join(work, "delegate.bin"),
      tooLarge: join(work, "delegate-large.md"),
      usable: join(work, "delegate.md"),
    };
    await writeFile(files.unreadable, Buffer.from([0xff, 0xfe, 0x00, 0x81]));
    await writeFile(files.tooLarge, "x".repeat(70_000));
    await writeFile(files.usable, "Ask the lead first.\n");
    for (const [state, message] of Object.entries(states)) {
      picked = files[state];
      await settings.getByRole("button", { name: "Choose…" }).click();
      await settings.getByText(message).waitFor({ timeout: STEP_MS });
      assert.equal(await field.inputValue(), files[state]);
      const stored = await pageCall(settings)("preferences_load");
      assert.equal(stored.delegateInstructionsFile, files[state]);
      assert.equal(stored.delegateInstructionsFileState, state);
    }
    picked = files.usable;
    await settings.getByRole("button", { name: "Choose…" }).click();
    await until(
      async () => (await pageCall(settings)("preferences_load")).delegateInstructionsFile === files.usable,
      "the usable file was not saved",
    );
    for (const message of Object.values(states)) assert.equal(await settings.getByText(message).count(), 0);
    // A blank path, typed and left, removes the field.
    await field.fill("");
    await field.press("Enter");
    await until(
      async () => !("delegateInstructionsFile" in (await pageCall(settings)("preferences_load"))),
      "the blank path was not removed",
    );
  });
});
