// The build, language and tool pages of the settings window as a person uses them: list editors of
// CMake profiles, SSH configurations and run targets, a field that shows only for one choice, a
// project's program setting that waits for trust, and the Editor Tools page installing, cancelling
// and removing a tool through the real installer with a stand-in npm. Each value is read back from
// settings.toml, and again after the window reloads.
import assert from "node:assert/strict";
import { chmod, mkdir, mkdtemp, readFile, rm, symlink, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe } from "node:test";
import { activeThreadStored, applySettings, editorWindow, exists, goToFile, until } from "./editor-fixture.mjs";
import { attachIpc, openSettingsWindow, pageCall, serverForFile } from "./harness.mjs";

// The installer takes PATH when it is first used: a folder holding only the stand-in npm goes first.
const STAND_INS = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..", "tests", "installer", "stand_ins");
const scratch = await mkdtemp(join(tmpdir(), "tarnwick-e2e-tool-pages-"));
const bin = join(scratch, "bin");
await mkdir(bin);
await symlink(join(STAND_INS, "npm"), join(bin, "npm"));
const gate = join(scratch, "gate");
process.env.PATH = `${bin}:${process.env.PATH}`;
process.env.TOOLS_NPM_MODE = "wait";
process.env.TOOLS_GATE = gate;
process.env.TOOLS_NPM_BINS = "bash-language-server";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const WAIT = { timeout: 30_000 };

