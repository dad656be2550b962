// The editor as a person uses it on a thread's real files: opening from Go to File, typing while
// another writer changes the same file, saving with Ctrl+S and when the window loses focus, a
// conflict with the disk, line endings and encodings, the unsaved-changes question, tabs and splits,
// Back and Forward (a caret moved after Back kept when its tab is shown again), Go to Line, and the
// Git actions with an editor focused.
import assert from "node:assert/strict";
import { readFile, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { pageCall, serverForFile, until } from "./harness.mjs";
import { editorWindow, goToFile, settingRead } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

// French in windows-1252: enough of it that the encoding is recognised.
const LATIN = "Le café est très bon.\nÀ bientôt, chère amie, à la fenêtre.\nDéjà l'été; où es-tu?\n";

const numbered = (n) => Array.from({ length: n }, (_, i) => `line ${i + 1}`).join("\n") + "\n";

// Waits until `check()` answers true, reading again every 100 ms.
describe("the editor", () => {
  let browser;
  let page;
  let work;
  let tree;
  let threadId;
  let call;

  const area = () => page.getByRole("region", { name: "Editor", exact: true });
  const tabs = (group = 0) => area().getByRole("tablist", { name: "Editor tabs" }).nth(group).getByRole("tab");
  const tab = (name) => area().getByRole("tab", { name: new RegExp(`^${name.replace(/\./g, "\\.")}`) });
  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for .*/${name.replace(/\./g, "\\.")}$`) });
  const onDisk = (name) => readFile(join(tree, name), "utf8");
  const setSetting = (key, value) => call("editor_settings_set", { threadId: null, scope: "global", key, value });

  // Changes the file on disk, selects it in the Commit window and presses F4: answers its tab.
  async function jumpWithF4(name, path, content) {
    await writeFile(join(tree, path), content);
    const commit = page.getByRole("complementary", { name: "Commit" });
    if (!(await commit.count())) {
      await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^Git$/ }).click();
      await page.getByRole("menuitem", { name: "Commit…" }).click();
    }
    const row = commit
      .getByRole("tree", { name: "Local changes" })
      .getByRole("treeitem")
      .filter({ hasText: new RegExp(`^${name.replace(/\./g, "\\.")}`) });
    await row.waitFor({ timeout: STEP_MS });
    await row.click();
    await page.keyboard.press("F4");
    await editorOf(name).waitFor({ timeout: STEP_MS });
    await until(async () => (await editorOf(name).textContent()) === content.replace(/\n/g, ""), "the file's text");
    return tab(name);
  }

  async function openByGoToFile(name) {
    await goToFile(page, name, { timeoutMs: STEP_MS });
    await editorOf(name).waitFor({ timeout: STEP_MS });
  }

  before(async () => {
    ({ browser, page, work, tree, threadId } = await editorWindow(server, {
      id: "e2e-editor",
      files: {
        "notes.txt": "alpha\nbeta\ngamma\n",
        "long.txt": numbered(60),
        "other.txt": "other\n",
        "written.txt": "written\n",
        "crlf.txt": "one\r\ntwo\r\n",
        "latin.txt": Buffer.from(LATIN, "latin1"),
        "src/deep.txt": "deep\n",
        "kept.txt": "one\ntwo\nthree\n",
        "aside.txt": "aside\n",
        "sent.txt": "sent\n",
      },
      timeoutMs: STEP_MS,
    }));
    call = pageCall(page);
    // Nothing is saved behind the tests' backs unless a test turns it on.
    await setSetting("files.autoSave", false);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("opens a file from Go to File and keeps the user's typing and another writer's edits", async () => {
    await openByGoToFile("notes.txt");
    const editor = editorOf("notes.txt");
    await editor.click();
    await page.keyboard.press("Control+End");
    // Another writer changes the first line through the program, again and again, while the user
    // types at the end: its edits reach this page when the page's own are refused as out of step.
    // Each of its edits comes after a piece of the typing, whose own edits may still be on their way.
    const opened = await call("doc_open", { threadId, root: tree, path: "notes.txt" });
    const writeOnce = async () => {
      for (;;) {
        const snap = await call("doc_snapshot", { doc: opened.id });
        const edited = await call("doc_edit", {
          doc: opened.id,
          baseVersion: snap.version,
          changes: [{ from: 0, to: 0, insert: "A" }],
        }).then(
          () => true,
          // The page's typing came between the snapshot and the edit.
          () => false,
        );
        if (edited) return;
      }
    };
    for (const piece of ["ty", "pe", "d ", "by", " h", "and"]) {
      await page.keyboard.type(piece, { delay: 25 });
      await writeOnce();
    }
    // Typing after the writer's last edit brings its edits in, as its own are refused at first.
    await page.keyboard.type(".");
    const want = "AAAAAAalpha\nbeta\ngamma\ntyped by hand.";
    await until(async () => (await editor.textContent()) === want.replace(/\n/g, ""), "both edits in the view");
    await page.keyboard.press("Control+s");
    await until(async () => (await onDisk("notes.txt")) === `${want}\n`, "the saved file");
    // Saved: no unsaved mark on the tab.
    await tab("notes.txt").getByLabel("Unsaved changes").waitFor({ state: "detached" });
  });

  it("shows the conflict banner for a dirty file changed on disk; Keep and Reload work", async () => {
    const editor = editorOf("notes.txt");
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("!");
    await tab("notes.txt").getByLabel("Unsaved changes").waitFor();
    await writeFile(join(tree, "notes.txt"), "from disk\n");
    const banner = area().getByText("notes.txt changed on disk and has unsaved changes.");
    await banner.waitFor({ timeout: STEP_MS });
    await area().getByRole("button", { name: "Keep My Changes" }).click();
    await banner.waitFor({ state: "detached" });
    assert.match(await editor.textContent(), /typed by hand\.!$/);
    await writeFile(join(tree, "notes.txt"), "from disk again\n");
    await banner.waitFor({ timeout: STEP_MS });
    await area().getByRole("button", { name: "Reload from Disk" }).click();
    await until(async () => (await editor.textContent()) === "from disk again", "the reloaded text");
    await banner.waitFor({ state: "detached" });
  });

  it("keeps what was typed when the file changes on disk before the typing reaches the program", async () => {
    const editor = editorOf("notes.txt");
    const banner = area().getByText("notes.txt changed on disk and has unsaved changes.");
    const { id } = await call("doc_open", { threadId, root: tree, path: "notes.txt" });
    const programText = async () => (await call("doc_snapshot", { doc: id })).text;
    // The page's edits are held on their way until the program has taken the file's new text as
    // that of a document without unsaved changes.
    const typedOverDisk = async (typed, disk) => {
      const held = [];
      const hold = async (route) => {
        if (route.request().postDataJSON()?.cmd === "doc_edit") held.push(route);
        else await route.fallback();
      };
      await page.route("**/__ipc/invoke", hold);
      const before = await programText();
      await editor.click();
      await page.keyboard.press("Control+End");
      await page.keyboard.type(typed[0]);
      await until(async () => held.length > 0, "the page's edit on its way");
      // In the page only, behind the edit on its way.
      await page.keyboard.type(typed.slice(1));
      await writeFile(join(tree, "notes.txt"), disk);
      await until(async () => (await programText()) === disk, "the file's new text in the program");
      await page.unroute("**/__ipc/invoke", hold);
      for (const route of held.splice(0)) await route.fallback();
      await banner.waitFor({ timeout: STEP_MS });
      const mine = `${before}${typed}`;
      assert.equal(await editor.textContent(), mine.replace(/\n/g, ""));
      await until(async () => (await programText()) === mine, "the typed text in the program", STEP_MS, programText);
      assert.equal(await onDisk("notes.txt"), disk);
      await tab("notes.txt").getByLabel("Changed on disk").waitFor();
      return mine;
    };

    await typedOverDisk("?#", "rewritten on disk\n");
    await area().getByRole("button", { name: "Reload from Disk" }).click();
    await until(async () => (await editor.textContent()) === "rewritten on disk", "the file's text after Reload");
    await banner.waitFor({ state: "detached" });
    for (const mark of ["Changed on disk", "Unsaved changes"])
      await tab("notes.txt").getByLabel(mark).waitFor({ state: "detached" });

    const mine = await typedOverDisk("+-", "and again\n");
    await area().getByRole("button", { name: "Keep My Changes" }).click();
    await banner.waitFor({ state: "detached" });
    await tab("notes.txt").getByLabel("Unsaved changes").waitFor();
    assert.equal(await editor.textContent(), mine.replace(/\n/g, ""));
    await editor.click();
    await page.keyboard.press("Control+s");
    await until(
      async () => (await onDisk("notes.txt")) === `${mine}\n`,
      "the kept text saved",
      STEP_MS,
      () => onDisk("notes.txt"),
    );
  });

  it("changes CRLF to LF, and a windows-1252 file saved as UTF-8, in the saved bytes", async () => {
    await openByGoToFile("crlf.txt");
    const statusBar = page.getByRole("contentinfo");
    await statusBar.getByRole("button", { name: "Change the line separator" }).click();
    await page.getByRole("menu", { name: "Line separator" }).getByRole("menuitem", { name: "LF", exact: true }).click();
    await statusBar.getByRole("button", { name: "Change the line separator" }).filter({ hasText: "LF" }).waitFor();
    await editorOf("crlf.txt").click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("three");
    await page.keyboard.press("Control+s");
    await until(async () => (await onDisk("crlf.txt")) === "one\ntwo\nthree\n", "LF line ends on disk");

    await openByGoToFile("latin.txt");
    const detected = (await call("doc_open", { threadId, root: tree, path: "latin.txt" })).encoding;
    assert.match(detected, /^(windows-1252|ISO-8859-1)$/i);
    const encoding = statusBar.getByRole("button", { name: "Change the file's encoding" });
    await encoding.filter({ hasText: detected }).waitFor({ timeout: STEP_MS });
    await editorOf("latin.txt").click();
    await page.keyboard.press("Control+Home");
    await page.keyboard.press("End");
    await page.keyboard.type("!");
    await encoding.click();
    await page
      .getByRole("menu", { name: "File encoding" })
      .getByRole("menuitem", { name: "UTF-8", exact: true })
      .click();
    await encoding.filter({ hasText: /^UTF-8$/i }).waitFor();
    await page.keyboard.press("Control+s");
    await until(
      async () =>
        Buffer.compare(await readFile(join(tree, "latin.txt")), Buffer.from(LATIN.replace("bon.", "bon.!"), "utf8")) ===
        0,
      "the file in UTF-8",
      STEP_MS,
      async () => `${(await readFile(join(tree, "latin.txt"))).toString("hex")}`,
    );
  });

  it("saves with auto-save when the window loses focus", async () => {
    // The page reads the settings again on their change event: the blur comes once it has them.
    const read = await settingRead(page, "files.autoSave", (on) => on === true);
    await setSetting("files.autoSave", true);
    await read();
    await editorOf("latin.txt").click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("+");
    await page.evaluate(() => window.dispatchEvent(new Event("blur")));
    await until(
      async () => (await onDisk("latin.txt")).includes("+"),
      "a save on blur",
      STEP_MS,
      () => onDisk("latin.txt"),
    );
    await setSetting("files.autoSave", false);
  });

  it("asks before closing a file with unsaved changes: Don't Save closes, Save writes", async () => {
    await openByGoToFile("other.txt");
    await editorOf("other.txt").click();
    await page.keyboard.press("Control+Home");
    await page.keyboard.type("X");
    await tab("other.txt").getByLabel("Unsaved changes").waitFor();
    await tab("other.txt").getByRole("button", { name: "Close other.txt" }).click();
    const dialog = page.getByRole("dialog", { name: "Unsaved changes" });
    await dialog.getByText("These documents have changes that are not saved.").waitFor();
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await tab("other.txt").waitFor();
    await tab("other.txt").getByRole("button", { name: "Close other.txt" }).click();
    await dialog.getByRole("button", { name: "Don't Save" }).click();
    await tab("other.txt").waitFor({ state: "detached" });
    assert.equal(await onDisk("other.txt"), "other\n");

    await openByGoToFile("other.txt");
    await editorOf("other.txt").click();
    await page.keyboard.press("Control+Home");
    await page.keyboard.type("Y");
    await tab("other.txt").getByRole("button", { name: "Close other.txt" }).click();
    await dialog.getByRole("button", { name: "Save", exact: true }).click();
    await tab("other.txt").waitFor({ state: "detached" });
    assert.equal(await onDisk("other.txt"), "Yother\n");
  });

  it("opens a preview tab and keeps it, splits right and closes, goes back and forward, and to line 12:5", async () => {
    // Go to File opens for good.
    const before = await tabs().count();
    await openByGoToFile("long.txt");
    assert.equal(await tabs().count(), before + 1);
    // F4 in the Commit window opens a preview tab; its menu keeps it open, then pins it.
    const deep = await jumpWithF4("deep.txt", "src/deep.txt", "deep, changed\n");
    assert.match(await deep.getAttribute("class"), /editor-tab--preview/);
    await deep.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Keep Tab Open" }).click();
    await until(async () => !/preview/.test(await deep.getAttribute("class")), "a kept tab");
    await deep.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Pin Tab" }).click();
    await area()
      .getByRole("tab", { name: /^deep\.txt \(pinned\)/ })
      .waitFor();

    await tab("long.txt").first().click();
    await tab("long.txt").first().click({ button: "right" });
    await page.getByRole("menuitem", { name: "Split Right" }).click();
    await area().getByRole("region", { name: "Editor group 2" }).waitFor();
    await editorOf("long.txt").nth(1).waitFor();
    await area()
      .getByRole("region", { name: "Editor group 2" })
      .getByRole("button", { name: "Close long.txt" })
      .click();
    await area().getByRole("region", { name: "Editor group 2" }).waitFor({ state: "detached" });

    await editorOf("long.txt").click();
    await page.keyboard.press("Control+g");
    const goToLine = page.getByRole("dialog", { name: "Go to Line" });
    await goToLine.getByLabel("Line or line:column (1 to 61)").fill("12:5");
    await page.keyboard.press("Enter");
    await goToLine.waitFor({ state: "detached" });
    await page.getByRole("contentinfo").getByText("Ln 12, Col 5").waitFor();

    // Back goes to the file before, Forward returns.
    await page.keyboard.press("Control+Alt+ArrowLeft");
    await until(
      async () => (await area().getByRole("tab", { selected: true }).first().textContent()).startsWith("deep.txt"),
      "back to deep.txt",
    );
    await page.keyboard.press("Control+Alt+ArrowRight");
    await until(
      async () => (await area().getByRole("tab", { selected: true }).first().textContent()).startsWith("long.txt"),
      "forward to long.txt",
    );
    // The keys after the jump go to the editor it showed.
    const focusIn = (name) =>
      page.evaluate(
        (name) => document.activeElement?.closest(".cm-content")?.getAttribute("aria-label")?.endsWith(name) === true,
        name,
      );
    await until(() => focusIn("long.txt"), "the editor focused after the jump");

    // The same from the menu bar's Navigate menu with the focus elsewhere as it opens: the keys go
    // to the editor the line was chosen in once the dialog has gone.
    await page.evaluate(() => document.activeElement?.blur());
    await page.getByRole("menubar").getByRole("menuitem", { name: "Navigate" }).click();
    await page.getByRole("menuitem", { name: "Go to Line…" }).click();
    await goToLine.getByLabel("Line or line:column (1 to 61)").fill("3:2");
    await page.keyboard.press("Enter");
    await goToLine.waitFor({ state: "detached" });
    await page.getByRole("contentinfo").getByText("Ln 3, Col 2").waitFor();
    await until(
      () => focusIn("long.txt"),
      "the editor focused after the menu's dialog",
      undefined,
      () => page.evaluate(() => `(the focus on ${document.activeElement?.outerHTML.slice(0, 200)})`),
    );
  });

  it("with an editor focused, Git › Show History works and Annotate is offered", async () => {
    await editorOf("long.txt").click();
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^Git$/ }).click();
    await page.getByRole("menuitem", { name: "Current File" }).hover();
    const annotate = page.getByRole("menuitem", { name: "Annotate with Git Blame" });
    await annotate.waitFor();
    assert.notEqual(await annotate.getAttribute("aria-disabled"), "true");
    await page.getByRole("menuitem", { name: "Show History", exact: true }).click();
    await page
      .getByRole("region", { name: "Git", exact: true })
      .getByRole("tab", { name: /History: long\.txt/ })
      .waitFor({ timeout: STEP_MS });
  });

  it("keeps the caret a person moved in a file Back opened when its tab is shown again", async () => {
    await openByGoToFile("kept.txt");
    await openByGoToFile("aside.txt");
    // Back opens kept.txt where it was left, at its start.
    await page.keyboard.press("Control+Alt+ArrowLeft");
    await until(
      async () => (await area().getByRole("tab", { selected: true }).first().textContent()).startsWith("kept.txt"),
      "back to kept.txt",
    );
    const editor = editorOf("kept.txt");
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.getByRole("contentinfo").getByText("Ln 4, Col 1").waitFor();
    await tab("aside.txt").first().click();
    await editorOf("aside.txt").waitFor();
    await tab("kept.txt").first().click();
    // The editor shown again takes the focus; what is typed lands where the caret was left.
    await until(
      async () => await editor.evaluate((el) => el.contains(document.activeElement)).catch(() => false),
      "kept.txt focused again",
    );
    await page.keyboard.type("!");
    await until(async () => (await editor.textContent()).includes("!"), "the typed mark");
    assert.equal(await editor.textContent(), "onetwothree!");
  });

  it("shows another writer's edits that come while the user types in both views of a split, beside the typing", async () => {
    await openByGoToFile("written.txt");
    await tab("written.txt").first().click({ button: "right" });
    await page.getByRole("menuitem", { name: "Split Right" }).click();
    const group2 = area().getByRole("region", { name: "Editor group 2" });
    await group2.waitFor();
    const [typed, beside] = [editorOf("written.txt").nth(0), editorOf("written.txt").nth(1)];
    await beside.waitFor();
    await typed.click();
    await page.keyboard.press("Control+End");
    // The other writer edits the first line through the program and the page hears of each edit, as
    // it hears of an agent's, all the while the keys are typed.
    const opened = await call("doc_open", { threadId, root: tree, path: "written.txt" });
    let typing = true;
    let written = 0;
    const writer = (async () => {
      while (typing) {
        const snap = await call("doc_snapshot", { doc: opened.id });
        const changes = [{ from: 0, to: 0, insert: "A" }];
        const version = await call("doc_edit", { doc: opened.id, baseVersion: snap.version, changes }).catch(
          () => null,
        );
        if (version === null) continue;
        await call("__emit", {
          event: "doc_patched",
          payload: { doc: opened.id, baseVersion: snap.version, version, changes },
        });
        written++;
      }
    })();
    // Each of the writer's edits can be refused while keys keep changing the text: the typing goes on
    // once it has written at least once, so its edits fall between the keys whatever the machine's speed.
    await page.keyboard.type("typed while ", { delay: 25 });
    await until(async () => written > 0, "the writer's first edit");
    await page.keyboard.type("another writes", { delay: 25 });
    typing = false;
    await writer;
    assert.ok(written > 0, "the writer wrote while the keys were typed");
    const want = `${"A".repeat(written)}written\ntyped while another writes`;
    for (const view of [typed, beside])
      await until(async () => (await view.textContent()) === want.replace(/\n/g, ""), "both texts in each view");
    await until(async () => (await call("doc_snapshot", { doc: opened.id })).text === want, "the program's text");
    await typed.click();
    await page.keyboard.press("Control+s");
    await until(
      async () => (await onDisk("written.txt")) === `${want}\n`,
      "the saved file",
      STEP_MS,
      () => onDisk("written.txt"),
    );
  });

  it("sends the typing's edits from a worker of the page, and through the page's fetch once a watcher replaced it", async () => {
    await openByGoToFile("sent.txt");
    const editor = editorOf("sent.txt");
    const { id } = await call("doc_open", { threadId, root: tree, path: "sent.txt" });
    const programText = async () => (await call("doc_snapshot", { doc: id })).text;
    // The keys typed, then the program's copy with them.
    const typedInProgram = async (keys, want) => {
      await page.keyboard.type(keys, { delay: 25 });
      await until(async () => (await programText()) === want, `"${keys}" in the program`, STEP_MS, programText);
    };
    await editor.click();
    await page.keyboard.press("Control+End");
    await typedInProgram("ab", "sent\nab");
    // Started for the first edit sent from it.
    assert.ok(
      page.workers().some((w) => /sender\.worker/.test(w.url())),
      "the edits' sender runs as a worker of the page",
    );
    // A fetch replaced by one that watches the requests gets the edits from then on.
    await page.evaluate(() => {
      window.__editsSeen = 0;
      window.__pageFetch = window.fetch;
      window.fetch = (url, init) => {
        if (typeof init?.body === "string" && JSON.parse(init.body).cmd === "doc_edit") window.__editsSeen++;
        return window.__pageFetch(url, init);
      };
    });
    await typedInProgram("cd", "sent\nabcd");
    const seen = await page.evaluate(() => {
      window.fetch = window.__pageFetch;
      return window.__editsSeen;
    });
    assert.ok(seen > 0, "the watcher's fetch carried the edits");
    await typedInProgram("ef", "sent\nabcdef");
    await page.keyboard.press("Control+s");
    await until(
      async () => (await onDisk("sent.txt")) === "sent\nabcdef\n",
      "the saved file",
      STEP_MS,
      () => onDisk("sent.txt"),
    );
  });
});
