// A custom agent set up as a new user would, in Agents › Agent Profiles without touching its JSON: the
// MCP server each session is given and the agent's start-up screen, saved into the profile's file;
// Copy Profile keeps both.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { editorWindow } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 30_000;

describe("the profile editor's MCP wiring and start-up screen", () => {
  let browser;
  let page;

  const stored = async (id) => JSON.parse(await readFile(join(server.quorrel, "agents", `${id}.json`), "utf8"));
  const openDialog = async () => {
    await page.getByRole("menubar").getByRole("menuitem", { name: "Agents" }).click();
    await page.getByRole("menuitem", { name: "Agent Profiles…" }).click();
    const dialog = page.getByRole("dialog", { name: "Agent Profiles" });
    await dialog.waitFor({ timeout: STEP_MS });
    return dialog;
  };

  before(async () => {
    ({ browser, page } = await editorWindow(server, {
      id: "e2e-profiles-editor",
      files: { "notes.txt": "notes\n" },
      timeoutMs: STEP_MS,
    }));
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("sets the MCP wiring and the start-up screen, and the copy keeps them", async () => {
    const dialog = await openDialog();
    await dialog.getByRole("option", { name: /^Quiet/ }).click();
    await dialog.getByRole("checkbox", { name: "Give each session the MCP server" }).check();
    const mcp = dialog.getByRole("group", { name: "MCP wiring" });
    await mcp.getByRole("button", { name: "Add" }).first().click();
    await mcp.getByRole("textbox", { name: "MCP arguments 1" }).fill("--mcp-config");
    await mcp.getByRole("button", { name: "Add" }).nth(1).click();
    await mcp.getByRole("textbox", { name: "MCP environment Name 1" }).fill("QUIET_MCP");
    await mcp.getByRole("textbox", { name: "MCP environment Value 1" }).fill("on");
    await mcp.getByRole("combobox", { name: "Passes the thread" }).selectOption({ label: "Yes" });

    const screen = dialog.getByRole("group", { name: "Start-up screen" });
    await screen.getByRole("checkbox", { name: "Answer the agent's start-up screen" }).check();
    // Half filled in, the profile says what is missing and is not saved.
    await screen.getByRole("textbox", { name: "Pointer of the selected option" }).fill("❯");
    await dialog.getByText("The start-up screen needs the ready prompt.").waitFor({ timeout: STEP_MS });
    assert.equal(await dialog.getByRole("button", { name: "Apply" }).isDisabled(), true);
    await screen.getByRole("textbox", { name: "Ready prompt" }).fill(">");
    await screen.getByRole("textbox", { name: "Frame character" }).fill("─");
    await screen.getByRole("textbox", { name: "Trust question" }).fill("Do you trust the files in this folder?");
    await screen.getByRole("textbox", { name: "Option that accepts" }).fill("Yes, proceed");
    await screen.getByRole("textbox", { name: "Option that declines" }).fill("No, exit");
    await screen.getByRole("textbox", { name: "Give up after, in milliseconds" }).fill("45000");
    await dialog.getByRole("button", { name: "Apply" }).click();
    await dialog.getByText("Saved “Quiet”.").waitFor({ timeout: STEP_MS });

    const quiet = await stored("quiet");
    assert.deepEqual(quiet.mcp, { args: ["--mcp-config"], env: { QUIET_MCP: "on" }, passesThread: true });
    assert.deepEqual(quiet.startupScreen, {
      trust: {
        question: "Do you trust the files in this folder?",
        accept: "Yes, proceed",
        reject: "No, exit",
        showsFolder: false,
      },
      pointer: "❯",
      ready: { prompt: ">", frame: "─" },
      deadlineMs: 45000,
    });

    // Shown again as saved, then copied under a new identifier.
    await dialog.getByRole("option", { name: /^Quiet/ }).click();
    assert.equal(await mcp.getByRole("textbox", { name: "MCP arguments 1" }).inputValue(), "--mcp-config");
    await dialog.getByRole("button", { name: "Copy Profile" }).click();
    await dialog.getByText("Duplicating: give it a new identifier.").waitFor({ timeout: STEP_MS });
    await dialog.getByRole("textbox", { name: "Identifier" }).fill("quiet-two");
    await dialog.getByRole("textbox", { name: "Display name" }).fill("Quiet Two");
    await dialog.getByRole("button", { name: "OK", exact: true }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    const copy = await stored("quiet-two");
    assert.deepEqual(copy.mcp, quiet.mcp);
    assert.deepEqual(copy.startupScreen, quiet.startupScreen);
    assert.equal(copy.command, quiet.command);
  });
});
