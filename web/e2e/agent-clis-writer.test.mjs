// The session's one writer with agent CLIs people run (installed from npm in tests/agents-cli), each
// in a thread the program made in a project, its view attached in the page. Claude Code asks whether
// to trust a project the user has not trusted: a message sent then is held at the question, and
// Restart Session keeps it (the new agent asks again, so it comes back to the composer with the
// reason). Gemini CLI stopped for 13 s across a send does not read the paste in time, so no Enter
// follows; sent again once it runs, only the Enter is typed and the message is submitted once.
import assert from "node:assert/strict";
import { mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe } from "node:test";
import {
  PATH_WITHOUT_NPM_TOOLS,
  answerFolderPicker,
  openWindow,
  serverForFile,
  startBrowser,
  until,
} from "./harness.mjs";
import { makeProject, signedInAgentHome } from "./fixtures.mjs";

const SOURCE = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const CLIS = join(SOURCE, "tests", "agents-cli", "node_modules", ".bin");
// A CI machine's variables make Ink-drawn CLIs (Gemini's) draw only their last frame, when they end.
const ciVariables = Object.fromEntries(
  Object.keys(process.env)
    .filter((name) => name === "CI" || name === "CONTINUOUS_INTEGRATION" || name.startsWith("CI_"))
    .map((name) => [name, undefined]),
);
const { server, it } = await serverForFile({
  testTimeoutMs: 180_000,
  fileTimeoutMs: 10 * 60_000,
  env: {
    ...ciVariables,
    PATH: `${CLIS}:${PATH_WITHOUT_NPM_TOOLS}`,
    ANTHROPIC_API_KEY: "sk-ant-api03-offline-key-0123456789ab",
    GEMINI_API_KEY: "offline-key-0123456789",
  },
});
const START_MS = 90_000;
const STEP_MS = 30_000;
const MESSAGE = "hello there";
// Longer than the writer's 10 s wait for the agent's read.
const STOPPED_MS = 13_000;

