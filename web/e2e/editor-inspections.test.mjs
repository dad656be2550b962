// Problems as a person meets them beyond a server's own: a misspelt word is a "Typo" problem that
// Alt+Enter offers to change or save without any language server, Ctrl+F1 describes the problem at
// the caret in a tooltip, and an inspection profile duplicated and renamed on the Inspections page
// (in the settings window, which lists the server's inspection from its owner) is what Inspect Code
// then applies, against the tests' own language server in gopls's place.
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe } from "node:test";
import { expandSettingsNode, openSettingsWindow, pageCall, serverForFile } from "./harness.mjs";
import { activeThreadStored, applySettings, editorWindow, goToFile, until, STANDIN_LSP } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 150_000 });
const STEP_MS = 60_000;
// The spell check's wait after the last change (editor/spelling/typos.ts).
const CHECK_DELAY_MS = 400;

const NOTES_MD = "A mispeled word.\n\nSecond line wrongg here.\n";
const MAIN_GO = "package main\n\nfunc main() {\n\tcount := 1\n\t_ = count\n\tmesageCount := 2\n\t_ = mesageCount\n}\n";
const range = (line, from, to) => ({ start: { line, character: from }, end: { line, character: to } });

describe("typos, the error description and inspection profiles", () => {
  let browser;
  let page;
  let threadId;
  let tree;
  const asked = [];
  const script = join(server.home, "standin-gopls.json");

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for (.*/)?${name.replace(/\./g, "\\.")}$`) });
  const textOf = async (name) => (await editorOf(name).locator(".cm-line").allTextContents()).join("\n");
  const menu = () => page.getByRole("menu").first();

  async function open(name) {
    await goToFile(page, name, { timeoutMs: STEP_MS });
    await editorOf(name).waitFor({ timeout: STEP_MS });
  }

  // The caret inside the underlined word, then Alt+Enter.
  async function actionsOn(name, word) {
    await editorOf(name).locator(".cm-tk-typo").filter({ hasText: word }).first().click();
    await page.keyboard.press("Alt+Enter");
    await menu().getByRole("menuitem").first().waitFor({ timeout: STEP_MS });
  }

  before(async () => {
    ({ browser, page, threadId, tree } = await editorWindow(server, {
      id: "e2e-editor-inspections",
      files: { "notes.md": NOTES_MD, "main.go": MAIN_GO },
      timeoutMs: STEP_MS,
      onWindow: async (p) => {
        await pageCall(p)("editor_settings_set", {
          scope: "global",
          key: "languageServers",
          value: { gopls: { command: "python3", args: [STANDIN_LSP, "--script", script] } },
        });
      },
    }));
    await writeFile(
      script,
      JSON.stringify({
        capabilities: { textDocumentSync: 1, renameProvider: true },
        on: {
          "textDocument/didOpen": [
            {
              method: "textDocument/publishDiagnostics",
              params: {
                uri: "$uri",
                diagnostics: [
                  { range: range(3, 1, 6), severity: 2, code: "SA4006", message: "count is never used", source: "x" },
                ],
              },
            },
          ],
        },
        answers: {
          "textDocument/rename": {
            changes: {
              [pathToFileURL(join(tree, "main.go")).href]: [
                { range: range(5, 1, 12), newText: "messageCount" },
                { range: range(6, 5, 16), newText: "messageCount" },
              ],
            },
          },
        },
      }),
    );
    page.on("request", (r) => {
      if (!r.url().includes("/__ipc/invoke")) return;
      try {
        const body = JSON.parse(r.postData() ?? "{}");
        if (body.cmd === "inspect_code") asked.push(body);
      } catch {
        // Not a command.
      }
    });
    await activeThreadStored(server, "e2e-editor-inspections", threadId);
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("lists a misspelt word as a Typo problem and changes it from Alt+Enter without a server", async () => {
    await open("notes.md");
    const editor = editorOf("notes.md");
    await editor.locator(".cm-tk-typo").filter({ hasText: "mispeled" }).waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Alt+6");
    const problems = page.getByRole("region", { name: "Problems" });
    await problems.getByRole("treeitem").filter({ hasText: "Typo: in word 'wrongg'" }).waitFor({ timeout: STEP_MS });

    await actionsOn("notes.md", "mispeled");
    const offered = await menu().getByRole("menuitem").allTextContents();
    for (const name of [
      "Change to…",
      "Save 'mispeled' to the project dictionary",
      "Save 'mispeled' to the application dictionary",
    ])
      assert.ok(offered.includes(name), `${name} offered: ${offered}`);
    assert.ok(!offered.some((o) => /no language server/i.test(o)), `no refusal: ${offered}`);
    await menu().getByRole("menuitem", { name: "Change to…" }).click();
    await menu().getByRole("menuitem", { name: "Change 'mispeled' to" }).waitFor({ timeout: STEP_MS });
    await menu().getByRole("menuitem", { name: "misspelled", exact: true }).click();
    await until(async () => (await textOf("notes.md")).startsWith("A misspelled word."), "the word replaced", STEP_MS);
    await problems
      .getByRole("treeitem")
      .filter({ hasText: "mispeled" })
      .waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("describes the problem at the caret in a tooltip with Ctrl+F1, or says there is none", async () => {
    await open("notes.md");
    const editor = editorOf("notes.md");
    await editor.locator(".cm-tk-typo").filter({ hasText: "wrongg" }).click();
    await page.keyboard.press("Control+F1");
    const tooltip = page.locator(".cm-tk-error-description");
    await tooltip.waitFor({ timeout: STEP_MS });
    assert.match((await tooltip.textContent()) ?? "", /Typo: in word 'wrongg'.*builtin:spelling/);
    await page.keyboard.press("Escape");
    await tooltip.waitFor({ state: "detached", timeout: STEP_MS });
    // The pointer left over the typo may have brought up its hover over the first line.
    await page.mouse.move(0, 0);
    await page.locator(".cm-tooltip-hover").waitFor({ state: "detached", timeout: STEP_MS });
    await editor.locator(".cm-line").first().click();
    await page.keyboard.press("Home");
    await page.keyboard.press("Control+F1");
    await page.locator("[data-status-message]").filter({ hasText: "No problems at the caret" }).waitFor({
      timeout: STEP_MS,
    });
    assert.equal(await tooltip.count(), 0);
  });

  it("saves a word to the project dictionary from Alt+Enter", async () => {
    await open("notes.md");
    await actionsOn("notes.md", "wrongg");
    await menu().getByRole("menuitem", { name: "Save 'wrongg' to the project dictionary" }).click();
    await editorOf("notes.md").locator(".cm-tk-typo").waitFor({ state: "detached", timeout: STEP_MS });
    const words = async () =>
      (await pageCall(page)("editor_settings_get", { threadId })).project.values?.spelling?.projectWords;
    await until(async () => JSON.stringify(await words()) === '["wrongg"]', "the word stored", STEP_MS, words);
  });

  it("underlines a word typed while the edit is still on its way to the program", async () => {
    await open("notes.md");
    const editor = editorOf("notes.md");
    // The page's edits are held on their way, past the moment the check after typing is due: a check
    // of the program's copy then would read the text without the typed word, and find the words after
    // it off their places.
    const held = [];
    let checks = 0;
    const hold = async (route) => {
      const cmd = route.request().postDataJSON()?.cmd;
      if (cmd === "spell_check") checks++;
      if (cmd === "doc_edit") held.push(route);
      else await route.fallback();
    };
    await page.route("**/__ipc/invoke", hold);
    try {
      await editor.locator(".cm-line").first().click();
      await page.keyboard.press("Control+Home");
      await page.keyboard.type("qwzxv ");
      await until(async () => held.length > 0, "the page's edit on its way", STEP_MS);
      const due = Date.now() + 4 * CHECK_DELAY_MS;
      await until(async () => checks > 0 || Date.now() > due, "the check after typing due", STEP_MS);
    } finally {
      await page.unroute("**/__ipc/invoke", hold);
      for (const route of held.splice(0)) await route.fallback();
    }
    await editor.locator(".cm-tk-typo").filter({ hasText: "qwzxv" }).waitFor({ timeout: STEP_MS });
    assert.equal(await editor.locator(".cm-tk-typo").count(), 1, "only the typed word underlined");
  });

  it("duplicates and renames a profile, turns the server's inspection off there, and Inspect Code applies it", async () => {
    await open("main.go");
    const editor = editorOf("main.go");
    await editor.locator(".cm-tk-diag-warning").filter({ hasText: "count" }).waitFor({ timeout: STEP_MS });

    const settings = await openSettingsWindow(browser.context, page, server);
    const nav = settings.getByRole("navigation", { name: "Settings pages" });
    await expandSettingsNode(nav, "Editor");
    await nav.locator('[data-page-id="editor.inspections"]').click();
    const pane = settings.locator('.tk-set-page[data-page="editor.inspections"]');
    const selector = pane.getByRole("combobox", { name: "Inspection profile" });

    await pane.getByRole("button", { name: "Duplicate…" }).click();
    const copy = pane.getByRole("group", { name: "Copy Profile" });
    const name = copy.getByRole("textbox", { name: "Name" });
    assert.equal(await name.inputValue(), "Default copy");
    await name.fill("Default");
    await copy.getByText("A profile named 'Default' already exists").waitFor({ timeout: STEP_MS });
    assert.equal(await copy.getByRole("button", { name: "OK" }).isDisabled(), true);
    await name.fill("Default copy");
    await copy.getByRole("button", { name: "OK" }).click();
    await until(async () => (await selector.inputValue()) === "ide:default-copy", "the copy chosen", STEP_MS);

    await pane.getByRole("button", { name: "Rename…" }).click();
    const rename = pane.getByRole("group", { name: "Rename Profile" });
    await rename.getByRole("textbox", { name: "Name" }).fill("Strict");
    await rename.getByRole("button", { name: "OK" }).click();
    await until(
      async () => (await selector.locator("option:checked").textContent()) === "Strict",
      "the profile renamed",
      STEP_MS,
    );

    // The settings window has no problems of its own: the owner tells it of the server's inspection.
    const other = pane.getByRole("group", { name: "Other" });
    const gopls = other.getByRole("checkbox", { name: "gopls", exact: true });
    await gopls.waitFor({ timeout: STEP_MS });
    await other.getByRole("treeitem", { name: "gopls", exact: true }).click();
    const detail = pane.getByRole("region", { name: "Inspection settings" });
    await detail.getByLabel("Add a code to gopls").fill("SA4006");
    await detail.getByRole("button", { name: "Add Code" }).click();
    await detail.getByRole("checkbox", { name: "SA4006" }).uncheck();
    await applySettings(settings);
    await editor.locator(".cm-tk-diag-warning").waitFor({ state: "detached", timeout: STEP_MS });
    const stored = await pageCall(page)("editor_settings_get", { threadId: null });
    const strict = stored.settings.inspections.ideProfiles["default-copy"];
    assert.equal(strict.name, "Strict");
    assert.equal(strict.overrides["lsp:gopls:SA4006"].enabled, false);
    assert.equal(stored.settings.inspections.profile, "ide:default-copy");
    await settings.close();

    // Inspect Code with the Strict profile drops the inspection the profile turns off; with Default
    // the same file reports it.
    const problems = page.getByRole("region", { name: "Problems" });
    const inspect = async (profile) => {
      await problems.getByRole("button", { name: "Inspect Code…" }).click();
      const dialog = page.getByRole("dialog", { name: "Inspect Code" });
      await dialog.getByLabel("Inspection profile").selectOption({ label: profile });
      await dialog.getByLabel("File main.go").check();
      await dialog.getByRole("button", { name: "Inspect" }).click();
      await until(
        async () => /Inspected 1 file\b/.test((await problems.getByRole("status").textContent()) ?? ""),
        `inspected with ${profile}`,
        STEP_MS,
      );
    };
    await page.keyboard.press("Alt+6");
    await problems.waitFor({ timeout: STEP_MS });
    const dialogProfiles = async () => {
      await problems.getByRole("button", { name: "Inspect Code…" }).click();
      const dialog = page.getByRole("dialog", { name: "Inspect Code" });
      const options = await dialog.getByLabel("Inspection profile").locator("option").allTextContents();
      const chosen = await dialog.getByLabel("Inspection profile").locator("option:checked").textContent();
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      return { options, chosen };
    };
    assert.deepEqual(await dialogProfiles(), { options: ["Default", "Project Default", "Strict"], chosen: "Strict" });
    await inspect("Strict");
    const row = problems.getByRole("treeitem").filter({ hasText: "count is never used" });
    assert.equal(await row.count(), 0);
    await inspect("Default");
    await row.first().waitFor({ timeout: STEP_MS });
    assert.equal(asked.length, 2);
  });

  it("changes a misspelt part of an identifier in code by renaming the identifier", async () => {
    await open("main.go");
    const editor = editorOf("main.go");
    await until(
      async () => /gopls: Ready/.test((await page.locator(".lsp-status").textContent()) ?? ""),
      "the stand-in ready",
      STEP_MS,
    );
    await editor.locator(".cm-tk-typo").filter({ hasText: "mesage" }).first().waitFor({ timeout: STEP_MS });
    await actionsOn("main.go", "mesage");
    await menu().getByRole("menuitem", { name: "Change to…" }).click();
    await menu().getByRole("menuitem", { name: "Change 'mesage' to" }).waitFor({ timeout: STEP_MS });
    await menu().getByRole("menuitem", { name: "message", exact: true }).click();
    await until(
      async () => /messageCount := 2\n\t?_ = messageCount/.test(await textOf("main.go")),
      "the identifier renamed everywhere",
      STEP_MS,
      async () => textOf("main.go"),
    );
  });
});
