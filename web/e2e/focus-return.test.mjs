// Where the next key goes after a dialog, pop-up, chooser or jump closes: every one the default
// keymap opens from a code editor, closed each way it closes (Escape, Enter, a click), then a
// letter typed: it must land in the editor at the caret the editor had, or where the action put it.
// The dialogs opened from the page rather than a key (Open a Folder, Add Keyboard Shortcut) keep the
// first keys typed into them.
import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { after, before, describe } from "node:test";
import { attachIpc, openSettingsWindow, serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 600_000 });
const STEP_MS = 30_000;

const MAIN_RS = "struct Point { x: i32 }\nimpl Point {\n    fn distance_to(&self) -> i32 { 0 }\n}\n";
const GUIDE_MD = "# Guide\n\nSome wrods";

// The letter typed once the surface has closed: not in either file.
const LETTER = "Q";

// Each close: how it closes, and where the letter must land: `line` is the caret line's text with
// the letter in it, in `file`'s editor; `stays`: the caret is where it was, at the end of line 1;
// `opens`: the file is opened, and the letter typed once its editor is shown.
const stays = { file: "main.rs", stays: true };
const dialogClose = (name) => ({
  how: "click",
  label: "the close button",
  run: (s) => s.getByRole("button", { name, exact: true }).click(),
});
const pickByEnter = (field, query, option) => ({
  how: "Enter",
  run: async (s) => {
    await s.getByLabel(field, { exact: true }).fill(query);
    await s.getByRole("option").first().filter({ hasText: option }).waitFor({ timeout: STEP_MS });
    await s.getByLabel(field, { exact: true }).press("Enter");
  },
});
const pickByClick = (field, query, option) => ({
  how: "click",
  label: "a click on a row",
  run: async (s) => {
    await s.getByLabel(field, { exact: true }).fill(query);
    const row = s.getByRole("option").first().filter({ hasText: option });
    await row.waitFor({ timeout: STEP_MS });
    await row.click();
  },
});
const escape = { how: "Escape", run: (_s, page) => page.keyboard.press("Escape") };
// A click on the status bar's left end, outside the pop-up, where nothing takes the focus.
const clickOutside = {
  how: "click",
  label: "a click outside",
  run: async (s, page) => {
    const bar = await page.locator(".frame-statusbar").boundingBox();
    const at = { x: bar.x + 2, y: bar.y + bar.height / 2 };
    const box = await s.boundingBox();
    assert.ok(at.x < box.x || at.y > box.y + box.height, "the click lands outside the pop-up");
    await page.mouse.click(at.x, at.y);
  },
};

const dialog = (name) => (page) => page.getByRole("dialog", { name, exact: true });
const menu = () => (page) => page.getByRole("menu").first();

