// Inlay hints from Debian's clangd-16 (the protocol's own hints): the parameter names of a call, and
// the settings that hide them, also from a hint's own menu.
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 60_000;

const MAIN_CPP =
  "int area(int width, int height) { return width * height; }\n\nint main() {\n  return area(3, 4);\n}\n";

describe("inlay hints with clangd-16", () => {
  let browser;
  let page;
  let threadId;
  let call;

  const hints = () => page.locator(".cm-lsp-inlay");
  const hintTexts = async () => (await hints().allTextContents()).map((t) => t.trim());

  before(async () => {
    let tree;
    ({ browser, page, threadId, tree } = await editorWindow(server, {
      id: "e2e-editor-inlay",
      files: { "main.cpp": MAIN_CPP },
      timeoutMs: STEP_MS,
      onWindow: async (p) => {
        await pageCall(p)("editor_settings_set", {
          scope: "global",
          key: "languageServers",
          value: { clangd: { command: "clangd-16" } },
        });
      },
    }));
    call = pageCall(page);
    await writeFile(
      join(tree, "compile_commands.json"),
      JSON.stringify([
        { directory: tree, file: join(tree, "main.cpp"), arguments: ["c++", "-c", join(tree, "main.cpp")] },
      ]),
    );
    await goToFile(page, "main.cpp", { timeoutMs: STEP_MS });
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("shows the parameter names of a call and hides them when the setting is off", async () => {
    await until(
      async () => JSON.stringify(await hintTexts()) === JSON.stringify(["width:", "height:"]),
      "the parameter hints",
      120_000,
      async () => JSON.stringify(await hintTexts()),
    );
    const servers = await call("lsp_servers", { threadId });
    assert.ok(
      servers.some((s) => s.name === "clangd"),
      JSON.stringify(servers),
    );
    await call("editor_settings_set", { threadId, scope: "global", key: "editor.inlayHints", value: false });
    await until(async () => (await hints().count()) === 0, "the hints hidden", STEP_MS);
    await call("editor_settings_set", { threadId, scope: "global", key: "editor.inlayHints", value: true });
    await hints().first().waitFor({ timeout: STEP_MS });
  });

  it("switches the parameter hints off from a hint's own menu", async () => {
    await hints().first().click({ button: "right" });
    await page.getByRole("menuitem", { name: "Inlay hints", exact: true }).waitFor({ timeout: STEP_MS });
    await page.getByRole("menuitem", { name: "Disable parameter hints" }).click();
    await until(async () => (await hints().count()) === 0, "the parameter hints hidden", STEP_MS);
    // Written to the global layer: setting it back shows them again.
    await call("editor_settings_set", { threadId, scope: "global", key: "editor.inlay.parameters", value: true });
    await hints().first().waitFor({ timeout: STEP_MS });
  });
});
