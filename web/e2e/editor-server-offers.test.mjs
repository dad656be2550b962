// The page asks each real server only what its `initialize` answer offers: a short scripted session
// (typing a call, a hover, Go to Declaration, Find Usages with its preview of a file not open) with
// typescript-language-server, pyright, gopls and clangd and then vtsls in its place, while
// every command the page sends is watched. No answer may be the back end's refusal of a feature the
// server never offered.
import assert from "node:assert/strict";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe } from "node:test";
import { invokeValue, pageCall, serverForFile } from "./harness.mjs";
import {
  clickWordIn,
  documentServerReady,
  editorWindow,
  goToFile,
  hoverWordUntil,
  until,
  writeCompileCommands,
} from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 300_000, fileTimeoutMs: 15 * 60_000 });
const STEP_MS = 90_000;

const NODE_SERVERS = fileURLToPath(new URL("../../tests/editor/lsp/node-servers/node_modules/.bin/", import.meta.url));

// Per language: the file the session types in, the declaring file, a file that stays closed, the
// line (0-based) of the call in the first, and what is typed below it.
const LANGUAGES = {
  typescript: {
    files: {
      "tsconfig.json": '{ "compilerOptions": { "strict": true }, "include": ["*.ts"] }\n',
      "lib.ts": 'export function greet(name: string): string {\n  return "hi " + name;\n}\n',
      "app.ts": 'import { greet } from "./lib";\n\nconsole.log(greet("a"));\n',
      "other.ts": 'import { greet } from "./lib";\n\nexport const shown = greet("closed");\n',
    },
    app: "app.ts",
    lib: "lib.ts",
    closed: 'export const shown = greet("closed");',
    line: 2,
    typed: 'const b = greet("b");',
    signature: "greet(name: string): string",
  },
  python: {
    files: {
      "lib.py": 'def greet(name: str) -> str:\n    return "hi " + name\n',
      "app.py": 'from lib import greet\n\nprint(greet("a"))\n',
      "other.py": 'from lib import greet\n\nshown = greet("closed")\n',
    },
    app: "app.py",
    lib: "lib.py",
    closed: 'shown = greet("closed")',
    line: 2,
    typed: 'b = greet("b")',
    signature: "greet(name: str) -> str",
  },
  go: {
    files: {
      "go.mod": "module shop\n\ngo 1.19\n",
      "lib.go": 'package main\n\nfunc greet(name string) string {\n\treturn "hi " + name\n}\n',
      "main.go": 'package main\n\nimport "fmt"\n\nfunc main() {\n\tfmt.Println(greet("a"))\n}\n',
      "other.go": 'package main\n\nvar shown = greet("closed")\n',
    },
    app: "main.go",
    lib: "lib.go",
    closed: 'var shown = greet("closed")',
    line: 5,
    typed: 'b := greet("b")',
    signature: "greet(name string) string",
  },
  c: {
    files: {
      "lib.h": "static inline int greet(int n) { return n + 1; }\n",
      "main.c": '#include "lib.h"\n\nint main(void) {\n  return greet(1);\n}\n',
      "other.c": '#include "lib.h"\n\nint shown(void) { return greet(2); }\n',
    },
    app: "main.c",
    lib: "lib.h",
    closed: "int shown(void) { return greet(2); }",
    line: 3,
    typed: "int b = greet(3);",
    signature: "greet(int n)",
  },
};

// The language commands the page sends, those not answered yet, and the ones the back end refused.
function watchCommands(page) {
  const watch = { pending: new Map(), sent: [], refused: [] };
  const command = (r) => {
    if (!r.url().includes("/__ipc/invoke")) return null;
    try {
      const cmd = JSON.parse(r.postData() ?? "{}").cmd;
      return typeof cmd === "string" && cmd.startsWith("lsp_") ? cmd : null;
    } catch {
      return null;
    }
  };
  page.on("request", (r) => {
    const cmd = command(r);
    if (!cmd) return;
    watch.sent.push(cmd);
    watch.pending.set(r, cmd);
  });
  page.on("requestfailed", (r) => watch.pending.delete(r));
  page.on("response", async (r) => {
    const cmd = command(r.request());
    if (!cmd) return;
    try {
      // A slow answer comes kept apart from its request (202 {"parked": ID}).
      const { status, value } = await invokeValue(r);
      if (status === 400 && value) {
        const { error } = value;
        watch.refused.push({ cmd, kind: error?.kind, message: error?.message });
      }
    } catch {
      // The page went first.
    } finally {
      watch.pending.delete(r.request());
    }
  });
  return watch;
}

// The requests that only a server's missing offer made fail.
const unoffered = (watch) =>
  watch.refused.filter((f) => f.kind === "editorUnavailable" && / offers /.test(f.message ?? ""));

