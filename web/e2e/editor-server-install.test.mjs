// A Python server installed by the tools installer after a Python file asked for one: the real npm
// fetches pyright from the registry into this run's own tools folder (under the server's private
// data folder and HOME), and with no restart, of the program or of the server, a file opened after it
// gets pyright's completions and the file that was already open its diagnostics.
import assert from "node:assert/strict";
import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { completeUntil, editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 600_000 });
const STEP_MS = 60_000;

const MAIN_PY = "import os\n\nprint(os.getcwd())\nprint(undefined_name)\n";
const USE_PY = "import os\n\nvalue = 1\n";

describe("a Python language server installed after a Python file was opened", () => {
  let browser;
  let page;
  let threadId;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for (.*/)?${name.replace(/\./g, "\\.")}$`) });
  const call = (cmd, args) => pageCall(page)(cmd, args);
  const lspServer = async (name) => (await call("lsp_servers", { threadId })).find((s) => s.name === name);

  before(async () => {
    ({ browser, page, threadId } = await editorWindow(server, {
      id: "e2e-editor-server-install",
      files: { "main.py": MAIN_PY, "use.py": USE_PY },
      timeoutMs: STEP_MS,
    }));
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("starts pyright for the open file and a new one once the tools installer has installed it", async () => {
    await goToFile(page, "main.py", { exact: true, timeoutMs: STEP_MS });
    await editorOf("main.py").waitFor({ timeout: STEP_MS });
    await until(async () => (await lspServer("pyright"))?.status === "missing", "pyright to be missing", STEP_MS);
    const notice = page.getByRole("alert").filter({ hasText: "The language server pyright is not installed." });
    await notice.waitFor({ timeout: STEP_MS });

    const listed = (await call("tools_list")).find((t) => t.name === "pyright");
    assert.equal(listed.state, "notInstalled");
    assert.equal(listed.origin, "npm");
    // The installer's own command with its channel, as the pages call it; no restart of the server
    // follows it here: the next Python file opened finds the program.
    const answer = await page.evaluate(
      () =>
        new Promise((done) => {
          const events = [];
          window.__ipc
            .invokeWithChannel(
              "tools_install",
              { name: "pyright", request: "e2e-pyright-1" },
              "onEvent",
              (event) => events.push(event),
              { drained: true },
            )
            .then(
              (value) => done({ value, events }),
              (error) => done({ error: String(error), events }),
            );
        }),
    );
    assert.ok(!answer.error, `the install failed: ${answer.error} ${JSON.stringify(answer.events.slice(-5))}`);
    assert.equal(answer.value.state, "installed");
    assert.ok(answer.value.path.startsWith(server.quorrel), `installed at ${answer.value.path}`);
    assert.ok(answer.events.some((e) => e.event === "finished"));

    // A file opened after it finds pyright: the members of `os` after the dot.
    await goToFile(page, "use.py", { exact: true, timeoutMs: STEP_MS });
    await editorOf("use.py").waitFor({ timeout: STEP_MS });
    await until(
      async () => (await lspServer("pyright"))?.status === "ready",
      "pyright to be ready",
      STEP_MS,
      async () => JSON.stringify(await lspServer("pyright")),
    );
    await editorOf("use.py").locator(".cm-line").nth(2).click();
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    const list = page.locator(".cm-tooltip-autocomplete");
    const labels = () => list.locator(".cm-completionLabel").allTextContents();
    await completeUntil(page, editorOf("use.py"), {
      typed: "os.",
      shown: async () => (await labels()).length > 0,
      what: "the members of os listed",
      timeoutMs: STEP_MS * 2,
    });
    await page.keyboard.type("getc");
    // The first list may hold only what the server had read by then, and close once the letters
    // filter all of it away: the list is asked for again, as a person would.
    await until(
      async () => {
        if ((await labels()).includes("getcwd")) return true;
        if (!(await list.isVisible())) await page.keyboard.press("Control+Space");
        return false;
      },
      "getcwd listed",
      STEP_MS,
      async () => JSON.stringify(await labels()),
    );
    await page.keyboard.press("Escape");

    // The file opened before the install is pyright's too: its error on the undefined name, and no
    // notice any more.
    await goToFile(page, "main.py", { exact: true, timeoutMs: STEP_MS });
    const errors = editorOf("main.py").locator(".cm-lintRange-error");
    await until(async () => (await errors.count()) > 0, "the undefined name marked", STEP_MS);
    assert.match((await errors.allTextContents()).join(" "), /undefined_name/);
    await notice.waitFor({ state: "detached", timeout: STEP_MS });
    const servers = await call("lsp_servers", { threadId });
    assert.equal(servers.filter((s) => s.name === "pyright").length, 1);
  });
});
