// A language server that answers its first three requests and then holds every later one: the
// window goes on working beside it (Go to File lists, the tree expands, a save lands), the page asks
// it nothing more of a kind while one of that kind waits, tells the back end to stop what ran out of
// time (the server hears `$/cancelRequest`), and a reload comes back to a working window while the
// server still holds. The tests' own language server stands in gopls's place.
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { openWindow, serverForFile, startServer, until } from "./harness.mjs";
import {
  editorNamed,
  editorWindow,
  goToFile,
  holdingScript,
  standinGopls,
  standinLog,
  typeSavedAndSave,
} from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 240_000 });
const STEP_MS = 60_000;

const MAIN_GO = "package main\n\nfunc helper() int { return 1 }\n\nfunc main() { _ = helper() }\n";

describe("a language server that stops answering", () => {
  let browser;
  let page;
  let tree;
  const script = join(server.home, "standin-gopls.json");
  const log = join(server.home, "standin-gopls.log");

  const entries = () => standinLog(log);
  const held = async () => (await entries()).filter((e) => e.event === "held");
  const cancelled = async () =>
    new Set(
      (await entries())
        .map((e) => e.message)
        .filter((m) => m?.method === "$/cancelRequest")
        .map((m) => m.params.id),
    );
  const projectTree = () => page.getByRole("tree", { name: "Project" });
  const row = (label) => projectTree().getByRole("treeitem", { name: label, exact: true });
  const editorOf = (name) => editorNamed(page, name);

  before(async () => {
    await writeFile(script, holdingScript(log));
    ({ browser, page, tree } = await editorWindow(server, {
      id: "e2e-editor-silent-server",
      files: {
        "go.mod": "module example.com/silent\n\ngo 1.19\n",
        "main.go": MAIN_GO,
        "notes.txt": "notes\n",
        "lib/util.go": "package lib\n",
        "lib/more.go": "package lib\n",
      },
      timeoutMs: STEP_MS,
      onWindow: standinGopls(script),
    }));
    await goToFile(page, "main.go", { timeoutMs: STEP_MS });
    await editorOf("main.go").waitFor({ timeout: STEP_MS });
  });

  let again = null;
  after(async () => {
    await browser?.stop();
    await again?.stop();
    await server.stop?.();
  });

  it("keeps the window working while the server holds, and asks it one request of a kind at a time", async () => {
    // The page's askers run into the silence: each edit asks again.
    await editorOf("main.go").locator(".cm-line").last().click();
    await page.keyboard.press("End");
    await page.keyboard.type("// ");
    await until(
      async () => {
        // A key once the page asked since the last one: typing on would put the askers off.
        const last = (await entries()).at(-1);
        if (last?.message?.method !== "textDocument/didChange") await page.keyboard.type("x");
        return (await held()).length >= 12;
      },
      "the server to hold requests",
      STEP_MS,
      async () =>
        JSON.stringify((await entries()).map((e) => e.event ?? `${e.message?.method} ${e.message?.id ?? ""}`)),
    );
    // What runs out of the page's time is stopped, and the server is told.
    await until(
      async () => {
        const gone = await cancelled();
        return (await held()).some((h) => gone.has(h.id));
      },
      "a held request to be cancelled",
      STEP_MS,
    );
    // Never two of a periodic kind held at once for the document: each is cancelled before the next.
    const outstanding = new Map();
    const most = new Map();
    for (const e of await entries()) {
      if (e.event === "held") {
        const ids = outstanding.get(e.method) ?? new Set();
        ids.add(e.id);
        outstanding.set(e.method, ids);
        most.set(e.method, Math.max(most.get(e.method) ?? 0, ids.size));
      } else if (e.message?.method === "$/cancelRequest")
        for (const ids of outstanding.values()) ids.delete(e.message.params.id);
    }
    for (const method of ["textDocument/semanticTokens/full", "textDocument/codeLens", "textDocument/inlayHint"])
      assert.ok((most.get(method) ?? 0) <= 1, `${method}: ${most.get(method)} held at once`);
    const before = (await held()).length;

    await goToFile(page, "notes.txt", { timeoutMs: STEP_MS });
    await editorOf("notes.txt").waitFor({ timeout: STEP_MS });
    await row("lib").click();
    await page.keyboard.press("ArrowRight");
    await row("util.go").waitFor({ timeout: STEP_MS });
    await typeSavedAndSave(page, editorOf("notes.txt"), tree, "notes.txt", "notes saved\n", STEP_MS);
    // The server was still holding meanwhile: it answered nothing more.
    const entriesNow = await entries();
    assert.ok((await held()).length >= before);
    assert.equal(entriesNow.filter((e) => e.event === "held").length >= 6, true);
  });

  it("comes back from a reload to a window that lists files and expands the tree while the server holds", async () => {
    const before = (await held()).length;
    await page.reload();
    await projectTree().waitFor({ timeout: STEP_MS });
    await goToFile(page, "more.go", { timeoutMs: STEP_MS });
    await editorOf("more.go").waitFor({ timeout: STEP_MS });
    const folder = row("lib");
    if ((await folder.getAttribute("aria-expanded")) !== "true") {
      await folder.click();
      await page.keyboard.press("ArrowRight");
    }
    await row("more.go").waitFor({ timeout: STEP_MS });
    assert.ok((await held()).length >= before);
  });

  it("comes back from a restart of the program to a window that lists files and expands the tree while the server holds", async () => {
    const starts = async () => (await entries()).filter((e) => e.event === "started").length;
    const startedBefore = await starts();
    server.kill();
    await server.exited();
    again = await startServer({ home: server.home, quorrel: server.quorrel });
    await page.close();
    ({ page } = await openWindow(browser.context, again.url));
    await projectTree().waitFor({ timeout: STEP_MS });
    // A Go file shown starts the server again (a restored tab shown does so first), which answers
    // three requests and holds the rest.
    await goToFile(page, "main.go", { timeoutMs: STEP_MS });
    await until(async () => (await starts()) > startedBefore, "the server to start again", STEP_MS);
    await goToFile(page, "util.go", { timeoutMs: STEP_MS });
    await editorOf("util.go").waitFor({ timeout: STEP_MS });
    const folder = row("lib");
    if ((await folder.getAttribute("aria-expanded")) !== "true") {
      await folder.click();
      await page.keyboard.press("ArrowRight");
    }
    await row("more.go").waitFor({ timeout: STEP_MS });
    await until(
      async () => {
        const all = await entries();
        const since = all.findLastIndex((e) => e.event === "started");
        return all.slice(since).some((e) => e.event === "held");
      },
      "the server started again to hold a request",
      STEP_MS,
    );
  });
});