async function session(page, threadId, language, server) {
  const l = LANGUAGES[language];
  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for (.*/)?${name.replace(/\./g, "\\.")}$`) });
  // The status widget names the worst server of the file first (another Python server may be missing).
  const listed = async () =>
    (await pageCall(page)("lsp_servers", { threadId })).filter((s) => s.name === server).map((s) => s.status);
  await goToFile(page, l.app, { exact: true, timeoutMs: STEP_MS });
  const app = editorOf(l.app);
  await app.waitFor({ timeout: STEP_MS });
  await until(async () => (await listed()).includes("ready"), `${server} ready`, STEP_MS, listed);
  // Typing a call below the existing one: completion, signature help and what follows a change.
  await app.locator(".cm-line").nth(l.line).click();
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  await page.keyboard.type(l.typed, { delay: 20 });
  await page.keyboard.press("Escape");
  // A hover over the call, asked until the server has read the declaring file too: while a
  // TypeScript server still loads the project, a lighter server of the open files alone answers,
  // and its declaration of the call is the import above it.
  const line = app.locator(".cm-line").nth(l.line);
  const hover = page.locator(".cm-tooltip-hover");
  await hoverWordUntil(line, "greet", hover.filter({ hasText: l.signature }), `${server} answering a hover`, STEP_MS);
  await page.mouse.move(0, 0);
  // Go to Declaration of the call opens the declaring file.
  await clickWordIn(line, "greet", STEP_MS);
  await page.keyboard.press("Control+b");
  const lib = editorOf(l.lib);
  await lib.waitFor({ timeout: STEP_MS });
  // Find Usages there; the usage in the file never opened is previewed from the file.
  await lib.locator(".cm-line").getByText("greet", { exact: true }).first().click();
  // The declaring file has just opened: its server is asked once the page holds it ready for that
  // document, else Alt+F7 only says there is none and no search starts.
  await documentServerReady(page, server, STEP_MS);
  await page.keyboard.press("Alt+F7");
  const usages = page.getByRole("region", { name: "Find Usages" });
  const row = usages.getByRole("treeitem").filter({ hasText: l.closed });
  await until(
    async () => {
      if (await row.isVisible()) return true;
      // An index still filling may not know the closed file yet: the search is run again.
      await usages
        .getByRole("button", { name: "Rerun Find Usages" })
        .click()
        .catch(() => {});
      return row.waitFor({ timeout: 5_000 }).then(
        () => true,
        () => false,
      );
    },
    `the usage in the closed file by ${server}`,
    STEP_MS,
    async () => usages.textContent(),
  );
  await row.click();
  await usages
    .getByRole("region", { name: "Preview" })
    .locator(".is-usage")
    .filter({ hasText: l.closed })
    .waitFor({ timeout: STEP_MS });
  assert.equal(await editorOf(Object.keys(l.files).find((f) => l.files[f].includes(l.closed))).count(), 0);
}

async function settled(watch) {
  await until(
    async () => watch.pending.size === 0,
    "every language command answered",
    STEP_MS,
    async () => JSON.stringify([...watch.pending.values()]),
  );
}

describe("requests with the real servers", () => {
  let browser;
  let page;
  let threadId;
  let watch;

  before(async () => {
    const files = Object.assign({}, ...["typescript", "python", "go", "c"].map((l) => LANGUAGES[l].files));
    let tree;
    ({ browser, page, tree, threadId } = await editorWindow(server, {
      id: "e2e-editor-server-offers",
      files,
      timeoutMs: STEP_MS,
      onWindow: async (p) => {
        watch = watchCommands(p);
        await pageCall(p)("editor_settings_set", {
          scope: "global",
          key: "languageServers",
          value: {
            vtsls: { enabled: false },
            "typescript-language-server": { command: join(NODE_SERVERS, "typescript-language-server") },
            pyright: { command: join(NODE_SERVERS, "pyright-langserver") },
          },
        });
      },
    }));
    await writeCompileCommands(tree, ["main.c", "other.c"]);
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  for (const [language, name] of [
    ["typescript", "typescript-language-server"],
    ["python", "pyright"],
    ["go", "gopls"],
    ["c", "clangd"],
  ])
    it(`asks ${name} only what it offers`, async (t) => {
      const before = watch.sent.length;
      await session(page, threadId, language, name);
      await settled(watch);
      assert.ok(watch.sent.length > before);
      t.diagnostic(`${watch.sent.length - before} language commands sent, ${watch.refused.length} refused so far`);
      assert.deepEqual(unoffered(watch), [], JSON.stringify(watch.refused));
    });

  // vtsls in typescript-language-server's place, on the same files.
  it("asks vtsls only what it offers", async (t) => {
    await pageCall(page)("editor_settings_set", {
      scope: "global",
      key: "languageServers",
      value: {
        vtsls: { command: join(NODE_SERVERS, "vtsls") },
        pyright: { command: join(NODE_SERVERS, "pyright-langserver") },
      },
    });
    const before = watch.sent.length;
    await session(page, threadId, "typescript", "vtsls");
    await settled(watch);
    assert.ok(watch.sent.length > before);
    t.diagnostic(`${watch.sent.length - before} language commands sent, ${watch.refused.length} refused so far`);
    assert.deepEqual(unoffered(watch), [], JSON.stringify(watch.refused));
  });
});
