// A profile whose file declares its MCP wiring and its start-up screen, neither of which the Agent
// Profiles dialog edits: both survive an edit of other fields and a Copy Profile.
import assert from "node:assert/strict";
import { readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { editorWindow } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 30_000;

const WIRED = {
  id: "wired",
  name: "Wired",
  command: "wired-agent",
  args: ["--quiet"],
  resume: { kind: "none" },
  mcp: { args: ["--mcp-config", "{config}"], env: { WIRED_MCP: "on" }, file: "{}", passesThread: true },
  startupScreen: {
    trust: {
      question: "Do you trust the files in this folder?",
      accept: "Yes, proceed",
      reject: "No, exit",
      showsFolder: false,
    },
    pointer: "❯",
    ready: { prompt: ">", frame: "─" },
    deadlineMs: 45000,
  },
  sessionSettings: [
    { id: "model", name: "Model", command: "/model {value}", values: [{ value: "fast", label: "Fast" }] },
  ],
};

describe("the profile editor keeps what it does not edit", () => {
  let browser;
  let page;

  const agents = () => join(server.quorrel, "agents");
  const stored = async (id) => JSON.parse(await readFile(join(agents(), `${id}.json`), "utf8"));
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
    await writeFile(join(agents(), "wired.json"), JSON.stringify(WIRED, null, 2));
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("an edited and saved profile, and its copy, keep its MCP wiring and start-up screen", async () => {
    const dialog = await openDialog();
    await dialog.getByRole("option", { name: /^Wired/ }).click();
    await dialog.getByRole("textbox", { name: "Display name" }).fill("Wired Renamed");
    await dialog.getByRole("textbox", { name: "Executable" }).fill("wired-agent-2");
    await dialog.getByRole("button", { name: "Apply" }).click();
    await dialog.getByText("Saved “Wired Renamed”.").waitFor({ timeout: STEP_MS });

    const saved = await stored("wired");
    assert.equal(saved.name, "Wired Renamed");
    assert.equal(saved.command, "wired-agent-2");
    assert.deepEqual(saved.args, WIRED.args);
    assert.deepEqual(saved.mcp, WIRED.mcp);
    assert.deepEqual(saved.startupScreen, WIRED.startupScreen);
    assert.deepEqual(saved.sessionSettings, WIRED.sessionSettings);

    await dialog.getByRole("option", { name: /^Wired Renamed/ }).click();
    await dialog.getByRole("button", { name: "Copy Profile" }).click();
    await dialog.getByText("Duplicating: give it a new identifier.").waitFor({ timeout: STEP_MS });
    await dialog.getByRole("textbox", { name: "Identifier" }).fill("wired-two");
    await dialog.getByRole("textbox", { name: "Display name" }).fill("Wired Two");
    await dialog.getByRole("button", { name: "OK", exact: true }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });

    const copy = await stored("wired-two");
    assert.equal(copy.id, "wired-two");
    assert.equal(copy.name, "Wired Two");
    assert.equal(copy.command, "wired-agent-2");
    assert.deepEqual(copy.mcp, WIRED.mcp);
    assert.deepEqual(copy.startupScreen, WIRED.startupScreen);
    assert.deepEqual(copy.sessionSettings, WIRED.sessionSettings);
    // The original is left as it was saved.
    assert.deepEqual(await stored("wired"), saved);
  });
});
