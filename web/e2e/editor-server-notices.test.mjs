// What the language servers tell the user over the editor: the notice of a server whose program is
// not installed (dismissed for the page's life), and a server's own message as a notification.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";

import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until, STANDIN_LSP } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 60_000;

describe("language server notices", () => {
  let browser;
  let page;

  before(async () => {
    ({ browser, page } = await editorWindow(server, {
      id: "e2e-editor-server-notices",
      files: { "main.cpp": "int main() { return 0; }\n", "main.go": "package main\n\nfunc main() {}\n" },
      timeoutMs: STEP_MS,
      onWindow: async (p) => {
        const script = join(server.home, "standin.json");
        await writeFile(
          script,
          JSON.stringify({
            capabilities: { textDocumentSync: 1 },
            on: {
              "textDocument/didOpen": [
                { method: "window/showMessage", params: { type: 2, message: "The module cache is out of date." } },
              ],
            },
          }),
        );
        await pageCall(p)("editor_settings_set", {
          scope: "global",
          key: "languageServers",
          value: {
            clangd: { command: "clangd-that-is-not-installed" },
            gopls: { command: "python3", args: [STANDIN_LSP, "--script", script] },
          },
        });
      },
    }));
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("says which server is not installed and how to name its program, until dismissed", async () => {
    await goToFile(page, "main.cpp", { timeoutMs: STEP_MS });
    const notice = page.getByRole("alert").filter({ hasText: "The language server clangd is not installed." });
    await notice.waitFor({ timeout: STEP_MS });
    await notice.getByText("languageServers.clangd.command").waitFor();
    await notice.getByRole("button", { name: "Dismiss" }).click();
    await notice.waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("shows a server's window/showMessage as a notification titled with its name", async () => {
    await goToFile(page, "main.go", { timeoutMs: STEP_MS });
    const message = page.locator("[data-status-message]");
    await until(
      async () =>
        ((await message.textContent()) ?? "").includes("Language server gopls: The module cache is out of date."),
      "the server's message",
      STEP_MS,
      () => message.textContent(),
    );
  });
});
