// The Project window as a person uses it on a real repository: nested creation, copies under free
// names, marks, a folder taken away by git checkout, the changed-files mode, safe delete with the
// usage search, a header moved by dragging it with its #include updated by the language server and
// put back by one Undo, a file dropped from the desktop, and expanded folders kept over a reload.
import assert from "node:assert/strict";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";

import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { clangdReady, editorWindow, exists, goToFile, until, STANDIN_LSP } from "./editor-fixture.mjs";
import { git as gitOnce } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 60_000;

const POINT_H = "#pragma once\nstruct Point { int x; int y; };\n";
const MAIN_CPP = '#include "point.h"\n\nint main() { Point p{1, 2}; return p.x; }\n';
const UTIL_CPP = "int twice(int a) { return a * 2; }\n";
const OTHER_CPP = "int twice(int a);\nint use() { return twice(2); }\n";

const many = Object.fromEntries(
  Array.from({ length: 21 }, (_, i) => [`many/f${String(i + 1).padStart(2, "0")}.txt`, "x\n"]),
);

// The window's own git reads lock the index for a moment: a command that meets the lock runs again.
async function git(folder, ...args) {
  let last;
  await until(
    () => {
      try {
        gitOnce(folder, ...args);
        return true;
      } catch (e) {
        if (!String(e.message).includes("index.lock")) throw e;
        last = e;
        return false;
      }
    },
    `git ${args.join(" ")}`,
    STEP_MS,
    async () => String(last?.message),
  );
}