describe("the build, language and tool settings pages", () => {
  let browser;
  let main;
  let settings;
  let tree;
  let threadId;
  let work;
  const marker = join(scratch, "prettier-ran");

  before(async () => {
    ({
      browser,
      page: main,
      work,
      tree,
      threadId,
    } = await editorWindow(server, {
      id: "e2e-tool-pages",
      files: { "README.md": "# shop\n", "run.sh": "#!/bin/sh\necho hi\n" },
      timeoutMs: WAIT.timeout,
    }));
    await activeThreadStored(server, "e2e-tool-pages", threadId);
    // The project's own layer names a formatter program and asks for it on every save.
    const script = join(scratch, "prettier.sh");
    await writeFile(script, `#!/bin/sh\necho ran >> "${marker}"\ncat\n`);
    await chmod(script, 0o755);
    for (const [key, value] of [
      ["languages.prettier.path", script],
      ["languages.prettier.runOnSave", true],
    ])
      await call("editor_settings_set", { threadId, scope: "project", key, value });
    settings = await openSettingsWindow(browser.context, main, server);
    await settings.locator(".tk-set-window-body").waitFor(WAIT);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    for (const folder of [work, scratch]) if (folder) await rm(folder, { recursive: true, force: true });
  });

  const call = (cmd, args) => pageCall(main)(cmd, args);
  const nav = () => settings.getByRole("navigation", { name: "Settings pages" });
  const pane = () => settings.locator(".tk-set-page");
  const openPage = async (id, parents) => {
    const search = settings.getByLabel("Search settings");
    if ((await search.inputValue()) !== "") await search.fill("");
    for (const parent of parents) {
      const opener = nav().getByRole("button", { name: `Expand ${parent}`, exact: true });
      if (await opener.count()) await opener.click();
    }
    await nav().locator(`[data-page-id="${id}"]`).click();
    await settings.locator(`.tk-set-page[data-page="${id}"]`).waitFor(WAIT);
  };
  const BUILD = ["Build, Execution, Deployment"];
  const TOOLS = ["Tools"];
  const LANGUAGES = ["Languages & Frameworks"];
  const globalFile = async () => readFile((await call("editor_settings_get", { threadId: null })).global.path, "utf8");
  const globalValue = async (path) =>
    path.split(".").reduce((v, k) => v?.[k], (await call("editor_settings_get", { threadId: null })).global.values);
  const toolbar = (name) => pane().getByRole("toolbar", { name });

  it("removing the only CMake profile stores an empty list and shows the empty-list text", async () => {
    await openPage("build.cmake", BUILD);
    const profiles = pane().getByRole("table", { name: "CMake profiles" });
    await profiles.getByRole("cell", { name: "Debug", exact: true }).first().waitFor(WAIT);
    await toolbar("CMake profile actions").getByRole("button", { name: "Remove" }).click();
    await pane().getByText("There are no CMake profiles.").waitFor(WAIT);
    await applySettings(settings);
    assert.deepEqual(await globalValue("cmake.profiles"), []);
    assert.match(await globalFile(), /profiles = \[\s*\]/);
  });

  it("an SSH port of 22a stores no port, 2222 stores 2222", async () => {
    await openPage("tools.sshConfigurations", TOOLS);
    await toolbar("SSH configuration actions").getByRole("button", { name: "Add" }).click();
    await pane().getByLabel("Name", { exact: true }).fill("");
    await pane().getByLabel("Host", { exact: true }).fill("build.example");
    await pane().getByLabel("User name").fill("ci");
    const port = pane().getByLabel("Port");
    await port.fill("22a");
    await applySettings(settings);
    let [config] = await globalValue("ssh.configs");
    assert.equal(config.host, "build.example");
    assert.equal("port" in config, false);
    assert.match(config.id, /^ssh-[0-9a-z]+-\d+$/);
    assert.doesNotMatch(await globalFile(), /port/);
    await port.fill("2222");
    await pane().getByRole("cell", { name: "ci@build.example:2222" }).waitFor(WAIT);
    await applySettings(settings);
    [config] = await globalValue("ssh.configs");
    assert.equal(config.port, 2222);
    assert.match(await globalFile(), /port = 2222/);
  });

  it("Gradle's home field shows for a local distribution and keeps its value when hidden", async () => {
    await openPage("build.gradle", BUILD);
    const distribution = pane().getByLabel("Distribution");
    const home = () => pane().getByLabel("Gradle home", { exact: true });
    assert.equal(await home().count(), 0);
    await distribution.selectOption({ label: "Local installation" });
    await home().fill("/opt/gradle-8");
    await distribution.selectOption({ label: "Wrapper" });
    await home().waitFor({ state: "detached" });
    await applySettings(settings);
    assert.equal(await globalValue("languages.java.gradle.home"), "/opt/gradle-8");
    assert.equal((await globalValue("languages.java.gradle.distribution")) ?? "wrapper", "wrapper");
    assert.match(await globalFile(), /home = "\/opt\/gradle-8"/);
  });

  it("copying a run target gives a new id and the copy name; moving it up swaps it", async () => {
    await openPage("build.runTargets", BUILD);
    await pane().getByText("There are no run targets.").waitFor(WAIT);
    const actions = toolbar("Run target actions");
    await actions.getByRole("button", { name: "Add" }).click();
    await pane().getByLabel("Project folder on the target").fill("/srv/shop");
    await actions.getByRole("button", { name: "Copy" }).click();
    await actions.getByRole("button", { name: "Move Up" }).click();
    const rows = pane().getByRole("table", { name: "Run targets" }).getByRole("row");
    await until(async () => (await rows.first().textContent())?.startsWith("Target 1 (copy)"), "the copy on top");
    await applySettings(settings);
    const targets = await globalValue("runTargets");
    assert.deepEqual(
      targets.map((t) => [t.name, t.projectRoot]),
      [
        ["Target 1 (copy)", "/srv/shop"],
        ["Target 1", "/srv/shop"],
      ],
    );
    assert.notEqual(targets[0].id, targets[1].id);
    for (const t of targets) assert.match(t.id, /^target-[0-9a-z]+-\d+$/);
    const file = await globalFile();
    assert.ok(file.indexOf('"Target 1 (copy)"') < file.indexOf('"Target 1"'), file);
  });

  it("a project's Prettier path is not applied while the project is untrusted, and a save does not run it", async () => {
    await openPage("languages.prettier", LANGUAGES);
    await settings
      .getByRole("radiogroup", { name: "Settings scope" })
      .getByRole("radio", { name: "This project" })
      .click();
    const field = pane().locator('[data-setting-keys="languages.prettier.path"]');
    assert.match(await field.getByLabel("Prettier package").inputValue(), /prettier\.sh$/);
    await field.getByText("Not applied: project not trusted").waitFor(WAIT);

    await goToFile(main, "README.md", { exact: true, timeoutMs: WAIT.timeout });
    const editor = main.getByRole("textbox", { name: /^Editor for .*\/README\.md$/ });
    const save = async (typed) => {
      await editor.click();
      await main.keyboard.press("Control+End");
      await main.keyboard.type(typed);
      await main.keyboard.press("Control+s");
      await until(async () => (await readFile(join(tree, "README.md"), "utf8")).includes(typed), "the saved file");
    };
    await save("untrusted");
    assert.equal(await exists(marker), false);

    // Trusted, the same save runs the project's program: the check above was not empty.
    await pane().getByRole("button", { name: "Trust Project…" }).click();
    await field.getByText("Not applied: project not trusted").waitFor({ state: "detached", ...WAIT });
    await save("trusted");
    await until(() => exists(marker), "the project's formatter to run");
  });

  it("settings search finds the Editor Tools page by the name the servers' messages give it", async () => {
    const search = settings.getByLabel("Search settings");
    // "Set the command of `…` in Settings › Language Servers", as a server that cannot start says.
    await search.fill("Language Servers");
    // Listed among the pages found (Notifications, whose rows name the servers too, may come first).
    await nav().locator('[data-page-id="languages.servers"]').click(WAIT);
    await settings.locator('.tk-set-page[data-page="languages.servers"]').waitFor(WAIT);
    await settings.locator(".tk-set-breadcrumb", { hasText: "Editor Tools" }).waitFor(WAIT);
    await search.fill("");
  });

  it("the Editor Tools page finds tools by language, installs one at a time, cancels, restarts the server it was missing, uninstalls", async () => {
    await openPage("languages.servers", LANGUAGES);
    const list = await call("tools_list");
    const byLanguage = list.find(
      (t) => !`${t.name} ${t.binary}`.includes("typescript") && t.languages.includes("typescript"),
    );
    assert.ok(byLanguage, "a tool that serves typescript under another name");
    const search = pane().getByLabel("Search tools");
    await search.fill("typescript");
    await pane().locator(`[data-tool="${byLanguage.name}"]`).waitFor(WAIT);
    await search.fill("bash-language");
    const row = pane().locator('[data-tool="bash-language-server"]');
    await row.getByText("Not installed").waitFor(WAIT);
    await search.fill("");

    // The stand-in npm waits for the gate: the install stays running until it is cancelled.
    await row.getByRole("button", { name: "Install bash-language-server" }).click();
    await row.getByRole("button", { name: "Cancel the installation of bash-language-server" }).waitFor(WAIT);
    await row.getByRole("status").getByText("fetching").waitFor(WAIT);
    const installs = pane().getByRole("button", { name: /^Install / });
    assert.ok((await installs.count()) > 1);
    for (const button of await installs.all()) assert.equal(await button.isDisabled(), true);
    await row.getByRole("button", { name: "Cancel the installation of bash-language-server" }).click();
    await pane().getByText("The installation of bash-language-server was canceled. Nothing was changed.").waitFor(WAIT);
    await row.getByText("Not installed").waitFor(WAIT);
    assert.equal(await row.getByRole("button", { name: "Install bash-language-server" }).isDisabled(), false);

    // An open shell script's server is missing its program until the install; then it starts again.
    const bashServer = async () =>
      (await call("lsp_servers", { threadId })).find((s) => s.name === "bash-language-server");
    await goToFile(main, "run.sh", { exact: true, timeoutMs: WAIT.timeout });
    await until(async () => (await bashServer())?.status === "missing", "the shell server to be missing");
    const missing = await bashServer();
    const restarted = [];
    settings.on("request", (r) => {
      const body = r.url().includes("/__ipc/invoke") ? r.postDataJSON() : null;
      if (body?.cmd === "lsp_restart") restarted.push(body.args.server);
    });
    await writeFile(gate, "");
    await row.getByRole("button", { name: "Install bash-language-server" }).click();
    await row.getByText("Installed", { exact: true }).waitFor(WAIT);
    await until(() => restarted.includes(missing.id), "the shell server to be restarted");
    const removeButton = row.getByRole("button", { name: "Uninstall bash-language-server" });
    await removeButton.click();
    await row.getByText("Not installed").waitFor(WAIT);
  });

  it("a download's progress shows in megabytes with one decimal", async () => {
    // No release source answers here: this install is a script behind the same command and channel.
    // The page's own stream is reopened once to carry the script's messages.
    const tool = (await call("tools_list")).find(
      (t) => t.origin === "githubReleases" && t.state === "notInstalled" && t.canInstall,
    );
    assert.ok(tool, "a release tool that is not installed");
    let finish;
    const ended = new Promise((r) => (finish = r));
    let answered;
    const answer = new Promise((r) => (answered = r));
    let channel = null;
    await settings.route("**/__ipc/invoke", async (route) => {
      const body = route.request().postDataJSON();
      if (body?.cmd !== "tools_install") return route.fallback();
      channel = body.args.onEvent.__channel;
      await ended;
      await route.fulfill({
        status: 200,
        contentType: "application/json",
        body: JSON.stringify({ ...tool, state: "installed", managed: true }),
      });
      answered();
    });
    const frame = (index, message) => `event: channel\ndata: ${JSON.stringify({ id: channel, index, message })}\n\n`;
    await settings.route("**/__ipc/events*", (route) =>
      route.fulfill({
        status: 200,
        contentType: "text/event-stream",
        body: [
          "event: ready\ndata: {}\n\n",
          frame(0, { event: "step", stage: "download", detail: "downloading" }),
          frame(1, { event: "progress", received: 3_145_728, total: 10_485_760 }),
        ].join(""),
      }),
    );
    const search = pane().getByLabel("Search tools");
    await search.fill(tool.name);
    const row = pane().locator(`[data-tool="${tool.name}"]`);
    await row.getByRole("button", { name: `Install ${tool.name}` }).click();
    await until(() => channel !== null, "the install to be asked for");
    await settings.evaluate(async () => {
      window.__ipc.closeEventStream();
      await window.__ipc.ensureEventStream();
    });
    await row.getByRole("status").getByText("Downloaded 3.0 MB of 10.0 MB").waitFor(WAIT);
    await settings.unroute("**/__ipc/events*");
    finish();
    await answer;
    await settings.unroute("**/__ipc/invoke");
    await row.getByRole("button", { name: `Install ${tool.name}` }).waitFor(WAIT);
    await search.fill("");
  });

  it("a server's environment keeps the valid names, and every value comes back after a reload", async () => {
    const row = pane().locator('[data-tool="bash-language-server"]');
    await row.getByRole("button", { name: "Configure bash-language-server" }).click();
    const env = row.getByLabel("Environment variables");
    await env.fill("PATH=/x; 1BAD=y; EMPTY=");
    // What was typed stays until the field loses focus; then it shows what is stored.
    assert.equal(await env.inputValue(), "PATH=/x; 1BAD=y; EMPTY=");
    await row.getByLabel("Command", { exact: true }).fill("/opt/bash-ls");
    assert.equal(await env.inputValue(), "PATH=/x; EMPTY=");
    await applySettings(settings);
    assert.deepEqual(await globalValue("languageServers.bash-language-server.env"), { PATH: "/x", EMPTY: "" });
    assert.equal(await globalValue("languageServers.bash-language-server.command"), "/opt/bash-ls");

    await settings.reload();
    await attachIpc(settings);
    await settings.locator(".tk-set-window-body").waitFor(WAIT);
    await openPage("languages.servers", LANGUAGES);
    const again = pane().locator('[data-tool="bash-language-server"]');
    await again.getByRole("button", { name: "Configure bash-language-server" }).click();
    // The stored map's members come back in the store's order.
    const parts = (await again.getByLabel("Environment variables").inputValue()).split("; ").sort();
    assert.deepEqual(parts, ["EMPTY=", "PATH=/x"]);
    await openPage("build.cmake", BUILD);
    await pane().getByText("There are no CMake profiles.").waitFor(WAIT);
    await openPage("tools.sshConfigurations", TOOLS);
    assert.equal(await pane().getByLabel("Port").inputValue(), "2222");
    await openPage("build.gradle", BUILD);
    assert.equal(await pane().getByLabel("Gradle home", { exact: true }).count(), 0);
    await openPage("build.runTargets", BUILD);
    const rows = pane().getByRole("table", { name: "Run targets" }).getByRole("row");
    assert.match(await rows.first().textContent(), /^Target 1 \(copy\)/);
  });
});
