// A rename with Debian's clangd across 25 open editors and a file not open, as a person does it:
// the files on disk and every editor take the new name, no editor is left modified or behind, and
// the page keeps answering keys while the edit comes in; killed once the edit is on the disk, the
// program starts again to the same files and editors. The longest stretch the page's main thread
// was held while the edit came in is printed beside the result.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { openWindow, serverForFile, startServer } from "./harness.mjs";
import { clangdReady, editorWindow, goToFile, until, writeCompileCommands } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 300_000 });
const STEP_MS = 60_000;

const USERS = Array.from({ length: 24 }, (_, i) => `user${String(i).padStart(2, "0")}.cpp`);
const LIMITS_H = "#pragma once\nint getLimit(int n);\n";
const LIMITS_CPP = '#include "limits.h"\n\nint getLimit(int n) { return n * 2; }\n';
const userCpp = (i) =>
  `#include "limits.h"\n\nint use${i}(int n) {\n  return getLimit(n) + getLimit(n + 1) + getLimit(n + 2) + getLimit(n + 3);\n}\n`;

describe("a rename across many open editors", () => {
  let browser;
  let page;
  let tree;
  let again;
  const files = { "limits.h": LIMITS_H, "limits.cpp": LIMITS_CPP, "notes.txt": "notes\n" };
  for (const [i, name] of USERS.entries()) files[name] = userCpp(i);

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for (.*/)?${name.replace(/\./g, "\\.")}$`) });
  const textOf = async (name) => (await editorOf(name).locator(".cm-line").allTextContents()).join("\n");
  const onDisk = (name) => readFile(join(tree, name), "utf8");
  const tabs = () => page.getByRole("region", { name: "Editor", exact: true }).getByRole("tab");

  async function open(name) {
    await goToFile(page, name, { exact: true, timeoutMs: STEP_MS });
    await editorOf(name).waitFor({ timeout: STEP_MS });
  }

  // Renames `from` in limits.cpp through the dialog and applies the preview.
  async function rename(from, to) {
    await tabs().filter({ hasText: "limits.cpp" }).first().click();
    const line = editorOf("limits.cpp").locator(".cm-line").nth(2);
    await line.getByText(from, { exact: true }).click();
    await page.keyboard.press("Shift+F6");
    await editorOf("limits.cpp").locator(".cm-tk-rename-primary").waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Shift+F6");
    const ask = page.getByRole("dialog", { name: "Rename" });
    const field = ask.getByLabel("New name");
    await until(async () => (await field.inputValue()) === from, "the current name offered", STEP_MS);
    await field.fill(to);
    await page.keyboard.press("Enter");
    const preview = page.getByRole("dialog", { name: "Preview: Rename" });
    await preview.waitFor({ timeout: STEP_MS });
    await preview.getByRole("region", { name: join(tree, USERS[23]) }).waitFor({ timeout: STEP_MS });
    await preview.getByRole("button", { name: "Apply" }).click();
    await preview.waitFor({ state: "detached" });
  }

  before(async () => {
    ({ browser, page, tree } = await editorWindow(server, {
      id: "e2e-editor-rename-open",
      files,
      timeoutMs: STEP_MS,
    }));
    await writeCompileCommands(tree, ["limits.cpp", ...USERS]);
    for (const name of [...USERS, "limits.cpp"]) await open(name);
    await clangdReady(page);
  });

  after(async () => {
    await browser?.stop();
    await again?.stop();
    await server.stop?.();
  });

  it("renames in every open editor and on disk, saves them all, and keys typed meanwhile land", async () => {
    // The main thread's long tasks from here on, for the report.
    await page.evaluate(() => {
      window.__heldMs = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.__heldMs.push(entry.duration);
      }).observe({ type: "longtask" });
    });
    await rename("getLimit", "limitOf");

    // Keys typed into a file the rename does not touch, while the edit comes into the editors.
    await open("notes.txt");
    await editorOf("notes.txt").locator(".cm-line").first().click();
    await page.keyboard.press("End");
    await page.keyboard.type(" typed");
    await until(
      async () => (await textOf("notes.txt")).startsWith("notes typed"),
      "the keys typed meanwhile",
      STEP_MS,
      async () => textOf("notes.txt"),
    );

    for (const name of ["limits.h", "limits.cpp", ...USERS])
      await until(
        async () => !(await onDisk(name)).includes("getLimit") && (await onDisk(name)).includes("limitOf"),
        `${name} renamed on disk`,
        STEP_MS,
        async () => onDisk(name),
      );
    // No renamed editor is modified: each took the edit as saved text.
    await until(
      async () =>
        (await tabs()
          .filter({ hasText: /user|limits/ })
          .getByLabel("Unsaved changes")
          .count()) === 0,
      "no renamed editor left modified",
      STEP_MS,
    );
    // Each editor shows the new name when it comes to the front.
    for (const name of [USERS[0], USERS[11], USERS[23], "limits.cpp"]) {
      await tabs().filter({ hasText: name }).first().click();
      await until(
        async () => /limitOf\(n \+ 3\)|int limitOf\(int n\)/.test(await textOf(name)),
        `${name} shows the new name`,
        STEP_MS,
        async () => textOf(name),
      );
      assert.doesNotMatch(await textOf(name), /getLimit/);
    }
    const held = (await page.evaluate(() => window.__heldMs)).sort((x, y) => y - x);
    console.log(
      `# the page's longest tasks while the rename came in, ms: ${
        held.length > 0
          ? held
              .slice(0, 5)
              .map((ms) => ms.toFixed(0))
              .join(", ")
          : "none of 50 ms or more"
      }`,
    );
  });

  it("killed once the rename is on the disk, starts again with every file and open editor renamed", async () => {
    // Not open, the header was renamed by clangd from its earlier text: it is opened first.
    await open("limits.h");
    await clangdReady(page);
    await rename("limitOf", "capOf");
    // Every file on disk, the open ones' too, holds the new name before the apply answers.
    for (const name of ["limits.h", "limits.cpp", ...USERS])
      await until(
        async () => (await onDisk(name)).includes("capOf"),
        `${name} renamed on disk`,
        STEP_MS,
        async () => `${await onDisk(name)} ${(await page.getByRole("dialog").allTextContents()).join(" | ")}`,
      );
    server.kill();
    await server.exited();
    again = await startServer({ home: server.home, quorrel: server.quorrel });
    await page.close();
    ({ page } = await openWindow(browser.context, again.url));
    for (const name of ["limits.h", "limits.cpp", ...USERS])
      assert.doesNotMatch(await onDisk(name), /limitOf/, `${name} holds the earlier name`);
    // The restored editors show the files as they are, nothing unsaved.
    await tabs().filter({ hasText: USERS[5] }).first().click();
    await until(
      async () => /capOf\(n \+ 3\)/.test(await textOf(USERS[5])),
      `${USERS[5]} shows the new name`,
      STEP_MS,
      async () => textOf(USERS[5]),
    );
    assert.equal(await tabs().getByLabel("Unsaved changes").count(), 0);
    // A kill before the edit's record went is told as finished, by the edit's name; else nothing is.
    const cut = page.getByRole("alert").filter({ hasText: "was cut off" });
    if ((await cut.count()) > 0) assert.match(await cut.first().textContent(), /"Rename limitOf".*hold the new text/);
  });
});
