// A language server that answers its first three requests and then holds every later one, with two
// hundred of its requests held: what a window with several documents open asks it (semantic tokens,
// code vision, inlay hints, hovers, completion) and a pile of symbol searches for the same server,
// half through the page's command layer and half from outside the page through the command
// endpoint. Meanwhile Go to File lists, the tree expands, another thread's row opens its thread, a
// save lands and the tree shows the file changed from `git_status`; a reload and a restart of the
// program come back to a window that lists and expands while the server still holds. The tests' own language server stands in gopls's place.
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { createQuietThread, openWindow, serverForFile, startServer, until } from "./harness.mjs";
import {
  editorNamed,
  editorWindow,
  goToFile,
  holdingScript,
  standinGopls,
  standinLog,
  typeSavedAndSave,
} from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 300_000 });
const STEP_MS = 60_000;
const HELD = 200;
const ID = "e2e-editor-silent-pile";

const MAIN_GO = "package main\n\nfunc helper() int { return 1 }\n\nfunc main() { _ = helper() }\n";
const UTIL_GO = "package lib\n\nfunc Util() int { return 2 }\n";
const MORE_GO = "package lib\n\nfunc More() int { return Util() }\n";

describe("a pile of requests held by a language server that stopped answering", () => {
  let browser;
  let page;
  let tree;
  let threadId;
  let origin = server.origin;
  let token = server.token;
  const outside = new AbortController();
  const script = join(server.home, "standin-gopls.json");
  const log = join(server.home, "standin-gopls.log");

  const entries = () => standinLog(log);
  // The requests of the server started last that it never answered.
  const heldNow = async () => {
    const all = await entries();
    return all.slice(all.findLastIndex((e) => e.event === "started")).filter((e) => e.event === "held");
  };
  const startedPids = async () => (await entries()).filter((e) => e.event === "started").map((e) => e.pid);
  // The server started last still runs, was told to stop nothing and holds at least `count`: it
  // answered nothing since its third request.
  const stillHolding = async (count) => {
    const pid = (await startedPids()).at(-1);
    assert.doesNotThrow(() => process.kill(pid, 0), "the language server still runs");
    const all = await entries();
    const since = all.slice(all.findLastIndex((e) => e.event === "started"));
    assert.ok(!since.some((e) => e.message?.method === "shutdown" || e.message?.method === "exit"));
    assert.ok((await heldNow()).length >= count, `${(await heldNow()).length} held, ${count} wanted`);
  };

  const projectTree = () => page.getByRole("tree", { name: "Project" });
  const row = (label) => projectTree().getByRole("treeitem", { name: label, exact: true });
  const rail = () => page.getByRole("complementary", { name: "Threads" });
  const show = async (name) => {
    await rail().getByRole("row", { name }).click();
    await page.getByRole("region", { name: `Session of ${name}`, exact: true }).waitFor({ timeout: STEP_MS });
  };
  const expandLib = async (child) => {
    const folder = row("lib");
    await folder.waitFor({ timeout: STEP_MS });
    if ((await folder.getAttribute("aria-expanded")) !== "true") {
      await folder.click();
      await page.keyboard.press("ArrowRight");
    }
    await row(child).waitFor({ timeout: STEP_MS });
  };
  // A symbol search for the thread's servers, sent as another caller of the program would send it;
  // its answer is never waited for.
  const searchFromOutside = (n) =>
    fetch(`${origin}/__ipc/invoke`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Tarnwick-Token": token },
      body: JSON.stringify({ cmd: "lsp_workspace_symbols", label: "main", args: { threadId, query: `q${n}` } }),
      signal: outside.signal,
    }).catch(() => null);

  before(async () => {
    await writeFile(
      script,
      holdingScript(log, { completionProvider: { triggerCharacters: ["."] }, workspaceSymbolProvider: true }),
    );
    let work;
    ({ browser, page, tree, threadId, work } = await editorWindow(server, {
      id: ID,
      files: {
        "go.mod": "module example.com/silent\n\ngo 1.19\n",
        "main.go": MAIN_GO,
        "notes.txt": "notes\n",
        "lib/util.go": UTIL_GO,
        "lib/more.go": MORE_GO,
      },
      timeoutMs: STEP_MS,
      onWindow: standinGopls(script),
    }));
    await createQuietThread(page, { name: "Other Work", projectId: ID, repo: join(work, "shop", "app") }, STEP_MS);
    await show("Edit Work");
  });

  after(async () => {
    outside.abort();
    await browser?.stop();
    await again?.stop();
    await server.stop?.();
  });
  let again = null;

  it("keeps the window working while two hundred requests are held", async () => {
    // Three documents open in the editor, each asked for what a view of it shows.
    for (const name of ["main.go", "util.go", "more.go"]) {
      await goToFile(page, name, { timeoutMs: STEP_MS });
      await editorNamed(page, name).waitFor({ timeout: STEP_MS });
    }
    await until(async () => (await heldNow()).length > 0, "the server to hold a request", STEP_MS);
    // Hovers over the words of the document in view, and a completion asked by key.
    const editor = editorNamed(page, "more.go");
    for (const word of ["More", "Util", "int", "return"]) await editor.getByText(word).first().hover();
    await editor.locator(".cm-line").last().click();
    await page.keyboard.press("End");
    await page.keyboard.press("Control+Space");
    await page.keyboard.press("Escape");
    const fromThePage = (await heldNow()).length;
    // The rest of the pile: symbol searches for the same server, half through the page's own command
    // layer, as its symbol search sends them, half from outside the page through the command endpoint.
    const throughThePage = Math.floor((HELD - fromThePage) / 2);
    await page.evaluate(
      ([count, threadId]) => {
        for (let n = 0; n < count; n++)
          window.__ipc.invoke("lsp_workspace_symbols", { threadId, query: `p${n}` }).catch(() => null);
      },
      [throughThePage, threadId],
    );
    for (let n = 0; fromThePage + throughThePage + n < HELD; n++) void searchFromOutside(n);
    await until(
      async () => (await heldNow()).length >= HELD,
      `the server to hold ${HELD} requests`,
      STEP_MS,
      async () => `${(await heldNow()).length} held`,
    );
    const kinds = {};
    for (const h of await heldNow()) kinds[h.method] = (kinds[h.method] ?? 0) + 1;
    console.log(
      `held: ${JSON.stringify(kinds)} (${fromThePage} asked by the views, ${throughThePage} searches by the page)`,
    );

    await goToFile(page, "notes.txt", { timeoutMs: STEP_MS });
    const notes = editorNamed(page, "notes.txt");
    await notes.waitFor({ timeout: STEP_MS });
    await expandLib("util.go");
    await show("Other Work");
    await show("Edit Work");
    await notes.waitFor({ timeout: STEP_MS });
    await typeSavedAndSave(page, notes, tree, "notes.txt", "notes saved\n", STEP_MS);
    // The tree marks the file changed once `git_status` answered.
    await projectTree()
      .locator(".pt-state-modified")
      .filter({ has: page.getByText("notes.txt", { exact: true }) })
      .first()
      .waitFor({ timeout: STEP_MS });
    await stillHolding(HELD);
  });

  it("comes back from a reload to a window that lists files and expands the tree while the server holds", async () => {
    const pids = await startedPids();
    await page.reload();
    await projectTree().waitFor({ timeout: STEP_MS });
    await goToFile(page, "more.go", { timeoutMs: STEP_MS });
    await editorNamed(page, "more.go").waitFor({ timeout: STEP_MS });
    await expandLib("more.go");
    assert.deepEqual(await startedPids(), pids, "the same server, not one started again");
    await stillHolding(HELD);
  });

  it("comes back from a restart of the program to a window that lists files and expands the tree while the server holds", async () => {
    const starts = (await startedPids()).length;
    outside.abort();
    server.kill();
    await server.exited();
    again = await startServer({ home: server.home, quorrel: server.quorrel });
    ({ origin, token } = again);
    await page.close();
    ({ page } = await openWindow(browser.context, again.url));
    await projectTree().waitFor({ timeout: STEP_MS });
    // A Go file shown starts the server again (a restored tab shown does so first), which answers
    // three requests and holds the rest.
    await goToFile(page, "main.go", { timeoutMs: STEP_MS });
    await until(async () => (await startedPids()).length > starts, "the server to start again", STEP_MS);
    await until(async () => (await heldNow()).length > 0, "the server started again to hold", STEP_MS);
    await goToFile(page, "util.go", { timeoutMs: STEP_MS });
    await editorNamed(page, "util.go").waitFor({ timeout: STEP_MS });
    await expandLib("more.go");
    await stillHolding(1);
  });
});
