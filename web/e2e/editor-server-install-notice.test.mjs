// A TypeScript file with neither of its servers installed: the status widget says so, each server's
// notice names the installer's command and origin, and Install on typescript-language-server's
// notice has the real npm fetch it from the registry into this run's own tools folder. The server
// then starts for the open file, whose notices go (the other, vtsls, is still missing, but the file is
// served), and Quick Documentation answers. Before it, the occurrences at the caret come from the
// syntax tree.
import assert from "node:assert/strict";
import { after, before, describe } from "node:test";
import { askUntilShown, pageCall, serverForFile } from "./harness.mjs";
import { clickWordIn, editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 600_000 });
const STEP_MS = 60_000;
const INSTALL_MS = 400_000;

const MAIN_TS =
  "/** Adds two numbers. */\nexport function add(a: number, b: number): number {\n  return a + b;\n}\n\nadd(1, 2);\n";

describe("a language server installed from its notice", () => {
  let browser;
  let page;
  let threadId;

  const editor = () => page.getByRole("textbox", { name: /^Editor for (.*\/)?main\.ts$/ });
  const call = (cmd, args) => pageCall(page)(cmd, args);
  const lspServer = async (name) => (await call("lsp_servers", { threadId })).find((s) => s.name === name);

  before(async () => {
    ({ browser, page, threadId } = await editorWindow(server, {
      id: "e2e-editor-server-install-notice",
      files: {
        "package.json": '{ "name": "sum", "private": true }\n',
        "tsconfig.json": "{}\n",
        "main.ts": MAIN_TS,
        "notes.txt": "plain words\n",
      },
      timeoutMs: STEP_MS,
    }));
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("installs typescript-language-server from its notice and the file gets help", async () => {
    // A file no server serves says so rather than leaving the widget out.
    await goToFile(page, "notes.txt", { exact: true, timeoutMs: STEP_MS });
    await until(
      async () => ((await page.locator(".lsp-status").textContent()) ?? "") === "No language server",
      "the widget to say No language server",
      STEP_MS,
      async () => page.locator(".lsp-status").textContent(),
    );

    await goToFile(page, "main.ts", { exact: true, timeoutMs: STEP_MS });
    await editor().waitFor({ timeout: STEP_MS });
    const notice = page
      .getByRole("alert")
      .filter({ hasText: "The language server typescript-language-server is not installed." });
    await notice.waitFor({ timeout: STEP_MS });
    const vtsls = page.getByRole("alert").filter({ hasText: "The language server vtsls is not installed." });
    await vtsls.waitFor({ timeout: STEP_MS });

    // The widget names the servers that are not installed instead of hiding.
    const status = page.locator(".lsp-status");
    await until(
      async () => /: Not installed \(\+1\)$/.test((await status.textContent()) ?? ""),
      "the widget to say Not installed",
      STEP_MS,
      async () => status.textContent(),
    );

    // The installer's own facts, no Homebrew hint on Linux.
    await notice.getByText("Command").waitFor({ timeout: STEP_MS });
    await notice.getByText("Origin").waitFor();
    await notice.getByText("npm", { exact: true }).waitFor();
    await notice
      .getByText("The package manager does its own network access; the editor does not open that connection.")
      .waitFor();
    assert.doesNotMatch((await notice.textContent()) ?? "", /brew/);

    // No server yet: the occurrences of a parameter come from the syntax tree, and say so.
    await clickWordIn(editor().locator(".cm-line").nth(2), "a", STEP_MS);
    const bySyntax = editor().locator('.cm-lsp-occurrence[title="Based on syntax (language server not ready)"]');
    await until(
      async () => (await bySyntax.count()) >= 2,
      "the occurrences of a by syntax",
      STEP_MS,
      async () => String(await bySyntax.count()),
    );
    assert.match((await bySyntax.allTextContents()).join(""), /^a+$/);

    await notice.getByRole("button", { name: "Install", exact: true }).click();
    // While it runs: Cancel instead of Install, and its progress.
    await notice.getByRole("button", { name: "Cancel", exact: true }).waitFor({ timeout: STEP_MS });
    await notice.getByRole("status").waitFor({ timeout: STEP_MS });

    const message = page.locator("[data-status-message]");
    await until(
      async () => ((await message.textContent()) ?? "").includes("typescript-language-server was installed."),
      "the install to end",
      INSTALL_MS,
      async () => `${await message.textContent()} ${JSON.stringify(await lspServer("typescript-language-server"))}`,
    );
    const listed = (await call("tools_list")).find((t) => t.name === "typescript-language-server");
    assert.equal(listed.state, "installed");
    assert.ok(listed.path.startsWith(server.quorrel), `installed at ${listed.path}`);

    // Restarted for the open file: ready, and both notices gone while it serves the file.
    await until(
      async () => (await lspServer("typescript-language-server"))?.status === "ready",
      "typescript-language-server ready",
      STEP_MS * 2,
      async () => JSON.stringify(await lspServer("typescript-language-server")),
    );
    await notice.waitFor({ state: "detached", timeout: STEP_MS });
    await vtsls.waitFor({ state: "detached", timeout: STEP_MS });
    // The widget's menu offers the other one's install.
    await status.click();
    await page.getByRole("menuitem", { name: "Install vtsls" }).waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");

    await clickWordIn(editor().locator(".cm-line").nth(5), "add", STEP_MS);
    const popup = page.getByRole("dialog", { name: "Quick Documentation" });
    // A server still reading the project answers late at first, after the page has given up on the
    // answer (5 s) and shown nothing: asked again while its answers show nothing.
    await askUntilShown(page, {
      cmd: "lsp_hover",
      ask: () => page.keyboard.press("Control+q"),
      again: () => page.keyboard.press("Escape"),
      shown: async () => /Adds two numbers\./.test((await popup.allTextContents()).join("")),
      what: "the documentation of add",
      timeoutMs: STEP_MS * 2,
    });
  });
});
