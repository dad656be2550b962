// Run configurations as a person uses them, on a thread whose repository has a package.json and a
// Makefile: the title bar's chooser with the detected ones, the editor adding, overriding and
// restoring configurations and editing templates, a root whose file cannot be read, the reload
// after a build file changes, and the chooser and the type picker by keyboard.
import assert from "node:assert/strict";
import { mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { emitAndSettle, pageCall, serverForFile } from "./harness.mjs";
import { editorWindow, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

const PACKAGE = { name: "shop", scripts: { build: "tsc", lint: "eslint .", dev: "vite", start: "node ." } };
const MAKEFILE = "all:\n\techo all\ntest:\n\techo test\n";
const readText = (p) => readFile(p, "utf8").catch(() => null);

describe("run configurations", () => {
  let browser;
  let page;
  let work;
  let tree;
  let threadId;
  let call;

  const widget = () => page.locator(".run-widget-chooser");
  const chooser = () => page.getByRole("dialog", { name: "Run Configurations" });
  const editor = () => page.getByRole("dialog", { name: "Run/Debug Configurations" });
  const treeRow = (name) =>
    editor()
      .getByRole("tree")
      .getByRole("treeitem", { name: new RegExp(`^${name}`) });

  async function openEditor() {
    await page.getByRole("button", { name: "More Actions" }).click();
    await page.getByRole("menuitem", { name: "Edit Configurations…" }).click();
    await editor().waitFor({ timeout: STEP_MS });
  }
  async function ok() {
    await editor().getByRole("button", { name: "OK", exact: true }).click();
    await editor().waitFor({ state: "detached", timeout: STEP_MS });
  }
  async function addOfType(query) {
    await editor().getByRole("button", { name: "Add New Configuration" }).click();
    const picker = page.getByRole("dialog", { name: "Add New Configuration" });
    await picker.getByRole("searchbox").fill(query);
    await page.keyboard.press("Enter");
    await picker.waitFor({ state: "detached" });
  }

  before(async () => {
    ({ browser, page, work, tree, threadId } = await editorWindow(server, {
      id: "e2e-runconfigs",
      files: { "package.json": JSON.stringify(PACKAGE), Makefile: MAKEFILE },
      timeoutMs: STEP_MS,
      // The page's clock runs as ever until a case stops it: the reloads' timers are all its own.
      onWindow: (opened) => opened.clock.install(),
    }));
    call = pageCall(page);
    await until(async () => (await widget().textContent()) !== "Select Configuration", "the widget", STEP_MS);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("lists the detected scripts and targets under their kind headings and preselects dev", async () => {
    assert.equal(await widget().textContent(), "npm run dev");
    await widget().click();
    await chooser().waitFor();
    const list = chooser().getByRole("listbox", { name: "Configurations" });
    const items = (await list.locator(".run-heading, [role=option] .run-option-label").allTextContents()).map((t) =>
      t.trim(),
    );
    assert.deepEqual(items, [
      "npm",
      "npm run build",
      "npm run dev",
      "npm run lint",
      "npm run start",
      "Make",
      "make all",
      "make test",
      "Edit Configurations…",
    ]);
    assert.equal(await list.locator("[aria-current=true]").textContent(), "npm run dev");
    assert.match(await list.getByRole("option", { name: /make test/ }).textContent(), /Test/);
    await page.keyboard.press("Escape");
    await chooser().waitFor({ state: "detached" });
  });

  it("chooses by keyboard, skipping the headings", async () => {
    await widget().click();
    await chooser().waitFor();
    const active = () => chooser().locator("[role=option][aria-selected=true] .run-option-label").textContent();
    assert.equal(await active(), "npm run dev");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    assert.equal(await active(), "npm run start");
    await page.keyboard.press("ArrowDown");
    assert.equal(await active(), "make all");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await chooser().waitFor({ state: "detached" });
    assert.equal(await widget().textContent(), "make all");
    // The choice is kept for the scope.
    const stored = await page.evaluate(() =>
      Object.keys(localStorage)
        .filter((k) => k.startsWith("tarnwick.run.selected:"))
        .map((k) => localStorage.getItem(k)),
    );
    assert.deepEqual(stored, ["make:all"]);
    await widget().click();
    await chooser().getByRole("searchbox").fill("mkdv");
    assert.deepEqual(await chooser().locator("[role=option] .run-option-label").allTextContents(), [
      "Edit Configurations…",
    ]);
    await chooser().getByRole("searchbox").fill("rundv");
    assert.deepEqual(await chooser().locator("[role=option] .run-option-label").allTextContents(), [
      "npm run dev",
      "Edit Configurations…",
    ]);
    await page.keyboard.press("Enter");
    assert.equal(await widget().textContent(), "npm run dev");
  });

  it("searches the types in the picker", async () => {
    await openEditor();
    await editor().getByRole("button", { name: "Add New Configuration" }).click();
    const picker = page.getByRole("dialog", { name: "Add New Configuration" });
    const shown = () => picker.getByRole("option").allTextContents();
    assert.equal((await shown()).length, 10);
    await picker.getByRole("searchbox").fill("go");
    assert.deepEqual(await shown(), ["Cargo", "Go Build", "Go Test"]);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    assert.equal(await picker.locator("[aria-selected=true]").textContent(), "Go Test");
    await picker.getByRole("searchbox").fill("zzz");
    await picker.getByText("Nothing found").waitFor();
    await picker.getByRole("searchbox").fill("grad");
    assert.deepEqual(await shown(), ["Gradle"]);
    // The search field has an undo of its own: typing at once is one step, Ctrl+Y redoes it.
    const search = picker.getByRole("searchbox");
    await search.fill("");
    await search.pressSequentially("mav");
    await search.press("Control+z");
    assert.equal(await search.inputValue(), "");
    await search.press("Control+y");
    assert.equal(await search.inputValue(), "mav");
    assert.deepEqual(await shown(), ["Maven"]);
    await search.press("Control+Shift+z");
    assert.equal(await search.inputValue(), "mav", "nothing more to redo");
    await picker.getByRole("button", { name: /^Clear/ }).click();
    assert.equal(await search.inputValue(), "");
    await search.press("Control+z");
    assert.equal(await search.inputValue(), "mav", "the clear is a step of its own");
    await page.keyboard.press("Escape");
    await picker.waitFor({ state: "detached" });
    await editor().getByRole("button", { name: "Cancel" }).click();
  });

  it("adds an npm configuration stored as a project file", async () => {
    await openEditor();
    await addOfType("npm");
    const form = editor().locator(".run-form");
    await form.getByLabel("Name", { exact: true }).fill("Web");
    await form.getByLabel("Script", { exact: true }).fill("dev");
    await form.getByLabel("Arguments", { exact: true }).fill("--port 4000");
    const store = form.getByLabel("Store as project file");
    assert.equal(await store.isChecked(), false);
    await store.check();
    assert.equal(await form.locator("[data-command-line]").textContent(), "npm run dev --port 4000");
    // "Modify options" opens a menu over the dialog; an option chosen shows as a chip, and the
    // focus is back on the button.
    const modify = form.getByRole("button", { name: "Modify options", exact: true });
    await modify.click();
    await page.getByRole("menuitemcheckbox", { name: "Allow multiple instances" }).click();
    await form.getByRole("button", { name: "Remove 'Allow multiple instances'" }).waitFor({ timeout: STEP_MS });
    await until(
      () => modify.evaluate((el) => el === document.activeElement),
      "the focus back on Modify options",
      STEP_MS,
    );
    await ok();
    const file = join(tree, ".tarnwick", "run.toml");
    await until(async () => /Web/.test((await readText(file)) ?? ""), "run.toml", STEP_MS);
    const text = await readText(file);
    assert.match(text, /dev/);
    assert.match(text, /4000/);
    // Listed back as a stored one, and selected.
    await until(async () => (await widget().textContent()) === "Web", "the selection", STEP_MS);
    const listed = await call("runconfig_configs", { threadId });
    const web = listed.roots[0].configs.find((c) => c.name === "Web");
    assert.deepEqual([web.command, web.args, web.detected], ["npm", ["run", "dev", "--port", "4000"], false]);
    assert.equal(web.allowParallel, true);
  });

  it("marks an invalid configuration, saves nothing while one is invalid, and removes by the Delete key", async () => {
    const file = join(tree, ".tarnwick", "run.local.toml");
    const before = await readText(file);
    await openEditor();
    await addOfType("prog");
    const form = editor().locator(".run-form");
    await form.getByText("Executable is required").waitFor();
    await editor().getByText("Fix the highlighted fields").waitFor();
    assert.match(await treeRow("Unnamed").textContent(), /Invalid/);
    assert.equal(await editor().getByRole("button", { name: "Run", exact: true }).isDisabled(), true);
    await editor().getByRole("button", { name: "OK", exact: true }).click();
    await editor().getByRole("button", { name: "Apply" }).click();
    assert.equal(await editor().isVisible(), true);
    assert.equal(await readText(file), before);
    await editor().getByRole("tree").focus();
    await page.keyboard.press("Delete");
    await editor().getByText("Fix the highlighted fields").waitFor({ state: "detached" });
    assert.equal(await treeRow("Unnamed").count(), 0);
    await editor().getByRole("button", { name: "Cancel" }).click();
    await editor().waitFor({ state: "detached" });
  });

  it("saves an edited detected configuration as an override and restores it", async () => {
    await openEditor();
    await treeRow("npm run lint").click();
    const form = editor().locator(".run-form");
    await form.getByText("Detected from the project.", { exact: false }).waitFor();
    await form.getByLabel("Name", { exact: true }).fill("Lint all");
    await ok();
    const listed = async () => (await call("runconfig_configs", { threadId })).roots[0].configs;
    await until(async () => (await listed()).some((c) => c.id === "npm:lint" && c.name === "Lint all"), "the override");
    assert.equal((await listed()).filter((c) => c.id === "npm:lint").length, 1);

    await openEditor();
    await treeRow("Lint all").click();
    await editor().getByRole("button", { name: "Remove Override (restore detected)" }).click();
    await ok();
    await until(
      async () => (await listed()).some((c) => c.id === "npm:lint" && c.name === "npm run lint" && c.detected),
      "the detected one back",
    );
  });

  it("gives a new configuration the values of its type's template", async () => {
    await openEditor();
    await editor().getByRole("button", { name: "Edit configuration templates…" }).click();
    await editor().getByRole("option", { name: "npm", exact: true }).click();
    const form = editor().locator(".run-form");
    await form.getByText("New configurations of this type start with these values.").waitFor();
    await form.getByLabel("Script", { exact: true }).fill("serve");
    await form.getByLabel("Package manager").selectOption("pnpm");
    await ok();
    await until(
      async () =>
        (await call("runconfig_configs", { threadId })).roots[0].templates.some((t) => t.params?.script === "serve"),
      "the template saved",
    );
    await openEditor();
    await addOfType("npm");
    const added = editor().locator(".run-form");
    assert.equal(await added.getByLabel("Script", { exact: true }).inputValue(), "serve");
    assert.equal(await added.getByLabel("Package manager").inputValue(), "pnpm");
    assert.equal(await added.locator("[data-command-line]").textContent(), "pnpm run serve");
    await editor().getByRole("button", { name: "Cancel" }).click();
  });

  it("reloads once, 300 ms after an fs_changed naming package.json", async () => {
    const loads = [];
    const waiting = new Set();
    const isLoad = (request) =>
      request.url().includes("/__ipc/invoke") && (request.postData() ?? "").includes('"runconfig_configs"');
    const onRequest = (request) => {
      if (!isLoad(request)) return;
      loads.push(request);
      waiting.add(request);
    };
    const onDone = (request) => waiting.delete(request);
    page.on("request", onRequest);
    page.on("requestfinished", onDone);
    page.on("requestfailed", onDone);
    // The cases before wrote the tree's configurations, and the program's watcher reports such a write
    // when it will: on a busy machine after this case's own reload, which it would double. A file
    // written now is reported after them, so once the page has its event they have all come.
    const marker = join(tree, `settled-${Date.now()}.txt`);
    await page.evaluate(async (marker) => {
      let seen;
      const reported = new Promise((done) => (seen = done));
      const stop = await window.__ipc.listen("fs_changed", ({ payload }) => {
        if (["created", "modified"].some((k) => payload?.[k]?.includes(marker))) seen();
      });
      window.__e2eMarkerReported = reported.then(stop);
    }, marker);
    await writeFile(marker, "");
    await page.evaluate(() => window.__e2eMarkerReported);
    await rm(marker);
    // The page's time stands still: its reload waits for the test to move the clock on. A reload the
    // case before set off may still be on its way: it is answered first.
    // The jump fires a reload still due from the cases before, whose call goes out after the timer: a
    // round trip through the program after it has that call on its way.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000);
    try {
      await emitAndSettle(page, []);
      await until(async () => waiting.size === 0, "the reloads before answered", STEP_MS);
      loads.length = 0;
      const changed = (path) => [
        "fs_changed",
        { threadId, root: tree, created: [], modified: [join(tree, path)], removed: [] },
      ];
      // A burst of events: the page has them all before its time moves on.
      const burst = 5;
      await emitAndSettle(page, [
        changed("src/other.ts"),
        ...Array.from({ length: burst }, () => changed("package.json")),
      ]);
      await page.clock.runFor(299);
      assert.equal(loads.length, 0, "reloaded before 300 ms");
      await page.clock.runFor(1);
      await until(async () => loads.length > 0, "the reload", STEP_MS);
      // Nothing more comes, however long after.
      await page.clock.runFor(60_000);
      await until(async () => waiting.size === 0, "the reload answered", STEP_MS);
      assert.equal(loads.length, 1, `${loads.length} reloads for ${burst} events`);
    } finally {
      page.off("request", onRequest);
      page.off("requestfinished", onDone);
      page.off("requestfailed", onDone);
      await page.clock.resume();
    }
  });

  it("lists a temporary configuration of local storage and saves it from the chooser", async () => {
    const root = (await call("runconfig_configs", { threadId })).roots[0].root;
    const key = `tarnwick.run.temporary:${root}`;
    const temporary = {
      id: "runAnything:echo hi",
      name: "echo hi",
      kind: "shell",
      command: "echo",
      args: ["hi"],
      cwd: null,
      env: {},
      root,
      detected: false,
      local: true,
    };
    await page.evaluate(([key, list]) => localStorage.setItem(key, list), [key, JSON.stringify([temporary])]);
    await page.getByRole("button", { name: "More Actions" }).click();
    await page.getByRole("menuitem", { name: "Reload Configurations" }).click();
    await widget().click();
    const option = chooser().getByRole("option", { name: /echo hi/ });
    await option.waitFor({ timeout: STEP_MS });
    assert.match(await option.textContent(), /Temporary/);
    await option.click();
    await widget().click();
    const save = chooser().getByRole("option", { name: "Save 'echo hi' Configuration" });
    assert.equal(await chooser().getByRole("option").first().textContent(), "Save 'echo hi' Configuration");
    await save.click();
    await until(
      async () => /echo hi/.test((await readText(join(tree, ".tarnwick", "run.local.toml"))) ?? ""),
      "the saved configuration",
      STEP_MS,
    );
    // The temporary list is written back after the file's save answers.
    await until(
      async () => (await page.evaluate((key) => localStorage.getItem(key), key)) === null,
      "the temporary configuration leaving local storage",
      STEP_MS,
    );
    const listed = (await call("runconfig_configs", { threadId })).roots[0].configs;
    assert.equal(listed.find((c) => c.id === "runAnything:echo hi")?.detected, false);
  });

  it("shows an unreadable root's error and none of its configurations, and saves nothing there", async () => {
    await mkdir(join(tree, ".tarnwick"), { recursive: true });
    const broken = join(tree, ".tarnwick", "run.local.toml");
    const shared = join(tree, ".tarnwick", "run.toml");
    const before = await readText(shared);
    await writeFile(broken, '[[configurations]]\nname = "x"\nthis is = = broken\n');
    await page.getByRole("button", { name: "More Actions" }).click();
    await page.getByRole("menuitem", { name: "Reload Configurations" }).click();
    await openEditor();
    const root = editor().getByRole("treeitem").first();
    await until(async () => /Cannot read .* at line 3: /.test(await root.textContent()), "the root's error", STEP_MS);
    assert.equal(await editor().getByRole("treeitem").count(), 1);
    assert.equal(await editor().getByRole("button", { name: "Add New Configuration" }).isDisabled(), true);
    await ok();
    assert.equal(await readText(shared), before);
    assert.equal(await widget().textContent(), "Select Configuration");
    await rm(broken);
    await page.getByRole("button", { name: "More Actions" }).click();
    await page.getByRole("menuitem", { name: "Reload Configurations" }).click();
    await until(
      async () => (await widget().textContent()) !== "Select Configuration",
      "the configurations back",
      STEP_MS,
    );
  });

  it("opens the chooser and the editor's tree with a thousand configurations quickly", async () => {
    const many = Array.from({ length: 1000 }, (_, i) => ({
      id: `user:bench${String(i).padStart(4, "0")}`,
      name: `Bench ${i}`,
      kind: "program",
      command: "/bin/true",
      args: [String(i)],
      cwd: null,
      env: {},
      root: tree,
      detected: false,
      isTest: false,
      allowParallel: false,
      local: true,
    }));
    await call("runconfig_save", { threadId, root: tree, configs: many, removedDetectedIds: [] });
    await page.getByRole("button", { name: "More Actions" }).click();
    await page.getByRole("menuitem", { name: "Reload Configurations" }).click();
    await widget().click();
    await until(
      async () => Number(await chooser().getByRole("listbox").getAttribute("data-entries")) > 1000,
      "the thousand listed",
      STEP_MS,
    );
    await page.keyboard.press("Escape");
    await chooser().waitFor({ state: "detached" });
    // Each time taken in the page, up to the laid-out list: from the click until the chooser is
    // drawn, per typed character, and from the menu item until the editor's tree is drawn.
    const listed = (selector) => Number(document.querySelector(selector)?.dataset.entries ?? 0);
    const measured = await page.evaluate(async (listedText) => {
      const listed = eval(listedText);
      const t0 = performance.now();
      document.querySelector(".run-widget-chooser").click();
      while (listed(".run-chooser [role=listbox]") < 1000) {
        if (performance.now() - t0 > 20_000) throw new Error("the chooser was not drawn");
        await new Promise((r) => setTimeout(r, 0));
      }
      void document.body.offsetHeight;
      const chooser = performance.now() - t0;
      const entries = listed(".run-chooser [role=listbox]");
      const input = document.querySelector(".run-chooser input");
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
      let worst = 0;
      let typed = "";
      for (const c of "bench 99") {
        typed += c;
        const t = performance.now();
        setValue.call(input, typed);
        input.dispatchEvent(new Event("input", { bubbles: true }));
        void document.body.offsetHeight;
        worst = Math.max(worst, performance.now() - t);
      }
      return { entries, chooser, worst, filtered: listed(".run-chooser [role=listbox]") };
    }, listed.toString());
    await page.keyboard.press("Escape");
    await chooser().waitFor({ state: "detached" });
    await page.getByRole("button", { name: "More Actions" }).click();
    await page.evaluate(() =>
      document.addEventListener("click", () => (window.__clickedAt = performance.now()), { capture: true, once: true }),
    );
    await page.getByRole("menuitem", { name: "Edit Configurations…" }).click();
    const treeMs = await page.evaluate(async () => {
      const t0 = window.__clickedAt;
      const listed = () => Number(document.querySelector(".run-tree")?.dataset.entries ?? 0);
      while (listed() < 1000) {
        if (performance.now() - t0 > 20_000) throw new Error(`the tree was not drawn: ${listed()} entries`);
        await new Promise((r) => setTimeout(r, 0));
      }
      void document.body.offsetHeight;
      return performance.now() - t0;
    });
    console.log(
      `1000 configurations: chooser ${measured.chooser.toFixed(1)} ms (${measured.entries} entries), ` +
        `worst keystroke ${measured.worst.toFixed(1)} ms (${measured.filtered} left), editor tree ${treeMs.toFixed(1)} ms`,
    );
    assert.ok(measured.entries > 1000);
    // "bench 99" keeps Bench 99 and the Bench 99x, 9x9 and x99 names, and the edit entry.
    assert.ok(measured.filtered < 100, `${measured.filtered} left after the search`);
    await editor().getByRole("button", { name: "Cancel" }).click();
  });
});
