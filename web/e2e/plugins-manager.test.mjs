// Settings › Plugins as a person uses it against the real plugin host: a ZIP installed from disk after
// its approval and seen running, disabled and enabled, a plugin whose first start fails restarted,
// one uninstalled after the confirmation, each failure's titled notice; a plugin command found in the
// keymap's action search and run into the editor's selections, refused by a read-only editor; a
// question answered from its balloon; a plugin shipped with the program installed from the
// Marketplace and run.
import assert from "node:assert/strict";
import { chmod, cp, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, describe } from "node:test";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";
import { chordsInForce, openSettingsWindow, pageCall, serverForFile } from "./harness.mjs";
import { PHOENIX_JS, SCRIBE_JS, SCRIBE_MANIFEST, pluginFolder, zipOf } from "./plugins-fixture.mjs";

const scratch = await mkdtemp(join(tmpdir(), "tarnwick-e2e-plugins-"));
const scribeZip = zipOf(
  pluginFolder(scratch, { id: "scribe", name: "Scribe", manifest: SCRIBE_MANIFEST, js: SCRIBE_JS }),
  join(scratch, "scribe.zip"),
);
const phoenix = pluginFolder(scratch, {
  id: "phoenix",
  name: "Phoenix",
  manifest: 'permissions = ["plugin-data"]\n',
  js: PHOENIX_JS,
});
const keeper = pluginFolder(scratch, {
  id: "keeper",
  name: "Keeper",
  manifest: 'permissions = ["editor-read"]\n',
  js: "export function activate(context) {}\nexport function runCommand(id, argument) { return undefined; }",
});
const notAPlugin = join(scratch, "notes");
await mkdir(notAPlugin);
await writeFile(join(notAPlugin, "readme.txt"), "no manifest here\n");
const brokenZip = zipOf(notAPlugin, join(scratch, "broken.zip"));

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP = { timeout: 30_000 };