// The keymap's actions that open something from an editor, by their default chords.
const TABLE = [
  {
    action: "GotoLine",
    chord: "Control+G",
    surface: dialog("Go to Line"),
    closes: [
      [escape, stays],
      [dialogClose("close"), stays],
      [
        {
          how: "Enter",
          run: async (s) => {
            await s.getByRole("textbox").fill("3");
            await s.getByRole("textbox").press("Enter");
          },
        },
        { file: "main.rs", line: `${LETTER}    fn distance_to(&self) -> i32 { 0 }` },
      ],
    ],
  },
  {
    action: "GotoFile",
    chord: "Control+Shift+N",
    surface: dialog("Go to File"),
    closes: [
      [escape, stays],
      [dialogClose("close"), stays],
      [pickByEnter("File name or path", "guide", "guide.md"), { file: "guide.md", opens: true }],
      [pickByClick("File name or path", "main", "main.rs"), { file: "main.rs", opens: true }],
    ],
  },
  {
    action: "RecentFiles",
    chord: "Control+E",
    surface: dialog("Recent Files"),
    closes: [
      [escape, stays],
      [dialogClose("close"), stays],
      [pickByEnter("Filter recent files", "guide", "guide.md"), { file: "guide.md", opens: true }],
    ],
  },
  {
    action: "GotoSymbol",
    chord: "Control+Alt+Shift+N",
    surface: dialog("Go to Symbol"),
    closes: [
      [escape, stays],
      [dialogClose("close"), stays],
      [pickByEnter("Symbol", "dista", "distance_to"), { file: "main.rs", contains: "distance_to" }],
    ],
  },
  {
    action: "FileStructurePopup",
    chord: "Control+F12",
    surface: dialog("Structure of main.rs"),
    closes: [
      [escape, stays],
      [dialogClose("close"), stays],
      [pickByEnter("Filter", "distance", "distance_to"), { file: "main.rs", contains: "distance_to" }],
    ],
  },
  {
    action: "GotoTest",
    chord: "Control+Shift+T",
    surface: (page) => page.getByRole("dialog", { name: /^Choose Test for main\.rs/ }),
    closes: [
      [escape, stays],
      [dialogClose("close"), stays],
    ],
  },
  {
    action: "ShowReformatFileDialog",
    chord: "Control+Alt+Shift+L",
    surface: dialog("Reformat File"),
    closes: [
      [escape, stays],
      [dialogClose("Cancel"), stays],
    ],
  },
  {
    action: "vcs.newBranch",
    chord: "Control+Alt+N",
    surface: dialog("Create New Branch"),
    closes: [
      [escape, stays],
      [dialogClose("Cancel"), stays],
    ],
  },
  { action: "vcs.branches", chord: "Control+Shift+`", surface: dialog("Git Branches"), closes: [[escape, stays]] },
  {
    action: "run.chooseConfig",
    chord: "Alt+Shift+F10",
    surface: dialog("Run Configurations"),
    closes: [
      [escape, stays],
      [clickOutside, stays],
    ],
  },
  {
    action: "Refactorings.QuickListPopupAction",
    chord: "Control+Alt+Shift+T",
    surface: menu(),
    closes: [
      [escape, stays],
      [clickOutside, stays],
    ],
  },
  {
    action: "InsertLiveTemplate",
    chord: "Control+J",
    surface: menu(),
    closes: [
      [escape, stays],
      [clickOutside, stays],
    ],
  },
  {
    action: "SurroundWith",
    chord: "Control+Alt+T",
    surface: menu(),
    closes: [
      [escape, stays],
      [clickOutside, stays],
    ],
  },
  {
    action: "vcs.operations",
    chord: "Alt+`",
    surface: menu(),
    closes: [
      [escape, stays],
      [clickOutside, stays],
    ],
  },
  // Run Anything opens on Control pressed twice.
  {
    action: "run.runAnything",
    chord: "Control",
    twice: true,
    surface: dialog("Run Anything"),
    closes: [
      [escape, stays],
      [clickOutside, stays],
    ],
  },
  {
    action: "Find",
    chord: "Control+F",
    surface: (page) => page.getByRole("region", { name: "Find and replace" }),
    closes: [[escape, stays]],
  },
  {
    action: "Replace",
    chord: "Control+R",
    surface: (page) => page.getByRole("region", { name: "Find and replace" }),
    closes: [[escape, stays]],
  },
  {
    action: "CodeCompletion",
    chord: "Control+Space",
    surface: (page) => page.getByRole("listbox", { name: "Completions" }),
    closes: [
      [escape, stays],
      // The word taken in, the letter after it.
      [{ how: "Enter", run: (_s, page) => page.keyboard.press("Enter") }, { file: "main.rs" }],
    ],
  },
  // The intention menu, on a misspelt word of the Markdown file.
  {
    action: "ShowIntentionActions",
    chord: "Alt+Enter",
    file: "guide.md",
    surface: menu(),
    closes: [
      [escape, { file: "guide.md", contains: "wr" }],
      [clickOutside, { file: "guide.md", contains: "wr" }],
    ],
  },
];

