// A plugin author's first plugin, the script resources/wit/README.md shows: a command that reads
// the active file with `read-file` of what `active-file` answers and says how many lines it has. It
// runs from the editor's window and from the Run button of Settings › Plugins, which sees the
// editor of the window it belongs to.
import { readFileSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { editorWindow, goToFile } from "./editor-fixture.mjs";
import { openSettingsWindow, pageCall, serverForFile } from "./harness.mjs";
import { pluginFolder } from "./plugins-fixture.mjs";

// The page's script, as it stands there.
const PAGE = readFileSync(new URL("../../resources/wit/README.md", import.meta.url), "utf8");
const SECTION = PAGE.slice(PAGE.indexOf("## Reading the file open in the editor"));
const LINE_COUNT_JS = SECTION.slice(SECTION.indexOf("```js\n") + 6, SECTION.indexOf("\n```", SECTION.indexOf("```js")));
const LINE_COUNT_MANIFEST = `permissions = ["editor-read", "project-read"]
[[contributes.commands]]
id = "count"
title = "Count Lines"
`;

const scratch = await mkdtemp(join(tmpdir(), "tarnwick-e2e-first-plugin-"));
const lineCount = pluginFolder(scratch, {
  id: "line-count",
  name: "Line Count",
  world: "plugin",
  manifest: LINE_COUNT_MANIFEST,
  js: LINE_COUNT_JS,
});

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP = { timeout: 30_000 };

describe("a first plugin that reads the active file", () => {
  let browser;
  let main;
  let work;

  before(async () => {
    ({
      browser,
      page: main,
      work,
    } = await editorWindow(server, {
      id: "e2e-first-plugin",
      files: { "notes.txt": "one\ntwo\nthree\n" },
      timeoutMs: STEP.timeout,
    }));
    await pageCall(main)("plugin_install_dir", { path: lineCount });
    await goToFile(main, "notes.txt", { exact: true, timeoutMs: STEP.timeout });
    await main.getByRole("textbox", { name: /^Editor for (.*\/)?notes\.txt$/ }).waitFor(STEP);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    for (const folder of [work, scratch]) if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("reads the file of the editor in front from the editor's window", async () => {
    await pageCall(main)("plugin_run_command", { pluginId: "line-count", commandId: "count", arg: null });
    await main
      .locator("[data-status-message]")
      .filter({ hasText: /^Line Count: \.worktrees\/app\/edit-work\/notes\.txt has 3 lines\.$/ })
      .waitFor(STEP);
  });

  it("reads it from the Run button of Settings › Plugins", async () => {
    const settings = await openSettingsWindow(browser.context, main, server);
    await settings.locator('[data-page-id="plugins"]').click();
    await settings.getByRole("tab", { name: /^Installed/ }).waitFor(STEP);
    await settings.getByRole("listitem", { name: "Line Count" }).click();
    const details = settings.getByRole("region", { name: "Details of Line Count" });
    await details.getByRole("button", { name: "Run Count Lines" }).click();
    await settings
      .locator(".tk-set-root > .tk-alert")
      .filter({ hasText: /notes\.txt has 3 lines\./ })
      .waitFor(STEP);
  });
});
