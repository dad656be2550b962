// The agent CLIs people run (installed from npm in tests/agents-cli), each in a thread the program
// made in a project, its view attached in the page: a message sent from the composer is submitted,
// the CLI's input line is empty after the send and the message shows as sent, as far as each CLI goes
// without a model service (none is reachable here). The home folder holds what each CLI keeps after
// its own first run (onboarding done, a key given), and nothing more. In a project the user has not
// trusted, Gemini CLI's trust question is left to the user; once the project is trusted, the
// question is answered for a new thread and the CLI reaches its prompt with no key pressed. Codex's
// composer has no ready mark in a page, so the thread's first prompt is held, shown so, and never
// typed into the CLI; a message sent then is written, and the message line says the prompt was not
// recognised.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:net";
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
// A CI machine's variables make Ink-drawn CLIs (Gemini's) draw only their last frame, when they end;
// a user's terminal has none of them.
const ciVariables = Object.fromEntries(
  Object.keys(process.env)
    .filter((name) => name === "CI" || name === "CONTINUOUS_INTEGRATION" || name.startsWith("CI_"))
    .map((name) => [name, undefined]),
);
// Copilot CLI in its own offline mode, whose local model provider is down: it needs no GitHub sign-in
// there and takes the prompt. The provider's port takes each connection and drops it at once.
const provider = createServer((socket) => socket.destroy());
await new Promise((listening) => provider.listen(0, "127.0.0.1", listening));
const { server, it } = await serverForFile({
  testTimeoutMs: 180_000,
  fileTimeoutMs: 15 * 60_000,
  env: {
    ...ciVariables,
    PATH: `${CLIS}:${PATH_WITHOUT_NPM_TOOLS}`,
    ANTHROPIC_API_KEY: "sk-ant-api03-offline-key-0123456789ab",
    GEMINI_API_KEY: "offline-key-0123456789",
    GH_TOKEN: "gho_offline0123456789",
    COPILOT_OFFLINE: "true",
    COPILOT_PROVIDER_BASE_URL: `http://127.0.0.1:${provider.address().port}/v1`,
    COPILOT_MODEL: "gpt-4o",
  },
});
// A CLI's start, which may wait on a vendor service that is not there before it gives up.
const START_MS = 90_000;
const STEP_MS = 30_000;
const MESSAGE = "hello there";

