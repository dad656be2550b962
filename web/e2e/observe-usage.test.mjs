// Usage events as a person makes them: while no plugin observes usage the page sends none; once an
// observer plugin is installed (built here by jco from tests/plugins/observe_fixtures/observer.js)
// the page is told so and sends them, and the plugin receives the tool window the person showed or
// hid, its project only as a salted key; the status line it writes leaves the bar when it stops.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { cp, mkdir, mkdtemp, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { after, before, describe } from "node:test";
import { makeProject } from "./fixtures.mjs";
import { answerFolderPicker, attachIpc, browserForSuite, serverCall, serverForFile, until } from "./harness.mjs";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");
const STEP_MS = 60_000;
const { server, it } = await serverForFile({ testTimeoutMs: 240_000 });

// The observer's folder: its manifest and its component, built against the shipped observer world.
async function buildObserver(work) {
  const wit = join(work, "wit");
  await mkdir(join(wit, "deps"), { recursive: true });
  const observe = join(repo, "resources/wit/tarnwick-observe");
  for (const name of await readdir(observe)) if (name.endsWith(".wit")) await cp(join(observe, name), join(wit, name));
  await cp(join(repo, "resources/wit/valdrune-plugin"), join(wit, "deps/valdrune-plugin"), { recursive: true });
  const folder = join(work, "watcher");
  await mkdir(join(folder, "bin"), { recursive: true });
  await promisify(execFile)(
    join(repo, "resources/wasm-host/node_modules/.bin/jco"),
    [
      "componentize",
      join(repo, "tests/plugins/observe_fixtures/observer.js"),
      "--wit",
      wit,
      "-n",
      "observer",
      "--backend",
      "qjs",
      "--backend-qjs-disable-async",
      "-o",
      join(folder, "bin/plugin.wasm"),
    ],
    { cwd: work },
  );
  await writeFile(
    join(folder, "plugin.toml"),
    'id = "watcher"\nname = "Watcher"\nversion = "1.0.0"\nvaldrune-api = "0.1"\ntarnwick-api = "0.1"\n' +
      'wasm = "bin/plugin.wasm"\npermissions = ["observe-usage"]\n',
  );
  return folder;
}

describe("usage events for observer plugins", () => {
  const browser = browserForSuite(server, { timeoutMs: STEP_MS });
  const call = serverCall(server);
  let work;
  before(async () => {
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-observe-"));
  });
  after(async () => {
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("sends usage only while an observer listens, and the observer hears what the person did", async () => {
    const observer = await buildObserver(work);
    // A window with a project open, so that it has its tool windows.
    const root = join(work, "project");
    await makeProject(root, { id: "e2e-observe", name: "Observed", externals: ["app"], files: { "a.txt": "a\n" } });
    const page = await browser.context.newPage();
    const sent = [];
    const commands = [];
    page.on("request", (request) => {
      if (!request.url().includes("/__ipc/invoke")) return;
      const body = request.postDataJSON();
      commands.push(body?.cmd);
      if (body?.cmd === "usage_emit") sent.push(body.args.events);
    });
    await page.goto(server.url);
    await attachIpc(page);
    await answerFolderPicker(page, () => root);
    // The Notifications tool window's button shows and hides it.
    const toggle = () =>
      page
        .locator("[data-tool-window-button]")
        .and(page.getByRole("button", { name: "Notifications", exact: true }))
        .click();
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });

    // Nobody listens: showing the window is not reported. Installing takes far longer than the page's
    // 250 ms batching, so a batch sent for it would be recorded by the time the install answers.
    await toggle();
    const installed = await call("plugin_install_dir", { path: observer });
    assert.equal(installed.status, "active", JSON.stringify(installed));
    assert.deepEqual(sent, []);

    // The page was told that an observer listens: the same clicks are reported now.
    await until(
      async () => {
        if (sent.length === 0) await toggle();
        return sent.length > 0;
      },
      "a usage_emit after the observer started",
      STEP_MS,
      async () => `(the page sent ${[...new Set(commands)].join(" ")})`,
    );
    const shown = sent.flat().filter((event) => event.kind.startsWith("toolwindow."));
    assert.ok(shown.length > 0, JSON.stringify(sent));

    const seen = async () =>
      JSON.parse((await call("plugin_run_command", { pluginId: "watcher", commandId: "seen", arg: null })) ?? "[]");
    // Events wait at most 2 s for company in the plugin's queue.
    await until(async () => (await seen()).some((e) => e.kind === shown[0].kind), "the observer's events", STEP_MS);
    const heard = (await seen()).find((e) => e.kind === shown[0].kind);
    assert.deepEqual(heard.fields, [["id", shown[0].id]]);
    assert.equal(heard.window, 1);
    // The project is a salted key; nothing the plugin got names its folder.
    assert.match(heard.project, /^[0-9a-f]{16}$/);
    const everything = JSON.stringify(await seen());
    for (const part of [root, work, "Observed", "e2e-observe"]) assert.ok(!everything.includes(part), everything);

    // The line the plugin writes shows in the status bar while it runs, and leaves with it.
    await call("plugin_run_command", { pluginId: "watcher", commandId: "status", arg: "indexing" });
    const line = page.locator("[data-plugin-status-lines]");
    await line.filter({ hasText: "Watcher: indexing" }).waitFor({ timeout: STEP_MS });
    await call("plugin_set_enabled", { id: "watcher", enabled: false });
    await line.waitFor({ state: "detached", timeout: STEP_MS });
  });
});
