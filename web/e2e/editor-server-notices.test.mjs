// What the language servers tell the user over the editor: the notice of a server whose program is
// not installed (dismissed for the page's life), a server's own messages as notifications, and the
// progress a server began and never ended named in the status item's tooltip.
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";

import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, serverStatusTooltip, until, STANDIN_LSP } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 60_000;
const LOAD_FAILED = "go.mod:3: invalid go version '1.23.0': must match format 1.23";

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
              // As gopls on a module its Go cannot load: a progress begun and never ended.
              initialized: [
                { method: "window/showMessage", params: { type: 1, message: LOAD_FAILED } },
                {
                  method: "$/progress",
                  params: {
                    token: "load",
                    value: { kind: "begin", title: "Error loading workspace", message: LOAD_FAILED },
                  },
                },
              ],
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
    // The editor's problem counts are drawn beside the notice, not over its first line.
    const covered = await notice.evaluate((el) => {
      const corner = el.closest(".cm-editor")?.querySelector(".cm-tk-inspections");
      if (!corner) return "no problem counts";
      // The first line: the title's height across the notice's width.
      const title = el.querySelector("strong").getBoundingClientRect();
      const box = el.getBoundingClientRect();
      const a = { top: title.top, bottom: title.bottom, left: box.left, right: box.right };
      const b = corner.getBoundingClientRect();
      const over = a.top < b.bottom && b.top < a.bottom && a.left < b.right && b.left < a.right;
      return over ? `the counts ${JSON.stringify(b)} over ${JSON.stringify(a)}` : null;
    });
    assert.equal(covered, null);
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

  it("names the server of an error it shows, and the progress it never ended and for how long, while busy", async () => {
    await goToFile(page, "main.go", { timeoutMs: STEP_MS });
    const noticesButton = page.locator("[data-tool-window-button=notifications]");
    if ((await noticesButton.getAttribute("aria-pressed")) !== "true") await noticesButton.click();
    // An error, under the server's name.
    await page
      .getByRole("region", { name: "Notifications" })
      .getByRole("alert")
      .filter({ hasText: "Language server gopls" })
      .filter({ hasText: LOAD_FAILED })
      .waitFor({ timeout: STEP_MS });

    const status = page.locator(".lsp-status");
    await until(
      async () => (await status.textContent()) === "gopls: busy",
      "gopls busy",
      STEP_MS,
      () => status.textContent(),
    );
    // The tooltip is read again on pointing at the item: the time it names grows.
    const PROGRESS = /gopls — busy \(.*\): Error loading workspace, running for (\d+) s: go\.mod:3: invalid go version/;
    const tooltip = () => serverStatusTooltip(page);
    const ran = async () => Number(PROGRESS.exec(await tooltip())?.[1] ?? -1);
    await until(async () => (await ran()) >= 0, "the progress named in the tooltip", STEP_MS, tooltip);
    const first = await ran();
    await until(async () => (await ran()) > first, "the time the progress ran grown", STEP_MS, tooltip);
  });
});