describe("the focus after a dialog, pop-up or jump", () => {
  let browser;
  let page;
  let work;
  // What the Open a Folder dialog showed after keys typed as it opened.
  let folderTyped = null;
  let againTyped = null;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for (.*/)?${name.replace(/\./g, "\\.")}$`) });

  // The focused editor's file and caret line.
  const where = () =>
    page.evaluate(() => {
      const at = document.activeElement;
      const editor = at?.closest?.(".cm-editor");
      return {
        active: `${at?.tagName}${at?.getAttribute?.("aria-label") ? ` "${at.getAttribute("aria-label")}"` : ""}`,
        file: editor?.querySelector(".cm-content")?.getAttribute("aria-label")?.split("/").pop() ?? null,
        line: editor?.querySelector(".cm-activeLine")?.textContent ?? null,
      };
    });

  const PATHS = { "main.rs": "src/main.rs", "guide.md": "docs/guide.md" };
  async function showFile(name) {
    const shown = await where();
    if (shown.file !== name) await goToFile(page, PATHS[name], { exact: true, timeoutMs: STEP_MS });
    await editorOf(name).waitFor({ timeout: STEP_MS });
  }

  // The caret in `row`'s file: at the end of main.rs's first line, or in the misspelt word.
  async function place(row) {
    const file = row.file ?? "main.rs";
    await showFile(file);
    if (file === "guide.md") {
      const typo = editorOf(file).locator(".cm-tk-typo").first();
      await typo.waitFor({ timeout: STEP_MS });
      await typo.click();
    } else {
      await editorOf(file).locator(".cm-line").first().click();
      await page.keyboard.press("Control+Home");
      await page.keyboard.press("End");
    }
    await until(async () => (await where()).file === file, `the caret in ${file}`, STEP_MS);
    return (await where()).line;
  }

  before(async () => {
    ({ browser, page, work } = await editorWindow(server, {
      id: "e2e-focus-return",
      files: { "src/main.rs": MAIN_RS, "docs/guide.md": GUIDE_MD },
      timeoutMs: STEP_MS,
      // Open a Folder from the welcome screen, a path typed at once: the dialog's field has it all.
      onWindow: async (p) => {
        // The page slowed as on a loaded machine: the first folder is listed before the first key and
        // drawn among the keys.
        const cdp = await p.context().newCDPSession(p);
        await cdp.send("Emulation.setCPUThrottlingRate", { rate: 6 });
        // Typed right after the click, not once the dialog is there: its field must have it all.
        await p.getByRole("button", { name: "Open", exact: true }).click();
        await p.keyboard.type("/tmp/typed");
        const folder = p.getByRole("dialog", { name: "Open a Folder" });
        await folder.waitFor({ timeout: STEP_MS });
        // The folder it starts in is listed, and the typed path stays.
        const listed = (what) =>
          until(async () => await folder.getByRole("button", { name: "Up" }).isEnabled(), what, STEP_MS);
        await listed("the first folder listed");
        folderTyped = await folder.getByLabel("Folder").inputValue();
        await p.keyboard.press("Escape");
        await folder.waitFor({ state: "detached", timeout: STEP_MS });
        // Cancelled before the program's request has come, then asked for again and typed into while
        // that request is still on its way: the two requests travel apart, and the later one let
        // through first must not be taken for the cancelled one. The dialog typed into keeps what was
        // typed, and once it is cancelled no dialog is left open.
        let release;
        const held = new Promise((r) => (release = r));
        let picks = 0;
        let later = null;
        await p.route("**/__ipc/invoke", async (route) => {
          if (route.request().postDataJSON()?.cmd !== "pick_folder") return route.fallback();
          picks += 1;
          if (picks === 1) {
            await held;
            return route.fallback();
          }
          // Its answer comes once the dialog is answered: no time limit on it.
          later = route.fetch({ timeout: 0 }).then((response) => route.fulfill({ response }));
          await later.catch(() => {});
        });
        try {
          await p.getByRole("button", { name: "Open", exact: true }).click();
          await p.keyboard.press("Escape");
          await p.getByRole("button", { name: "Open", exact: true }).click();
          await p.keyboard.type("/tmp/again");
          // A later request that got through meanwhile has been answered before the held one goes.
          await later;
          release();
          await listed("the second dialog's folder listed");
          againTyped = await folder.getByLabel("Folder").inputValue();
          await p.keyboard.press("Escape");
          await attachIpc(p);
          await until(
            async () =>
              !(await folder.isVisible()) &&
              (await p.evaluate(() => window.__ipc.invoke("__dialogs_open"))).length === 0,
            "every folder dialog answered and gone",
            STEP_MS,
          );
          await later;
        } finally {
          // Nothing held or slowed is left behind, whatever failed.
          release();
          await p.unroute("**/__ipc/invoke", { behavior: "ignoreErrors" });
          await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
          await cdp.detach();
        }
      },
    }));
    await showFile("guide.md");
    await showFile("main.rs");
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("Open a Folder keeps the first keys typed into it", async () => {
    assert.equal(folderTyped, "/tmp/typed");
    assert.equal(againTyped, "/tmp/again");
  });

  it("gives each key typed after a surface closes to where the focus was, or where the action put the caret", async () => {
    const wrong = [];
    for (const row of TABLE)
      for (const [close, lands] of row.closes) {
        const name = `${row.action} (${row.chord}) closed by ${close.label ?? close.how}`;
        const lineBefore = await place(row);
        const surface = row.surface(page);
        // An agent terminal coming up may take the focus once: the chord is pressed again.
        await until(
          async () => {
            if (await surface.isVisible()) return true;
            if ((await where()).file === null) await place(row);
            await page.keyboard.press(row.chord);
            if (row.twice) await page.keyboard.press(row.chord);
            return surface.waitFor({ timeout: 3_000 }).then(
              () => true,
              () => false,
            );
          },
          `${name}: the surface to open`,
          STEP_MS,
        );
        await close.run(surface, page);
        await surface.waitFor({ state: "hidden", timeout: STEP_MS });
        // The focus is back as the surface goes, not only once a key is typed.
        if (!lands.opens) {
          const now = await where();
          if (now.file !== lands.file)
            wrong.push(`${name}: the focus was on ${now.active} as it closed, not in ${lands.file}'s editor`);
        }
        // Typed at once, while the file opened may still be read: its editor takes the letter as it shows.
        await page.keyboard.type(LETTER);
        if (lands.opens)
          await until(
            async () => (await where()).file === lands.file,
            `${name}: ${lands.file}'s editor focused`,
            STEP_MS,
          ).catch(() => {});
        const got = await where();
        const ok =
          got.file === lands.file &&
          got.line !== null &&
          got.line.includes(LETTER) &&
          (lands.line === undefined || got.line === lands.line) &&
          (!lands.stays || got.line === `${lineBefore}${LETTER}`) &&
          (lands.contains === undefined || got.line.includes(lands.contains));
        if (!ok) wrong.push(`${name}: the letter went to ${JSON.stringify(got)}, not ${JSON.stringify(lands)}`);
        // The letter taken out again where it landed.
        if (got.line?.includes(LETTER)) await page.keyboard.press("Backspace");
      }
    assert.deepEqual(wrong, []);
  });

  it("brings the Markdown editor back from the preview by the layout keys", async () => {
    const wrong = [];
    for (const [key, layout] of [
      ["Control+Alt+Shift+1", "Editor"],
      ["Control+Alt+Shift+2", "Split"],
    ]) {
      await place({ file: "guide.md" });
      await page.keyboard.press("Control+Alt+Shift+3");
      const radio = (name) => page.getByRole("radio", { name, exact: true });
      await until(
        async () => (await radio("Preview").getAttribute("aria-checked")) === "true",
        "the preview alone",
        STEP_MS,
      );
      // The editor hidden, the preview holds the focus: keys reach the viewer, not a hidden editor.
      const held = await page.evaluate(() => {
        const at = document.activeElement;
        return !!at?.closest(".md-viewer") && at.getClientRects().length > 0
          ? "the preview"
          : `${at?.tagName} ${at?.className}`;
      });
      if (held !== "the preview") wrong.push(`in the preview alone the focus is on ${held}`);
      await page.keyboard.press(key);
      const back = await until(
        async () => (await radio(layout).getAttribute("aria-checked")) === "true",
        `${key} to show the ${layout} layout`,
        5_000,
      ).then(
        () => true,
        () => false,
      );
      await page.keyboard.type(LETTER);
      const got = await where();
      if (!back || got.file !== "guide.md" || !got.line?.includes(LETTER))
        wrong.push(
          `${key} from the preview: layout shown ${back ? layout : "unchanged"}, the letter went to ${JSON.stringify(got)}`,
        );
      if (got.line?.includes(LETTER)) await page.keyboard.press("Backspace");
    }
    assert.deepEqual(wrong, []);
  });

  it("records the first stroke pressed as Add Keyboard Shortcut opens, and gives the focus back to its button", async () => {
    const settings = await openSettingsWindow(browser.context, page, server);
    await settings
      .getByRole("navigation", { name: "Settings pages" })
      .getByRole("button", { name: "Keymap", exact: true })
      .click();
    await settings.getByLabel("Search actions").fill("Go to File");
    await settings.getByRole("list", { name: "Actions" }).locator('[data-action="GotoFile"]').click();
    const add = settings.getByRole("button", { name: "Add Keyboard Shortcut" });
    await add.click();
    const recorder = settings.getByRole("dialog", { name: "Keyboard Shortcut: Go to File…" });
    await recorder.waitFor({ timeout: STEP_MS });
    await settings.keyboard.press("Control+Shift+F11");
    assert.equal(await recorder.getByLabel("First stroke", { exact: true }).inputValue(), "Ctrl+Shift+F11");
    await recorder.getByRole("button", { name: "Cancel" }).click();
    await recorder.waitFor({ state: "detached", timeout: STEP_MS });
    assert.equal(await settings.evaluate(() => document.activeElement?.textContent), "Add Keyboard Shortcut");
    await settings.close();
  });
});
