// The settings window as a person uses it: the tree searched, changes staged and applied to the
// layer the scope names, a failed write reported, the new-projects mode, the dialog a window shows
// when it cannot make a settings window, the untrusted project's notice, and the View, Appearance,
// System, Date Formats, HTTP Proxy, Notifications and Drovikar pages.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmod, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { activeThreadStored, applySettings, editorWindow, until } from "./editor-fixture.mjs";
import { makeProject } from "./fixtures.mjs";
import {
  answerFolderPicker,
  openSettingsWindow,
  openWindow,
  pageCall,
  serverForFile,
  startBrowser,
  startServer,
} from "./harness.mjs";

// An engine on the search path of the program under test.
const engineFolder = await mkdtemp(join(tmpdir(), "tarnwick-e2e-engine-"));
const engine = join(engineFolder, "drovik");
await writeFile(engine, "#!/bin/sh\nexit 0\n");
await chmod(engine, 0o755);
process.env.PATH = `${engineFolder}:${process.env.PATH}`;

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const WAIT = { timeout: 20_000 };

describe("the settings window", () => {
  let browser;
  let main;
  let settings;
  let tree;
  let work;
  let call;
  let immutable = null;

  before(async () => {
    let threadId;
    ({
      browser,
      page: main,
      work,
      tree,
      threadId,
    } = await editorWindow(server, {
      id: "e2e-settings-window",
      files: { "README.md": "shop\n" },
      timeoutMs: WAIT.timeout,
    }));
    call = pageCall(main);
    // The settings window works on the project's active thread, as the project's state holds it.
    await activeThreadStored(server, "e2e-settings-window", threadId);
    settings = await openSettingsWindow(browser.context, main, server);
    await settings.locator(".tk-set-window-body").waitFor(WAIT);
  });
  after(async () => {
    if (immutable) execFileSync("chattr", ["-i", immutable]);
    await browser?.stop();
    await server.stop?.();
    await rm(engineFolder, { recursive: true, force: true });
    if (work) await rm(work, { recursive: true, force: true });
  });

  const nav = () => settings.getByRole("navigation", { name: "Settings pages" });
  const openPage = async (name) => {
    const search = settings.getByLabel("Search settings");
    if ((await search.inputValue()) !== "") await search.fill("");
    const node = nav().getByRole("button", { name, exact: true });
    if ((await node.count()) === 0) {
      // Its group is closed: open the groups until it shows.
      for (const group of ["Appearance & Behavior", "System Settings", "tarnwick", "Version Control"]) {
        const opener = nav().getByRole("button", { name: `Expand ${group}` });
        if (await opener.count()) await opener.click();
      }
    }
    await nav().getByRole("button", { name, exact: true }).click();
    await settings.locator(".tk-set-breadcrumb", { hasText: name }).waitFor(WAIT);
  };
  const applyButton = () => settings.getByRole("button", { name: "Apply", exact: true });
  const snapshot = () => settings.evaluate(() => window.__ipc.invoke("editor_settings_get", { threadId: null }));
  const globalValue = async (path) => path.split(".").reduce((v, k) => v?.[k], (await snapshot()).global.values);
  const applied = () => applySettings(settings);

  it("the search keeps the pages with every word, marked, and Escape clears it", async () => {
    const search = settings.getByLabel("Search settings");
    await search.fill("tool window");
    await nav().getByRole("button", { name: "Appearance", exact: true }).waitFor(WAIT);
    const shown = await nav().locator(".tk-set-node").allTextContents();
    for (const name of ["Appearance", "Notifications"]) assert.ok(shown.includes(name), JSON.stringify(shown));
    for (const name of ["System Settings", "HTTP Proxy", "View", "Drovikar"])
      assert.ok(!shown.includes(name), JSON.stringify(shown));
    // The shown page is the first that matches, its labels marked.
    await settings.locator(".tk-set-breadcrumb", { hasText: "Appearance" }).waitFor(WAIT);
    const marks = await settings.locator(".tk-set-page .tk-set-mark").allTextContents();
    assert.ok(marks.includes("tool") && marks.includes("window"), JSON.stringify(marks));

    // "The thread tab" and "Size" are on the View page (and the code-style pages' "Tab size").
    await search.fill("tab size");
    await nav().getByRole("button", { name: "View", exact: true }).waitFor(WAIT);
    const found = await nav().locator(".tk-set-node").allTextContents();
    for (const name of ["Appearance", "System Settings", "Notifications", "Drovikar"])
      assert.ok(!found.includes(name), JSON.stringify(found));
    await nav().getByRole("button", { name: "View", exact: true }).click();
    await settings.locator(".tk-set-breadcrumb", { hasText: "View" }).waitFor(WAIT);
    const viewMarks = await settings.locator(".tk-set-page .tk-set-mark").allTextContents();
    assert.ok(viewMarks.includes("tab") && viewMarks.includes("Size"), JSON.stringify(viewMarks));
    // Words no page holds together ("tab size zoom" are all on one page now).
    await search.fill("tab size quasar");
    await settings.getByText("No matches").waitFor(WAIT);
    await search.press("Escape");
    assert.equal(await search.inputValue(), "");
    // Escape in a non-empty search does not close the window.
    await settings.locator(".tk-set-window-body").waitFor(WAIT);
  });

  it("a value staged and set back leaves nothing pending", async () => {
    await openPage("System Settings");
    const sync = settings.getByRole("checkbox", {
      name: "Synchronize external changes when switching to the IDE window",
    });
    assert.equal(await applyButton().isDisabled(), true);
    await sync.uncheck();
    assert.equal(await applyButton().isDisabled(), false);
    await settings.locator(".tk-set-node--dirty", { hasText: "System Settings" }).waitFor(WAIT);
    await sync.check();
    assert.equal(await applyButton().isDisabled(), true);
    assert.equal(await settings.locator(".tk-set-node--dirty").count(), 0);
  });

  it("a project-scope change lands in the project's own file, a global one in the data folder", async () => {
    await openPage("System Settings");
    const scope = settings.getByRole("radiogroup", { name: "Settings scope" });
    await scope.getByRole("radio", { name: "This project" }).click();
    await settings
      .getByText("Saved to .tarnwick/settings.toml in this project; overrides the global value.")
      .waitFor(WAIT);
    await settings
      .getByRole("checkbox", { name: "Save files when switching to a different application or a built-in terminal" })
      .uncheck();
    await applied();
    const projectFile = (await snapshot()).project.path;
    assert.ok(projectFile.startsWith(tree), `${projectFile} is not in ${tree}`);
    assert.match(await readFile(projectFile, "utf8"), /autoSave = false/);

    await scope.getByRole("radio", { name: "Global" }).click();
    await settings.getByRole("checkbox", { name: "Confirm before exiting the IDE" }).uncheck();
    await applied();
    const globalFile = (await snapshot()).global.path;
    assert.ok(globalFile.startsWith(server.quorrel), globalFile);
    assert.match(await readFile(globalFile, "utf8"), /confirmExit = false/);
    assert.doesNotMatch(await readFile(globalFile, "utf8"), /autoSave/);
  });

  it("of two changes whose second cannot be written, the first is written and the second stays", async () => {
    await openPage("System Settings");
    const scope = settings.getByRole("radiogroup", { name: "Settings scope" });
    // The project layer's file cannot be replaced, not even by root.
    immutable = join(tree, ".tarnwick", "settings.toml");
    execFileSync("chattr", ["+i", immutable]);
    await scope.getByRole("radio", { name: "This project" }).click();
    await settings
      .getByRole("checkbox", { name: "Save files when switching to a different application or a built-in terminal" })
      .check();
    await scope.getByRole("radio", { name: "Global" }).click();
    await settings.getByRole("checkbox", { name: "Confirm before exiting the IDE" }).check();
    await applyButton().click();
    await settings
      .getByRole("status")
      .filter({ hasText: /^Could not save: files\.autoSave: / })
      .waitFor(WAIT);
    assert.equal(await globalValue("general.confirmExit"), true);
    // The unwritten change is still pending.
    assert.equal(await applyButton().isDisabled(), false);
    execFileSync("chattr", ["-i", immutable]);
    immutable = null;
    await applied();
    assert.match(await readFile(join(tree, ".tarnwick", "settings.toml"), "utf8"), /autoSave = true/);
    await until(async () => (await settings.getByRole("status").first().textContent()) === "", "the error to clear");
  });

  it("an untrusted project's program keys are listed above the page until the project is trusted", async () => {
    await pageCall(settings)("editor_settings_set", {
      threadId: null,
      scope: "project",
      key: "terminal.shellPath",
      value: "/bin/sh",
    });
    const notice = settings.locator(".tk-set-withheld");
    await notice.waitFor(WAIT);
    assert.match(await notice.textContent(), /terminal\.shellPath/);
    await settings.getByRole("button", { name: "Trust Project…" }).click();
    await notice.waitFor({ state: "detached", ...WAIT });
  });

  it("the View page stores only what differs from the defaults, and the other window follows", async () => {
    await openPage("View");
    const storedView = async () => (await call("ui_state_load"))?.view ?? {};
    const size = settings.getByLabel("The application Size");
    await size.selectOption("14");
    await until(async () => JSON.stringify(await storedView()) === '{"app":{"size":14}}', "the size to be stored");
    await size.selectOption("13");
    await settings.getByLabel("The application Family").selectOption({ label: "Inter" });
    await until(async () => JSON.stringify(await storedView()) === "{}", "the defaults to store nothing");

    const dark = settings.getByRole("button", { name: "Dark", exact: true });
    await dark.click();
    await dark.click();
    await until(async () => (await storedView()).theme === "dark", "the theme to be stored");
    assert.equal(await main.evaluate(() => document.documentElement.dataset.theme), "dark");
    await settings.getByRole("button", { name: "Light", exact: true }).click();
    await until(async () => JSON.stringify(await storedView()) === "{}", "the theme to be removed");
    assert.equal(await main.evaluate(() => document.documentElement.dataset.theme ?? null), null);
    assert.equal(await settings.getByRole("button", { name: "Reset the View" }).isDisabled(), true);
  });

  it("appearance, date formats, proxy and notifications", async () => {
    await call("editor_settings_set", { threadId: null, scope: "global", key: "appearance.zoom", value: 105 });
    await openPage("Appearance");
    const zoom = settings.getByLabel("Zoom");
    await until(async () => (await zoom.inputValue()) === "105", "the stored zoom to show");
    const options = await zoom.locator("option").allTextContents();
    assert.deepEqual(options.slice(options.indexOf("100%"), options.indexOf("100%") + 3), ["100%", "105%", "110%"]);

    await openPage("Date Formats");
    await settings.getByRole("checkbox", { name: "Override system date and time format" }).check();
    await settings.getByLabel("Date format", { exact: true }).fill("d MMM yy");
    const threeDaysAgo = new Date(Date.now() - 3 * 86_400_000);
    const month = threeDaysAgo.toLocaleString("en", { month: "short" });
    const expected = `${threeDaysAgo.getDate()} ${month} ${String(threeDaysAgo.getFullYear() % 100).padStart(2, "0")}`;
    assert.match(await settings.getByLabel("Preview").textContent(), new RegExp(` · ${expected}$`));

    await openPage("HTTP Proxy");
    const port = settings.getByLabel("Port number");
    await settings.getByRole("radio", { name: "Manual proxy configuration" }).check();
    assert.equal(await port.inputValue(), "80");
    await settings.getByRole("radio", { name: "SOCKS" }).check();
    assert.equal(await port.inputValue(), "1080");
    await port.fill("8080");
    await settings.getByRole("radio", { name: "HTTP" }).check();
    await settings.getByRole("radio", { name: "SOCKS" }).check();
    assert.equal(await port.inputValue(), "8080");
    await settings.getByText("Proxy host is empty").waitFor(WAIT);
    await settings.getByLabel("Host name").fill("proxy.example");

    await openPage("Notifications");
    await settings.getByLabel("Version Control popup type").selectOption({ label: "Sticky balloon" });
    await applied();
    assert.deepEqual(await globalValue("notifications.groups"), { vcs: { display: "sticky", log: true } });
    assert.equal(await globalValue("proxy.port"), 8080);
    assert.equal(await globalValue("proxy.kind"), "socks");
    assert.equal(await globalValue("general.dateFormat.pattern"), "d MMM yy");
    await settings.getByLabel("Version Control popup type").selectOption({ label: "Balloon" });
    await applied();
    assert.equal((await globalValue("notifications.groups"))?.vcs, undefined);
  });

  it("the Drovikar page finds the engine, keeps a missing path and stores keep-awake off only", async () => {
    await openPage("Drovikar");
    const path = settings.getByLabel("Drovikar executable");
    await path.fill("");
    await settings.getByText(`Using ${engine}, found on the PATH.`).waitFor(WAIT);
    await settings.getByRole("button", { name: "Use This One" }).click();
    await until(async () => (await call("preferences_load")).drovikarExe === engine, "the found engine to be stored");

    const gone = join(work, "no-such-drovik");
    await path.fill(gone);
    await settings.getByText(/^There is no file at that path right now\./).waitFor(WAIT);
    assert.equal((await call("preferences_load")).drovikarExe, gone);
    assert.equal(await path.inputValue(), gone);

    const awake = settings.getByRole("switch", { name: "Keep the machine awake while there is work" });
    await awake.click();
    await until(async () => (await call("preferences_load")).keepAwakeDuringRuns === false, "keep-awake off");
    await awake.click();
    await until(async () => !("keepAwakeDuringRuns" in (await call("preferences_load"))), "keep-awake removed");
  });

  it("the owner sends its actions when asked and runs the one the settings window asks for", async () => {
    const ids = await settings.evaluate(
      () =>
        new Promise((resolve) => {
          const ipc = window.__ipc;
          const off = ipc.listenHere(
            ipc.WindowMessage.actions,
            (r) => {
              off();
              resolve(r.payload.map((a) => a.id));
            },
            () => ipc.send("main", ipc.WindowMessage.requestActions),
          );
        }),
    );
    for (const id of ["file.exportSettings", "file.importSettings", "file.newProjectsSettings"])
      assert.ok(ids.includes(id), JSON.stringify(ids));
    // Settings at a page, asked of the owner, come back to this window at that page.
    await settings.evaluate(() =>
      window.__ipc.send("main", window.__ipc.WindowMessage.exec, { id: "file.settings", arg: "general.httpProxy" }),
    );
    await settings.locator(".tk-set-breadcrumb", { hasText: "HTTP Proxy" }).waitFor(WAIT);
  });

  it("the Delivery page says why its switch is off limits when the delivery state cannot be read", async () => {
    const failRead = async (route) => {
      if (route.request().postDataJSON()?.cmd === "delivery_state_load")
        await route.fulfill({
          status: 400,
          contentType: "application/json",
          body: JSON.stringify({ error: "disk on fire" }),
        });
      else await route.fallback();
    };
    await openPage("System Settings");
    await settings.route("**/__ipc/invoke", failRead);
    try {
      await openPage("Delivery");
      await settings.getByText("The delivery state could not be read: disk on fire").waitFor(WAIT);
      const toggle = settings.getByRole("switch", { name: "Deliver on its own in the threads that listen" });
      assert.equal(await toggle.isDisabled(), true);
    } finally {
      await settings.unroute("**/__ipc/invoke", failRead);
    }
    // Read again once the state answers: no warning, and the switch is offered.
    await openPage("System Settings");
    await openPage("Delivery");
    const toggle = settings.getByRole("switch", { name: "Deliver on its own in the threads that listen" });
    await until(async () => !(await toggle.isDisabled()), "the switch offered");
    assert.equal(await settings.getByText("The delivery state could not be read", { exact: false }).count(), 0);
  });

  it("File › Forge Settings… opens the Forge page, Settings of the project its Project page", async () => {
    const crumbs = () => settings.locator(".tk-set-breadcrumb");
    await openPage("System Settings");
    await fileMenu(main, "Forge Settings…");
    await until(async () => /› Forge$/.test(await crumbs().innerText()), "the Forge page");
    await settings.getByText("Proposal tools").first().waitFor(WAIT);
    await fileMenu(main, "Settings of Shop…");
    await until(async () => /› Project$/.test(await crumbs().innerText()), "the Project page");
    await settings.getByRole("region", { name: "Settings of Shop" }).waitFor(WAIT);
  });

  it("Settings for New Projects turns the open window into that mode", async () => {
    await openPage("System Settings");
    await settings.getByRole("radiogroup", { name: "Settings scope" }).waitFor(WAIT);
    await main.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^File$/ }).click();
    await main.getByRole("menuitem", { name: "Settings for New Projects…" }).click();
    await settings.getByRole("region", { name: "Settings for New Projects" }).waitFor(WAIT);
    await settings
      .getByText("Saved to the global settings: used by new projects and by projects without their own value.")
      .waitFor(WAIT);
    assert.equal(await settings.getByRole("radiogroup", { name: "Settings scope" }).count(), 0);
  });

  it("with no settings window to be made, the dialog opens inside the window", async () => {
    await main.route("**/__ipc/invoke", async (route) => {
      if (route.request().postDataJSON()?.cmd === "window_open_settings")
        await route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify("no window") });
      else await route.fallback();
    });
    await main.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^View$/ }).click();
    await main.getByRole("menuitem", { name: "Settings…" }).click();
    const dialog = main.getByRole("dialog", { name: "Settings" });
    await dialog.getByRole("navigation", { name: "Settings pages" }).waitFor(WAIT);
    await dialog.getByRole("button", { name: "Cancel", exact: true }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    await main.unroute("**/__ipc/invoke");
  });

  it("on macOS alone the window draws its own title bar, a drag region with the title", async () => {
    assert.equal(await settings.locator(".tk-set-titlebar").count(), 0);
    const mac = await browser.context.newPage();
    try {
      await mac.addInitScript(() => Object.defineProperty(Navigator.prototype, "platform", { get: () => "MacIntel" }));
      await mac.goto(settings.url());
      const bar = mac.locator(".tk-set-titlebar[data-tarnwick-drag-region]");
      await bar.waitFor(WAIT);
      assert.equal(await bar.locator(".tk-set-titlebar-title").textContent(), "Settings");
      // Above the dialog, not in it.
      await mac.locator(".tk-set-window > .tk-set-titlebar + .tk-set-window-body").waitFor(WAIT);
    } finally {
      await mac.close();
    }
  });
});