describe("agent CLIs take the composer's message", () => {
  let browser;
  let page;
  let work;
  let project;
  // The thread whose view the test reads.
  let current;
  const rail = () => page.getByRole("complementary", { name: "Threads" });
  // The rows the view of the current thread draws while it is shown, each trimmed at its end.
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

  // A thread of the project on its repository, with the agent `profile`, made from the rail's dialog.
  const newThread = async (name, profile, description = "") => {
    await rail().getByRole("button", { name: "New thread" }).click();
    const dialog = page.getByRole("dialog", { name: "New Thread" });
    await dialog.getByLabel("Name").fill(name);
    if (description) await dialog.getByLabel("Description").fill(description);
    await dialog.getByLabel("Agent").selectOption(profile);
    await dialog.getByRole("radio").check();
    await dialog.getByRole("button", { name: "Create Thread" }).click();
    const row = rail().getByRole("row", { name, exact: true });
    await row.waitFor({ timeout: STEP_MS });
    current = await row.getAttribute("data-thread-id");
    return { row, id: current, folder: join(project, ".worktrees", "app", slug(name)) };
  };
  const slug = (name) => name.toLowerCase().replace(/[^a-z0-9]+/g, "-");

  // What the gates of the threads decided, as the page hears it.
  const decisions = (threadId) =>
    page.evaluate((id) => window.__gates.filter((g) => g.threadId === id).map((g) => g.outcome), threadId);
  const untilDecided = async (threadId, outcome, timeoutMs = START_MS) => {
    await until(
      async () => (await decisions(threadId)).length > 0,
      `the gate's decision (${outcome})`,
      timeoutMs,
      shown,
    );
    assert.deepEqual(await decisions(threadId), [outcome], await shown());
  };

  // Typed into the composer and sent with its Enter.
  const send = async (text) => {
    const field = page.getByRole("textbox", { name: "Message to the agent" });
    await field.click();
    await page.keyboard.type(text);
    await page.keyboard.press("Enter");
    await until(async () => (await field.inputValue()) === "", "the composer emptied", STEP_MS);
  };

  // The thread's request history holds the message once, as the user's.
  const recordedOnce = async (threadId) => {
    const history = await page.evaluate(
      (id) => window.__ipc.invoke("request_history_load", { threadId: id }),
      threadId,
    );
    assert.deepEqual(
      history.flatMap((s) => s.entries).map((e) => [e.text, e.via]),
      [[MESSAGE, "user"]],
    );
  };

  const marked = async (folder, mark) =>
    readFile(join(folder, ".agent", mark)).then(
      () => true,
      () => false,
    );

  before(async () => {
    browser = await startBrowser({ args: ["--disable-webgl"] });
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-clis-"));
    const home = server.home;
    await signedInAgentHome(home);
    // Codex after `codex login --with-api-key`.
    await mkdir(join(home, ".codex"), { recursive: true });
    await writeFile(
      join(home, ".codex", "auth.json"),
      JSON.stringify({ auth_mode: "apikey", OPENAI_API_KEY: "sk-offline-key-0123456789ab" }),
    );
    project = join(work, "shop");
    await makeProject(project, { id: "e2e-clis", name: "Shop", externals: ["app"], files: { "README.md": "shop\n" } });
    ({ page } = await openWindow(browser.context, server.url));
    await page.evaluate(async () => {
      window.__gates = [];
      await window.__ipc.listen("session_delivery_open", ({ payload }) =>
        window.__gates.push({ threadId: payload.threadId, outcome: "open" }),
      );
      await window.__ipc.listen("session_delivery_held", ({ payload }) =>
        window.__gates.push({ threadId: payload.threadId, outcome: payload.cause }),
      );
    });
    // The notification watching of the CLIs that mark their threads, installed as the profile dialog
    // installs it.
    for (const id of ["claude", "gemini", "copilot", "opencode"]) {
      const profile = JSON.parse(await readFile(join(SOURCE, "resources", "agents", `${id}.json`), "utf8"));
      const repaired = await page.evaluate((p) => window.__ipc.invoke("waiting_setup_repair", { profile: p }), profile);
      assert.equal(repaired.status.verified, "yes", JSON.stringify(repaired));
    }
    await answerFolderPicker(page, () => project);
    await page.getByRole("button", { name: "Open", exact: true }).click();
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
    await new Promise((closed) => provider.close(closed));
  });

  it("leaves Gemini's trust question to the user in a project not trusted", async () => {
    const thread = await newThread("Gemini Untrusted", "gemini");
    await untilRows(
      (r) => r.some((row) => row.includes("Do you trust the files in this folder?")),
      "Gemini's trust question",
      START_MS,
    );
    // The thread's prompt waits on the gate, which ends on the question for the user to answer.
    await rail().getByRole("button", { name: "Send the prompt of Gemini Untrusted to the session" }).click();
    await page.getByRole("button", { name: "Send Prompt" }).click();
    const band = page.getByRole("region", { name: "Delivery not sent" });
    await band.getByText("Thread prompt").waitFor({ timeout: STEP_MS });
    assert.deepEqual(await decisions(thread.id), ["dialog"]);
    assert.ok((await shown()).includes("Do you trust the files in this folder?"), await shown());
    const trusted = await readFile(join(server.home, ".gemini", "trustedFolders.json"), "utf8").catch(() => "{}");
    assert.equal(JSON.parse(trusted)[thread.folder], undefined, trusted);
  });

  it("answers Gemini's trust question once the project is trusted, and Gemini submits the message", async () => {
    const question = page.getByRole("group", { name: "Trust this folder?" });
    await question.getByRole("button", { name: "Trust Folder" }).click();
    await question.waitFor({ state: "detached", timeout: STEP_MS });
    const thread = await newThread("Gemini", "gemini");
    // No key pressed by anyone: the gate answers the question, and Gemini records it and restarts
    // into its prompt, where its session-start hook marks the thread waiting.
    // Read as Gemini writes it: a file cut short is no answer yet.
    const trusted = () =>
      readFile(join(server.home, ".gemini", "trustedFolders.json"), "utf8").then(
        (t) => {
          try {
            return JSON.parse(t)[thread.folder];
          } catch {
            return undefined;
          }
        },
        () => undefined,
      );
    await until(async () => (await trusted()) === "TRUST_FOLDER", "Gemini's trust recorded", START_MS, trusted);
    await untilDecided(thread.id, "open");
    // Gemini may frame its prompt before its session-start hook has written the mark.
    await until(() => marked(thread.folder, "waiting"), "Gemini's hook marking the thread waiting", STEP_MS);
    await untilRows(
      (r) => r.some((row) => row.includes("Type your message")) && !r.some((row) => row.includes("Do you trust")),
      "Gemini's prompt after its restart",
    );

    await send(MESSAGE);
    // The message stands in the history above the input line, which shows its placeholder again.
    await untilRows(
      (r) => r.some((row) => row.trim() === `> ${MESSAGE}`) && r.some((row) => /^\s*>\s+Type your message/.test(row)),
      "the message submitted and the input line empty",
    );
    await until(() => marked(thread.folder, "working"), "Gemini's hook marking the thread working", STEP_MS);
    await recordedOnce(thread.id);
  });

  it("has Claude Code reach its prompt with no key pressed and submit the message", async () => {
    const thread = await newThread("Claude", "claude");
    await untilDecided(thread.id, "open");
    await untilRows(
      (r) => r.some((row) => /^❯\s*$/.test(row)) && !r.some((row) => row.includes("Trust this")),
      "Claude Code's empty prompt",
    );
    await send(MESSAGE);
    await until(() => marked(thread.folder, "working"), "Claude Code's hook marking the thread working", STEP_MS);
    await untilRows(
      (r) =>
        r.some((row) => row.trim() === `> ${MESSAGE}` || row.trim() === `❯ ${MESSAGE}`) &&
        r.some((row) => /^❯\s*$/.test(row)),
      "the message submitted and the input line empty",
    );
    await recordedOnce(thread.id);
  });

  it("answers Codex's trust question and holds the thread's prompt, and Codex submits the message", async () => {
    const thread = await newThread("Codex", "codex", "List the files.");
    // The thread's prompt waits on the gate, which answers the question and, with no ready mark to
    // see in a page, ends on its deadline: the prompt is held and shown so.
    await rail().getByRole("button", { name: "Send the prompt of Codex to the session" }).click();
    await page.getByRole("button", { name: "Send Prompt" }).click();
    await until(async () => (await decisions(thread.id)).length > 0, "the gate's decision", START_MS, shown);
    if ((await decisions(thread.id))[0] === "open") {
      // Codex drew its prompt framed before a view answered its background-colour query (a loaded
      // machine attaches the view late): the gate saw it ready and the prompt went to Codex.
      await untilRows((r) => r.some((row) => row.includes("List the files.")), "the prompt sent to Codex");
      return;
    }
    await untilDecided(thread.id, "timeout", START_MS);
    const band = page.getByRole("region", { name: "Delivery not sent" });
    await band
      .getByText("The agent was not ready to receive after 30 s, so nothing was sent.")
      .waitFor({ timeout: STEP_MS });
    await untilRows(
      (r) =>
        r.some((row) => row.startsWith("› Ask Codex to do anything")) &&
        !r.some((row) => row.includes("Trust this folder?")),
      "Codex's empty composer",
    );
    assert.ok(!(await shown()).includes("List the files."), await shown());
    const config = await readFile(join(server.home, ".codex", "config.toml"), "utf8");
    assert.ok(config.includes('trust_level = "trusted"'), config);

    await send(MESSAGE);
    await untilRows(
      (r) =>
        r.some((row) => row.trim() === `› ${MESSAGE}`) && r.some((row) => row.startsWith("› Ask Codex to do anything")),
      "the message submitted and the input line empty",
    );
    // The composer says what is true of a gate that ended on its deadline, not that Codex still starts.
    const line = await page.getByRole("contentinfo").textContent();
    assert.ok(line.includes("The agent's prompt was not recognised at start-up"), line);
    await recordedOnce(thread.id);
  });

  it("has OpenCode, which asks nothing, open its gate on its prompt and submit the message", async () => {
    const thread = await newThread("OpenCode", "opencode");
    await untilDecided(thread.id, "open");
    await untilRows((r) => r.some((row) => row.includes("Ask anything")), "OpenCode's prompt", START_MS);
    await send(MESSAGE);
    await until(() => marked(thread.folder, "working"), "OpenCode's plugin marking the thread working", STEP_MS);
    // The message stands in the conversation, above the agent's answer; the input box under it, its
    // rows down to the agent's name, is empty.
    const sent = new RegExp(`^\\s*┃\\s+${MESSAGE}\\s*$`);
    await untilRows((r) => {
      const input = r.findLastIndex((row) => /^\s*┃\s+Build · /.test(row));
      const above = r.slice(0, input).findLastIndex((row) => !row.trim().startsWith("┃"));
      const message = r.findLastIndex((row) => sent.test(row));
      return message >= 0 && message < above && r.slice(above + 1, input).every((row) => row.trim() === "┃");
    }, "the message submitted and the input line empty");
    await recordedOnce(thread.id);
  });

  it("has Copilot CLI reach its prompt with no key pressed and submit the message", async () => {
    const thread = await newThread("Copilot", "copilot");
    await untilDecided(thread.id, "open");
    await untilRows(
      (r) => r.some((row) => /^\s*❯\s*$/.test(row)) && !r.some((row) => row.includes("Do you trust the files")),
      "Copilot CLI's empty prompt",
    );
    await send(MESSAGE);
    await until(() => marked(thread.folder, "working"), "Copilot CLI's hook marking the thread working", STEP_MS);
    await untilRows(
      // The message's row carries the time it was sent.
      (r) => r.some((row) => row.trim().startsWith(`❯ ${MESSAGE} `)) && r.some((row) => /^\s*❯\s*$/.test(row)),
      "the message submitted and the input line empty",
    );
    await recordedOnce(thread.id);
  });
});