describe("the Project tree", () => {
  let browser;
  let page;
  let tree;
  const script = join(server.home, "standin.json");

  const projectTree = () => page.getByRole("tree", { name: "Project" });
  const row = (label) => projectTree().getByRole("treeitem", { name: label, exact: true });
  const onDisk = (p) => readFile(join(tree, p), "utf8");

  // A folder git has just taken away and brought back can be closed again by the watch's late
  // report of its removal: a closed folder is opened again, never an open one toggled shut.
  async function expand(label) {
    const r = row(label);
    const open = async () => (await r.getAttribute("aria-expanded")) === "true";
    const end = Date.now() + STEP_MS;
    while (!(await open())) {
      if (Date.now() > end) throw new Error(`timed out waiting for ${label} expanded`);
      await r.locator(".pt-twisty").click();
      await until(open, `${label} expanded`, 5_000).catch(() => {});
    }
  }

  before(async () => {
    ({ browser, page, tree } = await editorWindow(server, {
      id: "e2e-project-tree",
      files: {
        ".gitignore": "build/\n",
        "notes.txt": "notes\n",
        ".env": "KEY=1\n",
        "lib/x.txt": "x\n",
        "README.md": "readme\n",
        "gone/inner/f.txt": "f\n",
        "point.h": POINT_H,
        "main.cpp": MAIN_CPP,
        "util.cpp": UTIL_CPP,
        "other.cpp": OTHER_CPP,
        "inc/keep.txt": "keep\n",
        ...many,
      },
      timeoutMs: STEP_MS,
      onWindow: async (p) => {
        await pageCall(p)("editor_settings_set", {
          scope: "global",
          key: "languageServers",
          value: { clangd: { command: "python3", args: [STANDIN_LSP, "--script", script] } },
        });
        // The files made and deleted here are not offered to git (project-tree-vcs asks that).
        for (const kind of ["onCreate", "onDelete"])
          await pageCall(p)("editor_settings_set", {
            scope: "global",
            key: `vcs.confirmation.${kind}`,
            value: "never",
          });
      },
    }));
    const uri = (name) => `file://${join(tree, name)}`;
    await writeFile(
      script,
      JSON.stringify({
        capabilities: {
          textDocumentSync: 1,
          referencesProvider: true,
          workspace: { fileOperations: { willRename: { filters: [] } } },
        },
        references_of_open: true,
        answers: {
          "workspace/willRenameFiles": {
            changes: {
              [uri("main.cpp")]: [
                {
                  range: { start: { line: 0, character: 10 }, end: { line: 0, character: 17 } },
                  newText: "inc/point.h",
                },
              ],
            },
          },
        },
      }),
    );
    await mkdir(join(tree, "build"), { recursive: true });
    await writeFile(join(tree, "build", "out.o"), "");
    await writeFile(join(tree, "README.md"), "readme, changed\n");
    await projectTree().waitFor({ timeout: STEP_MS });
    // The threads rail shares the left side with the tree: collapsed, it leaves the tree the side's
    // height, so that a folder of 21 files shows them all.
    await page.getByRole("complementary", { name: "Threads" }).getByRole("button", { name: "Hide Threads" }).click();
    await page.getByRole("button", { name: "Show Threads" }).waitFor({ timeout: STEP_MS });
    await row("notes.txt").waitFor({ timeout: STEP_MS });
    // The folder made after the listing shows once the watch has seen it: the rows stand still.
    await row("build").waitFor({ timeout: STEP_MS });
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("creates src/util/a.ts with both folders in one step and reveals it", async () => {
    await projectTree().locator('[aria-level="1"]').first().click();
    await page.keyboard.press("Alt+Insert");
    const field = projectTree().getByLabel("New file name");
    await field.fill("src/util/a.ts");
    await page.keyboard.press("Enter");
    await until(() => exists(join(tree, "src", "util", "a.ts")), "src/util/a.ts on disk", STEP_MS);
    const made = row("a.ts");
    await made.waitFor({ timeout: STEP_MS });
    await until(async () => (await made.getAttribute("aria-selected")) === "true", "a.ts selected", STEP_MS);
    // The two new folders show as one compacted row.
    await row("src/util").waitFor();
    await page.getByRole("textbox", { name: /Editor for (.*\/)?src\/util\/a\.ts$/ }).waitFor({ timeout: STEP_MS });
  });

  it("refuses an empty segment and names an existing sibling", async () => {
    await row("notes.txt").click();
    await page.keyboard.press("Alt+Insert");
    const field = projectTree().getByLabel("New file name");
    await field.fill("a//b");
    await projectTree().getByText("Name contains an empty path segment").waitFor();
    await field.fill("notes.txt");
    await projectTree().getByText("'notes.txt' already exists").waitFor();
    await page.keyboard.press("Escape");
    await field.waitFor({ state: "detached" });
  });

  it("copies under free names: notes copy.txt, notes copy 2.txt, lib copy, .env copy", async () => {
    const cases = [
      ["notes.txt", "notes copy.txt"],
      ["notes.txt", "notes copy 2.txt"],
      ["lib", "lib copy"],
      [".env", ".env copy"],
    ];
    for (const [from, to] of cases) {
      await row(from).click();
      await page.keyboard.press("F5");
      const dialog = page.getByRole("dialog", { name: "Copy" });
      await until(
        async () => (await dialog.getByLabel("New name:").inputValue()) === to,
        `the name ${to} offered`,
        STEP_MS,
      );
      await dialog.getByRole("button", { name: "OK" }).click();
      await dialog.waitFor({ state: "detached" });
      await until(() => exists(join(tree, to)), `${to} on disk`, STEP_MS);
      await row(to).waitFor({ timeout: STEP_MS });
    }
    assert.equal(await onDisk("notes copy 2.txt"), "notes\n");
    assert.equal(await onDisk("lib copy/x.txt"), "x\n");
  });

  it("marks an ignored folder and a modified file", async () => {
    await until(
      async () => (await row("build").getAttribute("data-ignored")) === "true",
      "build marked ignored",
      STEP_MS,
    );
    await until(
      async () => /modif/i.test((await row("README.md").getAttribute("data-state")) ?? ""),
      "README.md marked modified",
      STEP_MS,
      async () => row("README.md").getAttribute("data-state"),
    );
    assert.notEqual(await row("notes.txt").getAttribute("data-state"), "modified");
  });

  it("renames with the stem selected, then cuts and pastes into a folder through Move", async () => {
    await row("notes copy.txt").click();
    await page.keyboard.press("Shift+F6");
    const rename = page.getByRole("dialog", { name: "Rename" });
    const field = rename.getByLabel("Rename file 'notes copy.txt' and its usages to:");
    await field.waitFor();
    assert.deepEqual(await field.evaluate((el) => [el.selectionStart, el.selectionEnd]), [0, "notes copy".length]);
    await page.keyboard.type("renamed");
    await rename.getByRole("button", { name: "Refactor" }).click();
    await until(() => exists(join(tree, "renamed.txt")), "renamed.txt on disk", STEP_MS);
    await row("renamed.txt").click();
    await page.keyboard.press("Control+X");
    await until(
      async () => (await row("renamed.txt").getAttribute("class")).includes("pt-cut"),
      "the cut row dimmed",
      STEP_MS,
    );
    await row("lib").click();
    await page.keyboard.press("Control+V");
    const move = page.getByRole("dialog", { name: "Move" });
    await move.getByText("Move file 'renamed.txt'").waitFor({ timeout: STEP_MS });
    assert.equal(await move.getByLabel("To directory:").inputValue(), "lib");
    await move.getByRole("button", { name: "Refactor" }).click();
    await until(() => exists(join(tree, "lib", "renamed.txt")), "lib/renamed.txt on disk", STEP_MS);
    assert.equal(await exists(join(tree, "renamed.txt")), false);
    assert.equal(await onDisk("lib/renamed.txt"), "notes\n");
    // The move ends by selecting the moved row, once its folders are read again: a late selection
    // would take the next step's click.
    await until(
      async () => (await row("renamed.txt").getAttribute("aria-selected")) === "true",
      "the moved row selected",
      STEP_MS,
    );
  });

  it("finds a row by typing its name, and offers the Git submenu on it", async () => {
    await row("notes.txt").click();
    await page.keyboard.type("READ");
    await until(
      async () => (await row("README.md").getAttribute("aria-selected")) === "true",
      "README.md found",
      STEP_MS,
    );
    await page.keyboard.press("Escape");
    await row("README.md").click({ button: "right" });
    const menu = page.getByRole("menu");
    await menu.getByRole("menuitem", { name: "Git" }).waitFor({ timeout: STEP_MS });
    await menu.getByRole("menuitem", { name: "Copy Path/Reference…" }).waitFor();
    await page.keyboard.press("Escape");
  });

  it("names its Select In popup, which shows the chosen file in the Project view", async () => {
    await row("README.md").click();
    await page.keyboard.press("Alt+F1");
    const menu = page.getByRole("menu", { name: "Select In", exact: true });
    await menu.getByRole("menuitem", { name: "Project View" }).click({ timeout: STEP_MS });
    await menu.waitFor({ state: "detached", timeout: STEP_MS });
    await until(
      () => page.evaluate(() => document.activeElement?.closest(".pt-tree") !== null),
      "the focus in the tree",
      STEP_MS,
    );
  });

  it("lists a file's path and its folders under File Path, and says the file manager cannot be reached", async () => {
    await row("README.md").click();
    await page.keyboard.press("Control+Alt+F12");
    const menu = page.getByRole("menu", { name: "File Path", exact: true });
    await menu.getByRole("menuitem", { name: "README.md" }).waitFor({ timeout: STEP_MS });
    for (const name of [tree.split("/").pop(), "/"]) await menu.getByRole("menuitem", { name, exact: true }).waitFor();
    await menu.getByRole("menuitem", { name: "README.md" }).click();
    // No plugin shows paths in a file manager here: the message line says so.
    await page
      .getByText("Cannot reveal in Files: This window cannot show a path in the file manager.")
      .waitFor({ timeout: STEP_MS });
  });

  it("deselects a folder git checkout takes away and drops its listings", async () => {
    await git(tree, "stash", "-q", "-u");
    await git(tree, "switch", "-q", "-c", "without-gone");
    await git(tree, "rm", "-q", "-r", "gone");
    await git(tree, "commit", "-q", "-m", "no gone");
    await git(tree, "switch", "-q", "-");
    await git(tree, "stash", "pop", "-q");
    // Read, the folder shows with its only folder as one row.
    await row("gone").locator(".pt-twisty").click();
    await expand("gone/inner");
    await row("f.txt").click();
    await until(async () => (await row("f.txt").getAttribute("aria-selected")) === "true", "f.txt selected", STEP_MS);
    await git(tree, "stash", "-q", "-u");
    await git(tree, "checkout", "-q", "without-gone");
    await row("gone/inner").waitFor({ state: "detached", timeout: STEP_MS });
    await row("f.txt").waitFor({ state: "detached", timeout: STEP_MS });
    assert.equal(await projectTree().locator('[aria-selected="true"]').count(), 0);
    await git(tree, "checkout", "-q", "-");
    await git(tree, "stash", "pop", "-q");
    // Back again, the folder is listed afresh and closed.
    await row("gone").waitFor({ timeout: STEP_MS });
    assert.equal(await row("gone").getAttribute("aria-expanded"), "false");
  });

  it("shows the changed files in the All Changed Files mode and goes back", async () => {
    const mode = page.locator(".pt-mode");
    await mode.click();
    await page.getByRole("menuitemcheckbox", { name: "All Changed Files" }).click();
    await row("README.md").waitFor({ timeout: STEP_MS });
    assert.equal(await row("notes.txt").count(), 0);
    await until(async () => (await mode.textContent()).includes("All Changed Files"), "the mode shown", STEP_MS);
    await mode.click();
    await page.getByRole("menuitemcheckbox", { name: "Project", exact: true }).click();
    await row("notes.txt").waitFor({ timeout: STEP_MS });
    // The folder made after the listing shows once the watch has seen it: the rows stand still.
    await row("build").waitFor({ timeout: STEP_MS });
  });

  it("offers no usage search for 21 files", async () => {
    await expand("many");
    await row("f01.txt").click();
    await row("f21.txt").click({ modifiers: ["Shift"] });
    await page.keyboard.press("Delete");
    const dialog = page.getByRole("dialog", { name: "Delete" });
    await dialog.getByText("Delete 21 items?").waitFor();
    assert.equal(await dialog.getByLabel("Safe delete (with usage search)").count(), 0);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    await row("many").locator(".pt-twisty").click();
    await row("f01.txt").waitFor({ state: "detached" });
  });

  it("lists the usage of a used file before deleting it", async () => {
    // The server holds other.cpp open, so it answers a reference there.
    await goToFile(page, "other.cpp", { exact: true, timeoutMs: STEP_MS });
    // The opened editor takes the focus once its document is there; the row's click comes after.
    await page.locator(".cm-editor.cm-focused").waitFor({ timeout: STEP_MS });
    // The server this opening starts answers the usage search once it runs: before, the search is
    // refused and nothing is deleted.
    await clangdReady(page, STEP_MS);
    await row("util.cpp").click();
    await page.keyboard.press("Delete");
    const dialog = page.getByRole("dialog", { name: "Delete" });
    await dialog.getByText("Delete 'util.cpp'?").waitFor();
    const safe = dialog.getByLabel("Safe delete (with usage search)");
    assert.equal(await safe.isChecked(), true);
    await dialog.getByRole("button", { name: "Delete" }).click();
    const usages = page.getByRole("dialog", { name: "Usages Detected" });
    await usages.waitFor({ timeout: STEP_MS });
    await usages.getByText("'util.cpp' is used from 1 file that is not being deleted.").waitFor();
    await usages.getByRole("button", { name: "View Usages" }).click();
    await usages.getByRole("list", { name: "Usages" }).getByText(join(tree, "other.cpp")).waitFor();
    await usages.getByRole("button", { name: "Cancel" }).click();
    assert.equal(await exists(join(tree, "util.cpp")), true);
    await row("util.cpp").click();
    await page.keyboard.press("Delete");
    await dialog.getByRole("button", { name: "Delete" }).click();
    await usages.getByRole("button", { name: "Delete Anyway" }).click();
    await until(async () => !(await exists(join(tree, "util.cpp"))), "util.cpp deleted", STEP_MS);
    await row("util.cpp").waitFor({ state: "detached", timeout: STEP_MS });
    // The last file gone, the one before it takes the selection.
    await until(
      async () => (await row("README.md").getAttribute("aria-selected")) === "true",
      "README.md selected",
      STEP_MS,
    );
  });

  it("moves a header by dragging it, updates the #include, and one Undo restores both", async () => {
    const mainBefore = await onDisk("main.cpp");
    // The language server runs once a C++ file is open.
    await goToFile(page, "other.cpp", { exact: true, timeoutMs: STEP_MS });
    await row("point.h").waitFor();
    const from = await row("point.h").boundingBox();
    const to = await row("inc").boundingBox();
    await page.mouse.move(from.x + 30, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + 30, from.y + from.height / 2 + 10, { steps: 3 });
    await page.mouse.move(to.x + 30, to.y + to.height / 2, { steps: 5 });
    await until(
      async () => (await row("inc").getAttribute("class")).includes("pt-drop"),
      "inc shown as the target",
      STEP_MS,
    );
    await page.mouse.up();
    const move = page.getByRole("dialog", { name: "Move" });
    await move.getByText("Move file 'point.h'").waitFor({ timeout: STEP_MS });
    assert.equal(await move.getByLabel("To directory:").inputValue(), "inc");
    await move.getByRole("button", { name: "Refactor" }).click();
    const preview = page.getByRole("dialog", { name: "Refactoring Preview: Update References" });
    await preview.waitFor({ timeout: STEP_MS });
    await preview.getByText("References to update: 1 occurrence in 1 file").waitFor();
    await preview.getByRole("region", { name: join(tree, "main.cpp") }).waitFor();
    await preview.getByRole("button", { name: "Do Refactor" }).click();
    await until(() => exists(join(tree, "inc", "point.h")), "inc/point.h on disk", STEP_MS);
    assert.equal(await exists(join(tree, "point.h")), false);
    await until(
      async () => (await onDisk("main.cpp")).startsWith('#include "inc/point.h"'),
      "the #include rewritten",
      STEP_MS,
    );
    // The notice's Undo, in the Notifications window.
    const notices = page.locator("[data-tool-window-button=notifications]");
    if ((await notices.getAttribute("aria-pressed")) !== "true") await notices.click();
    const region = page.getByRole("region", { name: "Notifications" });
    await region.getByText("Updated references in 1 file").waitFor({ timeout: STEP_MS });
    const undo = region.getByRole("button", { name: "Undo", exact: true }).first();
    await undo.click();
    await until(() => exists(join(tree, "point.h")), "point.h back", STEP_MS);
    await until(async () => (await onDisk("main.cpp")) === mainBefore, "main.cpp as it was", STEP_MS);
    assert.equal(await onDisk("point.h"), POINT_H);
    assert.equal(await exists(join(tree, "inc", "point.h")), false);
  });

  it("copies a file dropped from the desktop into the folder under the pointer", async () => {
    // The back end copies only files of a thread's roots.
    const source = join(tree, "notes.txt");
    const box = await row("inc").boundingBox();
    const position = { x: Math.round(box.x + 30), y: Math.round(box.y + box.height / 2) };
    await page.evaluate(
      ([payload]) => window.__ipc.invoke("e2e_emit", { event: "tarnwick://drag-drop", payload }),
      [{ paths: [source], position }],
    );
    await until(() => exists(join(tree, "inc", "notes.txt")), "notes.txt copied into inc", STEP_MS);
    assert.equal(await onDisk("inc/notes.txt"), "notes\n");
  });

  it("shows a file's members with Show Members and opens the file at one", async () => {
    const appearance = async () => {
      await page
        .locator(".tw-header")
        .filter({ has: page.locator(".pt-mode") })
        .getByRole("button", { name: "Options" })
        .click();
      await page.getByRole("menuitem", { name: "Appearance" }).click();
      await page.getByRole("menuitemcheckbox", { name: "Show Members" }).click();
    };
    await appearance();
    await expand("main.cpp");
    const member = row("main");
    await member.waitFor({ timeout: STEP_MS });
    await member.dblclick();
    await page.getByRole("textbox", { name: /Editor for (.*\/)?main\.cpp$/ }).waitFor({ timeout: STEP_MS });
    await appearance();
    await member.waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("brings expanded folders back after a reload", async () => {
    await expand("lib");
    await until(
      async () => {
        const record = await pageCall(page)("ui_state_load");
        return (record.projectTree?.expanded?.[tree] ?? []).includes("lib");
      },
      "the expanded folders stored",
      STEP_MS,
    );
    await page.reload();
    await until(
      async () =>
        (await row("lib")
          .getAttribute("aria-expanded")
          .catch(() => null)) === "true",
      "lib expanded again",
      STEP_MS,
    );
    await row("x.txt").waitFor({ timeout: STEP_MS });
  });
});