// The processes of a thread's agent: those started with its thread's variable.
async function agentProcesses(threadId) {
  const pids = [];
  for (const name of await readdir("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const environ = await readFile(join("/proc", name, "environ"), "latin1").catch(() => "");
    if (environ.split("\0").includes(`TARNWICK_THREAD=${threadId}`)) pids.push(Number(name));
  }
  return pids;
}

function signal(pids, name) {
  for (const pid of pids) {
    try {
      process.kill(pid, name);
    } catch {
      // Ended since: nothing to stop or go on.
    }
  }
}

describe("the session's one writer with agent CLIs", () => {
  let browser;
  let page;
  let work;
  let project;
  let current;
  const rail = () => page.getByRole("complementary", { name: "Threads" });
  const field = () => page.getByRole("textbox", { name: "Message to the agent" });
  const messageLine = () => page.getByRole("contentinfo").textContent();
  const rows = () =>
    page.evaluate(
      (id) =>
        [...document.querySelectorAll(`.session-terminal[data-thread-id="${id}"]:not([hidden]) .xterm-rows > div`)].map(
          (row) => row.textContent.trimEnd(),
        ),
      current,
    );
  const shown = async () => (await rows()).join("\n");
  const untilRows = (check, what, timeoutMs = STEP_MS) =>
    until(async () => check(await rows()), what, timeoutMs, shown);
  const told = (what) => until(async () => (await messageLine()).includes(what), `"${what}"`, STEP_MS, messageLine);
  const gate = () => page.evaluate((id) => window.__ipc.invoke("session_gate_state", { threadId: id }), current);
  const history = async () =>
    (await page.evaluate((id) => window.__ipc.invoke("request_history_load", { threadId: id }), current))
      .flatMap((s) => s.entries)
      .map((e) => [e.text, e.via]);

  const newThread = async (name, profile) => {
    await rail().getByRole("button", { name: "New thread" }).click();
    const dialog = page.getByRole("dialog", { name: "New Thread" });
    await dialog.getByLabel("Name").fill(name);
    await dialog.getByLabel("Agent").selectOption(profile);
    await dialog.getByRole("radio").check();
    await dialog.getByRole("button", { name: "Create Thread" }).click();
    const row = rail().getByRole("row", { name, exact: true });
    await row.waitFor({ timeout: STEP_MS });
    current = await row.getAttribute("data-thread-id");
    return current;
  };
  const typeAndEnter = async (text) => {
    await field().click();
    if (text) await page.keyboard.type(text);
    await page.keyboard.press("Enter");
  };

  before(async () => {
    browser = await startBrowser({ args: ["--disable-webgl"] });
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-writer-"));
    const home = server.home;
    await signedInAgentHome(home);
    project = join(work, "shop");
    await makeProject(project, {
      id: "e2e-writer",
      name: "Shop",
      externals: ["app"],
      files: { "README.md": "shop\n" },
    });
    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await page.getByRole("button", { name: "Open", exact: true }).click();
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("keeps a message held at Claude Code's trust question through Restart Session", async () => {
    await newThread("Claude Untrusted", "claude");
    await untilRows((r) => r.some((row) => row.includes("Trust this")), "Claude Code's trust question", START_MS);
    await until(async () => (await gate()).question === true, "the question left to the user", START_MS, gate);
    await typeAndEnter(MESSAGE);
    await told("A start-up question is on the agent's screen, so nothing was sent");
    assert.equal(await field().inputValue(), MESSAGE);

    await page.locator(".stage").getByRole("button", { name: "Restart Session" }).click();
    await page
      .getByRole("dialog", { name: "Restart Session" })
      .getByRole("button", { name: "Restart the Session" })
      .click();
    // The new agent asks again in the project still not trusted: the message comes back to the
    // composer, with the reason, and nothing was typed into the question.
    await until(
      async () =>
        (await field()
          .inputValue()
          .catch(() => "")) === MESSAGE,
      "the message back in the composer",
      START_MS,
      async () => `${await messageLine()} / ${await shown()}`,
    );
    await told("A start-up question is on the agent's screen, so nothing was sent");
    await untilRows((r) => r.some((row) => row.includes("Trust this")), "Claude Code's question again", START_MS);
    assert.ok(!(await shown()).includes(MESSAGE), await shown());
    assert.deepEqual(await history(), []);
    assert.equal(await page.locator(".session-ended").count(), 0);
  });

  it("submits a message once when Gemini CLI, stopped across its send, is sent it again", async () => {
    await page.evaluate((root) => window.__ipc.invoke("project_trust_set", { path: root, trusted: true }), project);
    await newThread("Gemini", "gemini");
    await untilRows(
      (r) => r.some((row) => row.includes("Type your message")) && !r.some((row) => row.includes("Do you trust")),
      "Gemini's prompt",
      START_MS,
    );
    await until(async () => (await gate()).state === "open", "the gate open", START_MS, gate);
    const pids = await agentProcesses(current);
    assert.ok(pids.length > 0);
    signal(pids, "SIGSTOP");
    const resumed = new Promise((resume) =>
      setTimeout(() => {
        signal(pids, "SIGCONT");
        resume();
      }, STOPPED_MS),
    );
    await typeAndEnter(MESSAGE);
    await until(
      async () => (await messageLine()).includes("The agent did not read the message within 10 s"),
      "the send not read in time",
      STOPPED_MS + STEP_MS,
      messageLine,
    );
    assert.equal(await field().inputValue(), MESSAGE);
    await resumed;
    // Gemini reads the paste into its input line once it runs again.
    await untilRows((r) => r.some((row) => row.includes(MESSAGE)), "the paste in Gemini's input line");
    await page.getByRole("button", { name: "Send", exact: true }).click();
    await told("The message was submitted to the agent.");
    assert.ok(!(await messageLine()).includes("did not read"), await messageLine());
    await until(async () => (await field().inputValue()) === "", "the composer emptied", STEP_MS);
    await untilRows(
      (r) => r.some((row) => row.trim() === `> ${MESSAGE}`) && r.some((row) => /^\s*>\s+Type your message/.test(row)),
      "the message submitted once and the input line empty",
    );
    const text = await shown();
    assert.ok(!text.includes(`${MESSAGE}${MESSAGE}`) && !text.includes(`${MESSAGE} ${MESSAGE}`), text);
    assert.deepEqual(await history(), [[MESSAGE, "user"]]);
  });
});