describe("export and import", () => {
  it("an export from one data folder imported into another gives the same settings", async () => {
    // Both programs start afresh here, so that nothing of the first file's tests is compared.
    const work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-transfer-"));
    const bundle = join(work, "tarnwick-settings.json");
    const first = await startServer();
    const second = await startServer();
    const browser = await startBrowser();
    try {
      const a = await projectWindow(browser, first, join(work, "one"));
      const callA = pageCall(a);
      await callA("editor_settings_set", { threadId: null, scope: "global", key: "editor.tabSize", value: 3 });
      await callA("editor_settings_set", {
        threadId: null,
        scope: "global",
        key: "terminal.shellPath",
        value: "/bin/sh",
      });
      await a.evaluate(() => {
        localStorage.setItem("tarnwick.editor.todo", '{"patterns":["FIXME"]}');
        localStorage.setItem("tarnwick.vcs.logOptions", '{"showHash":true}');
        localStorage.setItem("tarnwick.other", "stays");
      });
      await answerPath(a, "pick_save_path", bundle);
      await fileMenu(a, "Export Settings…");
      await a.getByText("Settings exported").first().waitFor(WAIT);

      const b = await projectWindow(browser, second, join(work, "two"));
      await answerPath(b, "pick_file_path", bundle);
      await fileMenu(b, "Import Settings…");
      // The program key the file sets is shown before anything is applied.
      const question = b.getByRole("alertdialog", { name: "Import settings that choose programs?" });
      await question.getByText("terminal.shellPath").waitFor(WAIT);
      await question.getByRole("button", { name: "Import", exact: true }).click();
      await b.getByText("Settings imported").first().waitFor(WAIT);

      const layer = async (page) =>
        readFile((await pageCall(page)("editor_settings_get", { threadId: null })).global.path, "utf8");
      assert.equal(await layer(b), await layer(a));
      const keys = ["tarnwick.editor.todo", "tarnwick.vcs.logOptions", "tarnwick.other"];
      const stored = (page) => page.evaluate((ks) => ks.map((k) => localStorage.getItem(k)), keys);
      assert.deepEqual(await stored(b), [...(await stored(a)).slice(0, 2), null]);
    } finally {
      await browser.stop();
      await first.stop();
      await second.stop();
      await rm(work, { recursive: true, force: true });
    }
  });
});

// A window of `server` with a project open, so that it has its menus.
async function projectWindow(browser, server, root) {
  await makeProject(root, {
    id: `e2e-transfer-${server.port}`,
    name: "Transfer",
    externals: ["app"],
    files: { "a.txt": "a\n" },
  });
  const { page } = await openWindow(browser.context, server.url);
  await answerFolderPicker(page, () => root);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await page.getByRole("complementary", { name: "Threads" }).waitFor(WAIT);
  return page;
}

// Answers the file dialog `cmd` with `path`: a headless page has no dialog of its own.
async function answerPath(page, cmd, path) {
  await page.route("**/__ipc/invoke", async (route) => {
    if (route.request().postDataJSON()?.cmd === cmd)
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ path }) });
    else await route.fallback();
  });
}

async function fileMenu(page, name) {
  await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^File$/ }).click();
  await page.getByRole("menuitem", { name }).click();
}
