// Vim emulation as a person uses it: turned on from the View menu, the vimrc in the home folder with
// its leader, action mappings and sourced files, the contested Ctrl+D given to Vim or to the keymap
// on the settings page, and :wq saving before the tab closes.
import assert from "node:assert/strict";
import { mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { attachIpc, openSettingsWindow, serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;
const SECRET = "secret-host-of-the-user";

describe("Vim emulation in the editor", () => {
  let browser;
  let page;
  let work;
  let tree;
  let settings;
  const reads = [];

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for .*/${name.replace(/\./g, "\\.")}$`) });
  const lineCount = (name) => editorOf(name).locator(".cm-line").count();
  const widget = () => page.locator("[data-vim-state]");
  const caretText = () => page.locator(".frame-status-item", { hasText: /^Ln \d+, Col \d+$/ }).textContent();

  async function open(name) {
    await goToFile(page, name, { exact: true, timeoutMs: STEP_MS });
    await editorOf(name).waitFor({ timeout: STEP_MS });
    await editorOf(name).click();
  }

  // Escape closes an open pop-up (completion) first; the next one leaves insert mode.
  async function normalMode() {
    await until(
      async () => {
        await page.keyboard.press("Escape");
        return (await widget().getAttribute("data-vim-mode")) === "normal";
      },
      "normal mode",
      STEP_MS,
    );
  }

  before(async () => {
    const home = server.home;
    await mkdir(join(home, ".ssh"), { recursive: true });
    await mkdir(join(home, "vim"), { recursive: true });
    await writeFile(join(home, ".ssh", "config"), `Host ${SECRET}\n`);
    await writeFile(
      join(home, ".ideavimrc"),
      [
        '" leader first, then what uses it',
        'let mapleader=" "',
        "nnoremap <leader>f <Action>(GotoFile)",
        "nnoremap <leader>x <Action>(NoSuchAction)",
        "source ~/.ssh/config",
        "source vim/more.vim",
      ].join("\n"),
    );
    // Back to the first file: the chain stops there.
    await writeFile(join(home, "vim", "more.vim"), "source ~/.ideavimrc\nset hlsearch\n");
    ({ browser, page, work, tree } = await editorWindow(server, {
      id: "e2e-editor-vim",
      files: {
        "long.txt": Array.from({ length: 400 }, (_, i) => `line ${i + 1}`).join("\n") + "\n",
        "quit.txt": "first\n",
        "hang.txt": "first\n",
        "fail.txt": "first\n",
      },
      timeoutMs: STEP_MS,
    }));
    page.on("request", (r) => {
      if (!r.url().includes("/__ipc/invoke")) return;
      const body = r.postDataJSON();
      if (body?.cmd === "editor_home_read") reads.push(body.args.path);
    });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("turned on from the View menu, Space f runs Go to File as the vimrc maps it", async () => {
    await open("long.txt");
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^View$/ }).click();
    await page.getByRole("menuitemcheckbox", { name: "Vim Emulation" }).click();
    await until(async () => (await widget().getAttribute("data-vim-state")) === "on", "Vim on", STEP_MS);
    await until(async () => reads.includes("~/vim/more.vim"), "the sourced file read", STEP_MS);
    await editorOf("long.txt").click();
    await normalMode();
    assert.equal(await widget().textContent(), "-- NORMAL --");
    await page.keyboard.press("Space");
    await page.keyboard.press("f");
    const dialog = page.getByRole("dialog", { name: "Go to File" });
    await dialog.waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    // The loop back to the first file read it once; the refused file's text was never asked for.
    assert.deepEqual(reads.filter((p) => p === "~/.ideavimrc").length, 1, JSON.stringify(reads));
    assert.deepEqual(
      reads.filter((p) => p === "~/vim/more.vim"),
      ["~/vim/more.vim"],
    );
  });

  it("the settings page lists the lines it could not use, never a refused file's text", async () => {
    settings = await openSettingsWindow(browser.context, page, server);
    await settings.getByLabel("Search settings").fill("Enable Vim emulation");
    await settings
      .getByRole("navigation", { name: "Settings pages" })
      .getByRole("button", { name: "Vim", exact: true })
      .click();
    const ignored = settings.getByRole("region", { name: "Ignored lines" });
    await ignored.waitFor({ timeout: STEP_MS });
    const items = await ignored.getByRole("listitem").allTextContents();
    assert.ok(
      items.includes(
        "~/.ideavimrc:4: nnoremap <leader>x <Action>(NoSuchAction) — No action is declared with that name",
      ),
      JSON.stringify(items),
    );
    assert.ok(
      items.some((i) => i.startsWith("~/.ideavimrc:5: source ~/.ssh/config — ") && i.includes("credentials")),
      JSON.stringify(items),
    );
    assert.ok(!(await settings.locator("body").textContent()).includes(SECRET));
    assert.ok(!(await page.locator("body").textContent()).includes(SECRET));
    await settings.getByRole("cell", { name: "<Space>f", exact: true }).waitFor({ timeout: STEP_MS });
    await settings.getByText("~/.ideavimrc · 1 mappings").waitFor({ timeout: STEP_MS });
  });

  it("Reload on the settings page reads the changed vimrc in the editors' window too", async () => {
    const rc = join(server.home, ".ideavimrc");
    await writeFile(
      rc,
      `${await readFile(rc, "utf8")}\nnnoremap <leader>l <Action>(GotoLine)\ninoremap <C-l> <Action>(GotoLine)\n`,
    );
    await settings.getByRole("button", { name: "Reload", exact: true }).click();
    await settings.getByText("~/.ideavimrc · 3 mappings").waitFor({ timeout: STEP_MS });
    await page.bringToFront();
    const message = page.locator("[data-status-message]");
    await until(
      async () => (await message.textContent())?.includes("Vim: the vimrc was read again"),
      "the message",
      STEP_MS,
    );
    await editorOf("long.txt").click();
    await normalMode();
    await page.keyboard.press("Space");
    await page.keyboard.press("l");
    const dialog = page.getByRole("dialog", { name: "Go to Line" });
    await dialog.waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    // From insert mode the action runs and nothing is typed.
    await editorOf("long.txt").click();
    const before = await editorOf("long.txt").textContent();
    await page.keyboard.press("i");
    await until(async () => (await widget().getAttribute("data-vim-mode")) === "insert", "insert mode", STEP_MS);
    await page.keyboard.press("Control+l");
    await dialog.waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    assert.equal(await editorOf("long.txt").textContent(), before);
  });

  it("Ctrl+D scrolls half a page for Vim, runs the keymap's action for IDE, and the choice stays", async () => {
    await page.bringToFront();
    await editorOf("long.txt").click();
    await normalMode();
    await page.keyboard.press("g");
    await page.keyboard.press("g");
    await until(async () => (await caretText())?.startsWith("Ln 1,"), "the caret on line 1", STEP_MS);
    const lines = await lineCount("long.txt");
    await page.keyboard.press("Control+d");
    await until(
      async () => Number(/^Ln (\d+)/.exec((await caretText()) ?? "")?.[1]) > 5,
      "half a page down",
      STEP_MS,
      caretText,
    );
    assert.equal(await lineCount("long.txt"), lines);

    // IDE: the keymap's Ctrl+D (Duplicate Line) runs instead.
    await settings.bringToFront();
    await settings.getByLabel("Handler of Ctrl+D").selectOption("ide");
    await page.bringToFront();
    const check = async () => {
      await editorOf("long.txt").click();
      await normalMode();
      const before = await editorOf("long.txt").locator(".cm-line").allTextContents();
      await page.keyboard.press("Control+d");
      await until(
        async () =>
          (await editorOf("long.txt").locator(".cm-line").allTextContents()).length !== before.length ||
          (await editorOf("long.txt").textContent()) !== before.join(""),
        "the line duplicated",
        STEP_MS,
      );
    };
    await check();
    await page.reload();
    await attachIpc(page);
    await editorOf("long.txt").waitFor({ timeout: STEP_MS });
    await until(async () => (await widget().getAttribute("data-vim-state")) === "on", "Vim still on", STEP_MS);
    await check();
    await settings.reload();
    await settings.getByLabel("Search settings").fill("Enable Vim emulation");
    await settings
      .getByRole("navigation", { name: "Settings pages" })
      .getByRole("button", { name: "Vim", exact: true })
      .click();
    assert.equal(await settings.getByLabel("Handler of Ctrl+D").inputValue(), "ide");
  });

  it(":wq closes the tab after the save, or after 2 s when the save hangs", async () => {
    const tabOf = (name) =>
      page
        .getByRole("region", { name: "Editor", exact: true })
        .getByRole("tab", { name: new RegExp(`^${name.replace(/\./g, "\\.")}`) });
    const edit = async (name) => {
      await open(name);
      await normalMode();
      await page.keyboard.press("g");
      await page.keyboard.press("g");
      await page.keyboard.press("O");
      await page.keyboard.type(`typed in ${name}`);
      await normalMode();
    };
    await edit("quit.txt");
    await page.keyboard.type(":wq");
    await page.keyboard.press("Enter");
    await tabOf("quit.txt").waitFor({ state: "detached", timeout: STEP_MS });
    assert.equal(await readFile(join(tree, "quit.txt"), "utf8"), "typed in quit.txt\nfirst\n");

    // A back end whose doc_save hangs: the tab goes after the wait, and the save still lands.
    let release;
    const held = new Promise((r) => (release = r));
    await page.route("**/__ipc/invoke", async (route) => {
      if (route.request().postDataJSON()?.cmd === "doc_save") await held;
      await route.fallback();
    });
    await edit("hang.txt");
    await page.keyboard.type(":wq");
    const sent = Date.now();
    await page.keyboard.press("Enter");
    await tabOf("hang.txt").waitFor({ state: "detached", timeout: STEP_MS });
    assert.ok(Date.now() - sent >= 1900, `closed after ${Date.now() - sent} ms`);
    release();
    await until(
      async () => (await readFile(join(tree, "hang.txt"), "utf8")) === "typed in hang.txt\nfirst\n",
      "the held save written",
      STEP_MS,
    );
    await page.unroute("**/__ipc/invoke");

    // A held save that then fails: the tab has gone, but the edits stay with the document and the
    // next opening of the file shows them.
    let refuse;
    const refused = new Promise((r) => (refuse = r));
    let answered = false;
    await page.route("**/__ipc/invoke", async (route) => {
      if (route.request().postDataJSON()?.cmd !== "doc_save") return route.fallback();
      await refused;
      const error = { kind: "io", message: "disk full" };
      await route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ error }) });
      answered = true;
    });
    await edit("fail.txt");
    await page.keyboard.type(":wq");
    await page.keyboard.press("Enter");
    await tabOf("fail.txt").waitFor({ state: "detached", timeout: STEP_MS });
    refuse();
    await until(async () => answered, "the refused save", STEP_MS);
    await page.unroute("**/__ipc/invoke");
    await open("fail.txt");
    await page.locator(".cm-content", { hasText: "typed in fail.txt" }).first().waitFor({ timeout: STEP_MS });
    assert.equal(await readFile(join(tree, "fail.txt"), "utf8"), "first\n");
  });
});