describe("the Plugins settings page", () => {
  let browser;
  let main;
  let settings;
  let work;
  let tree;
  // What the file picker answers next.
  const picks = [];

  before(async () => {
    ({
      browser,
      page: main,
      work,
      tree,
    } = await editorWindow(server, {
      id: "e2e-plugins",
      files: { "notes.txt": "one\ntwo\n", "locked.txt": "fixed\n" },
      timeoutMs: STEP.timeout,
    }));
    await chmod(join(tree, "locked.txt"), 0o444);
    settings = await openSettingsWindow(browser.context, main, server);
    await settings.route("**/__ipc/invoke", async (route) => {
      if (route.request().postDataJSON()?.cmd !== "pick_file_path") return route.continue();
      await route.fulfill({
        status: 200,
        contentType: "application/json",
        body: JSON.stringify({ path: picks.shift() ?? null }),
      });
    });
    await settings.locator('[data-page-id="plugins"]').click();
    await settings.getByRole("tab", { name: /^Installed/ }).waitFor(STEP);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    for (const folder of [work, scratch]) if (folder) await rm(folder, { recursive: true, force: true });
  });

  const call = (cmd, args) => pageCall(main)(cmd, args);
  const details = (name) => settings.getByRole("region", { name: `Details of ${name}` });
  // Notices: the window's message line, failures on the page itself.
  const message = (pattern) =>
    settings.locator(".tk-set-root > .tk-alert, .tk-plugins-failure .tk-alert").filter({ hasText: pattern });
  const statusOf = async (id) => (await call("plugin_list")).plugins.find((p) => p.id === id)?.status;

  async function installPicked(path) {
    picks.push(path);
    await settings.getByRole("button", { name: "Manage Plugins" }).click();
    await settings.getByRole("menuitem", { name: "Install Plugin from Disk…" }).click();
    const approval = settings.getByRole("dialog", { name: "Approve Plugin" });
    await approval.getByText(path).waitFor(STEP);
    await approval.getByRole("button", { name: "Approve and Install" }).click();
  }

  it("installs a ZIP from disk once approved, runs it, disables and enables it", async () => {
    await installPicked(scribeZip);
    await message("Installed Scribe 1.0.0").waitFor(STEP);
    const scribe = details("Scribe");
    await scribe.getByText("Running", { exact: true }).waitFor(STEP);
    await scribe.getByText("Insert text into the active editor").waitFor();
    await scribe.getByText("plugin.scribe.greet").waitFor();
    assert.equal(await statusOf("scribe"), "active");

    await scribe.getByRole("button", { name: "Disable", exact: true }).click();
    await scribe.getByText("Disabled", { exact: true }).waitFor(STEP);
    assert.equal(await statusOf("scribe"), "disabled");
    await settings.getByRole("listitem", { name: "Scribe" }).getByRole("checkbox", { name: "Enable Scribe" }).click();
    await scribe.getByText("Running", { exact: true }).waitFor(STEP);
  });

  it("restarts a plugin whose start failed", async () => {
    await installPicked(join(phoenix, "plugin.toml"));
    const panel = details("Phoenix");
    await panel.getByText("the first start always fails").first().waitFor(STEP);
    await panel.getByText("Failed", { exact: true }).first().waitFor();
    await message("Installed Phoenix 1.0.0").waitFor(STEP);
    await panel.getByRole("button", { name: "Restart", exact: true }).click();
    await panel.getByText("Running", { exact: true }).waitFor(STEP);
    assert.equal(await statusOf("phoenix"), "active");
  });

  it("uninstalls a plugin after the confirmation", async () => {
    await settings.getByRole("listitem", { name: "Phoenix" }).click();
    const folder = (await call("plugin_list")).plugins.find((p) => p.id === "phoenix").path;
    assert.equal(existsSync(join(folder, "plugin.toml")), true);
    const panel = details("Phoenix");
    await panel.getByRole("button", { name: "Uninstall…" }).click();
    await panel.getByRole("button", { name: "Cancel" }).click();
    await panel.getByRole("button", { name: "Uninstall…" }).click();
    await panel.getByRole("button", { name: "Uninstall Phoenix" }).click();
    await message("Uninstalled Phoenix").waitFor(STEP);
    await settings.getByRole("listitem", { name: "Phoenix" }).waitFor({ state: "detached", ...STEP });
    assert.equal(await statusOf("phoenix"), undefined);
    assert.equal(existsSync(folder), false);
  });

  it("approves a plugin whose folder was put in by hand, found by a rescan", async () => {
    const folders = dirname((await call("plugin_list")).plugins.find((p) => p.id === "scribe").path);
    await cp(keeper, join(folders, "keeper"), { recursive: true });
    // What Reload Plugins runs reads the folders again; the gear's Rescan reads the list again.
    await call("plugin_rescan");
    await settings.getByRole("button", { name: "Manage Plugins" }).click();
    await settings.getByRole("menuitem", { name: "Rescan" }).click();
    await settings.getByRole("listitem", { name: "Keeper" }).click();
    const panel = details("Keeper");
    await panel.getByText("Needs approval", { exact: true }).waitFor(STEP);
    assert.equal(await statusOf("keeper"), "needsApproval");
    await panel.getByRole("button", { name: "Approve…" }).click();
    const approval = settings.getByRole("dialog", { name: "Approve Plugin" });
    await approval.getByText("Contains code").waitFor(STEP);
    await approval.getByText("See which file is open in the editor").waitFor();
    await approval.getByRole("button", { name: "Approve and Install" }).click();
    await panel.getByText("Running", { exact: true }).waitFor(STEP);
    assert.equal(await statusOf("keeper"), "active");
  });

  it("gives each failure its titled notice", async () => {
    await installPicked(brokenZip);
    await message(/Could not install plugin: .+/).waitFor(STEP);
    await settings.getByRole("listitem", { name: "Scribe" }).click();
    const scribe = details("Scribe");
    await scribe.getByRole("button", { name: "Run Spill Ink" }).click();
    await message(/Spill Ink failed: .*the scribe ran out of ink/).waitFor(STEP);
    // The settings window has no editor: the greeting is refused there.
    await scribe.getByRole("button", { name: "Run Insert Greeting" }).click();
    await message("Scribe: no editor to insert into").waitFor(STEP);
  });

  it("lists a plugin command in the action search and runs it into every selection of the editor", async () => {
    await settings.locator('[data-page-id="keymap"]').click();
    await settings.getByLabel("Search actions").fill("Insert Greeting");
    await settings.getByText("Insert Greeting", { exact: true }).first().waitFor(STEP);

    await call("editor_settings_set", {
      threadId: null,
      scope: "global",
      key: "keymapOverrides",
      value: { "plugin.scribe.greet": ["Ctrl+Alt+G"], "plugin.scribe.ask": ["Ctrl+Alt+K"] },
    });
    await chordsInForce(main, ["Ctrl+Alt+G", "Ctrl+Alt+K"], STEP.timeout);
    const editorOf = (name) =>
      main.getByRole("textbox", { name: new RegExp(`^Editor for .*/${name.replace(".", "\\.")}$`) });
    const textOf = async (name) => (await editorOf(name).locator(".cm-line").allTextContents()).join("\n");
    await goToFile(main, "notes.txt", { exact: true, timeoutMs: STEP.timeout });
    const lines = editorOf("notes.txt").locator(".cm-line");
    await lines.first().waitFor(STEP);
    await lines.nth(0).click();
    await main.keyboard.press("End");
    // A second caret below: Ctrl twice, held for the arrow.
    await main.keyboard.down("Control");
    await main.keyboard.up("Control");
    await main.keyboard.down("Control");
    await main.keyboard.press("ArrowDown");
    await main.keyboard.up("Control");
    await main.keyboard.press("Control+Alt+G");
    await until(
      async () => (await textOf("notes.txt")).startsWith("oneHello\ntwoHello"),
      "the greeting at both carets",
      STEP.timeout,
      async () => JSON.stringify(await textOf("notes.txt")),
    );

    await goToFile(main, "locked.txt", { exact: true, timeoutMs: STEP.timeout });
    await editorOf("locked.txt").locator(".cm-line").first().click();
    await main.keyboard.press("Control+Alt+G");
    await main.getByText("Scribe: the editor is read-only").first().waitFor(STEP);
    assert.equal(await textOf("locked.txt"), "fixed\n");
    assert.equal(await readFile(join(tree, "locked.txt"), "utf8"), "fixed\n");
  });

  it("answers a plugin's question of three options from its balloon", async () => {
    await main.keyboard.press("Control+Alt+K");
    const balloon = main.getByRole("group", { name: "Question from Scribe" });
    await balloon.getByText("Which size?").waitFor(STEP);
    await balloon.getByRole("button", { name: "Small" }).waitFor();
    await balloon.getByRole("button", { name: "Medium" }).waitFor();
    await balloon.getByRole("button", { name: "Large" }).click();
    await balloon.waitFor({ state: "detached", ...STEP });
    // Answered: the same question may be asked again and is shown again.
    await main.keyboard.press("Control+Alt+K");
    await balloon.getByText("Which size?").waitFor(STEP);
    await balloon.getByRole("button", { name: "Close question" }).click();
    await balloon.waitFor({ state: "detached", ...STEP });
  });

  it("lists the plugins shipped with the program in the Marketplace and installs one from there", async () => {
    await settings.locator('[data-page-id="plugins"]').click();
    await settings.getByRole("tab", { name: /^Marketplace/ }).click();
    const available = settings.getByRole("list", { name: "Available plugins" });
    for (const name of ["Hello", "Run List", "Usage Tally"])
      await available.getByRole("listitem", { name }).waitFor(STEP);
    await available.getByRole("button", { name: "Install Hello" }).click();
    const approval = settings.getByRole("dialog", { name: "Approve Plugin" });
    await approval.getByText("Contains code").waitFor(STEP);
    await approval.getByRole("button", { name: "Approve and Install" }).click();
    await message("Installed Hello 1.0.0").waitFor(STEP);
    const hello = details("Hello");
    await hello.getByText("Running", { exact: true }).waitFor(STEP);
    assert.equal(await statusOf("hello"), "active");
    await hello.getByRole("button", { name: "Run Say Hello" }).click();
    await message("Hello, world!").waitFor(STEP);
  });
});
