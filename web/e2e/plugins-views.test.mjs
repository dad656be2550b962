// What plugins show in a window beside the manager: a run viewer's tool window drawing its view's
// nodes as text (a plugin's markup runs nothing), a plugin's settings on its Settings tab, and a plugin
// theme that the reloaded page paints from its first frame and that the default theme clears.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { editorWindow, until } from "./editor-fixture.mjs";
import { attachIpc, openSettingsWindow, pageCall, serverForFile } from "./harness.mjs";
import { SCRIBE_JS, SCRIBE_MANIFEST, pluginFolder } from "./plugins-fixture.mjs";

const MARKUP = `<img src=x onerror="window.__pluginRan = 1">`;
const NODES = [
  { kind: "heading", text: "Live runs" },
  { kind: "text", text: MARKUP, tone: "warning" },
  { kind: "fields", rows: [{ label: "Runs", value: "3" }] },
  { kind: "badge", text: "green", tone: "success" },
  { kind: "section", title: "Details", collapsed: true, children: [{ kind: "code", text: "step 1" }] },
  { kind: "action", label: "Refresh", command: "refresh", arg: null },
];
const scratch = await mkdtemp(join(tmpdir(), "tarnwick-e2e-plugin-views-"));
const lookout = pluginFolder(scratch, {
  id: "lookout",
  name: "Lookout",
  world: "drovik-viewer",
  manifest: `permissions = ["tool-window"]
[[contributes.commands]]
id = "refresh"
title = "Refresh Runs"
[[contributes.tool-windows]]
id = "runs"
title = "Lookout Runs"
icon = "run"
anchor = "right"
`,
  js: `
import { set } from "tarnwick:drovik/view@0.1.0";
export function activate(context) {}
// A view hidden while this runs (the page shows its views again, with new ids, whenever the list of
// plugins changes, as each install here does) refuses the set; a failed call would fail the plugin,
// and the view's next showing sets it.
export function onViewShown(view) {
  try { set(view, ${JSON.stringify(JSON.stringify(NODES))}); } catch {}
}
export function runCommand(id, argument) { return undefined; }
`,
});
const scribe = pluginFolder(scratch, { id: "scribe", name: "Scribe", manifest: SCRIBE_MANIFEST, js: SCRIBE_JS });
const dusk = pluginFolder(scratch, {
  id: "dusk",
  name: "Dusk Theme",
  manifest: '[[contributes.themes]]\npath = "themes/dusk.json"\n',
  files: {
    "themes/dusk.json": JSON.stringify({
      id: "dusk",
      name: "Dusk",
      kind: "dark",
      tokens: { "--bg-frame": "#203040", "--bg-app": "#101820", "--fg": "#e0e0e0" },
    }),
  },
});

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP = { timeout: 30_000 };

describe("plugin views, settings and themes", () => {
  let browser;
  let main;
  let work;

  before(async () => {
    ({
      browser,
      page: main,
      work,
    } = await editorWindow(server, {
      id: "e2e-plugin-views",
      files: { "README.md": "# runs\n" },
      timeoutMs: STEP.timeout,
    }));
    for (const folder of [lookout, scribe, dusk]) await call("plugin_install_dir", { path: folder });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    for (const folder of [work, scratch]) if (folder) await rm(folder, { recursive: true, force: true });
  });

  const call = (cmd, args) => pageCall(main)(cmd, args);

  it("draws a run viewer's nodes as text in its tool window, and runs none of its markup", async () => {
    const button = main.locator("[data-tool-window-button]").and(main.getByRole("button", { name: "Lookout Runs" }));
    await button.waitFor(STEP);
    const opened = main.waitForRequest(
      (r) => r.url().includes("/__ipc/invoke") && r.postDataJSON()?.cmd === "plugin_view_shown",
      STEP,
    );
    await button.click();
    assert.deepEqual((await opened).postDataJSON().args, { pluginId: "lookout", toolWindow: "runs" });
    const view = main.locator('[data-plugin-view="lookout.runs"]');
    await view.getByRole("heading", { name: "Live runs", level: 3 }).waitFor(STEP);
    await view.getByText(MARKUP, { exact: true }).waitFor();
    assert.equal(await view.locator("img").count(), 0);
    assert.equal(await main.evaluate(() => window.__pluginRan), undefined);
    await view.getByText("green", { exact: true }).waitFor();
    assert.equal(await view.getByText("step 1").count(), 0);
    await view.getByRole("button", { name: "Details" }).click();
    await view.getByText("step 1").waitFor();
    await view.getByRole("button", { name: "Refresh" }).waitFor();
    await button.click();
    await view.waitFor({ state: "hidden", ...STEP });
  });

  it("saves a number setting only within its range", async () => {
    const settings = await openSettingsWindow(browser.context, main, server);
    await settings.locator('[data-page-id="plugins"]').click();
    await settings.getByRole("listitem", { name: "Scribe" }).click();
    const panel = settings.getByRole("region", { name: "Details of Scribe" });
    await panel.getByRole("tab", { name: "Settings" }).click();
    const field = panel.getByLabel("Line limit");
    await field.fill("12");
    await panel.getByRole("alert").filter({ hasText: "From 1 to 10" }).waitFor(STEP);
    const stored = async () =>
      (await call("plugin_settings_get", { id: "scribe" })).find((s) => s.key === "limit")?.value;
    assert.equal(await stored(), 3);
    await field.fill("7");
    await until(async () => (await stored()) === 7, "the limit 7 to be saved", STEP.timeout);
    await settings.close();
  });

  it("paints an applied plugin theme from the reloaded page's first frame, and clears it for the default", async () => {
    const settings = await openSettingsWindow(browser.context, main, server);
    await settings.locator('[data-page-id="plugins"]').click();
    await settings.getByRole("listitem", { name: "Dusk Theme" }).click();
    const panel = settings.getByRole("region", { name: "Details of Dusk Theme" });
    await panel.getByRole("button", { name: "Apply Dusk" }).click();
    await until(
      async () => (await main.evaluate(() => document.documentElement.dataset.pluginTheme)) === "dusk/dusk",
      "the theme in the main window",
      STEP.timeout,
    );
    // Seen before any script of the page runs: the attribute is read at the first paint.
    await main.addInitScript(() => {
      new MutationObserver(() => {
        if (document.body && window.__firstBodyTheme === undefined)
          window.__firstBodyTheme = document.documentElement.dataset.pluginTheme ?? null;
      }).observe(document, { childList: true, subtree: true });
    });
    await main.reload();
    await attachIpc(main);
    assert.equal(await main.evaluate(() => window.__firstBodyTheme), "dusk/dusk");
    await panel.getByRole("button", { name: "Use Default Theme" }).click();
    await until(
      async () => (await main.evaluate(() => document.documentElement.dataset.pluginTheme)) === undefined,
      "the theme cleared",
      STEP.timeout,
    );
    await settings.close();
  });
});
