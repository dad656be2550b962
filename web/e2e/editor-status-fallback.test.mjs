// The status bar names the real server a file is served by: with vtsls not installed, the
// typescript-language-server that serves the file in its place.
import assert from "node:assert/strict";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 240_000 });
const STEP_MS = 90_000;

const NODE_SERVERS = fileURLToPath(new URL("../../tests/editor/lsp/node-servers/node_modules/.bin/", import.meta.url));

describe("the status bar with vtsls not installed", () => {
  let browser;
  let page;
  let threadId;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for (.*/)?${name.replace(/\./g, "\\.")}$`) });
  const status = () => page.locator(".lsp-status").textContent();
  const listed = async (name) =>
    (await pageCall(page)("lsp_servers", { threadId })).filter((s) => s.name === name).map((s) => s.status);

  before(async () => {
    ({ browser, page, threadId } = await editorWindow(server, {
      id: "e2e-editor-status-fallback",
      files: {
        "tsconfig.json": '{ "compilerOptions": { "strict": true }, "include": ["*.ts"] }\n',
        "app.ts": "export const one: number = 1;\n",
      },
      timeoutMs: STEP_MS,
      onWindow: async (p) => {
        // vtsls at a command that is not there, as on a machine without it.
        await pageCall(p)("editor_settings_set", {
          scope: "global",
          key: "languageServers",
          value: {
            vtsls: { command: join(NODE_SERVERS, "no-such-vtsls") },
            "typescript-language-server": { command: join(NODE_SERVERS, "typescript-language-server") },
          },
        });
      },
    }));
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("names typescript-language-server in the status bar while vtsls is not installed", async () => {
    await goToFile(page, "app.ts", { exact: true, timeoutMs: STEP_MS });
    await editorOf("app.ts").waitFor({ timeout: STEP_MS });
    await until(
      async () => /^typescript-language-server: Ready/.test((await status()) ?? ""),
      "the serving server named first",
      STEP_MS,
      status,
    );
    assert.deepEqual(await listed("vtsls"), ["missing"]);
    // The missing one is still told of in the tooltip.
    assert.match((await page.locator(".lsp-status").getAttribute("title")) ?? "", /vtsls/);
  });
});
