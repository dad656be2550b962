// A thread's agent from the page: the session panel starts the thread's agent (a stand-in script
// named by a launch profile), a person types into it and sees its answer.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmod, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { openWindow, serverForFile, startBrowser } from "./harness.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 60_000 });
const STEP_MS = 15_000;

const AGENT = `#!/bin/sh
echo "stand-in agent ready"
while IFS= read -r line; do echo "agent heard: $line"; done
`;

function git(folder, ...args) {
  return execFileSync("git", ["-c", "user.name=E2E", "-c", "user.email=e2e@example.invalid", "-C", folder, ...args], {
    stdio: "pipe",
    encoding: "utf8",
  });
}

describe("a thread's agent session in the page", () => {
  let browser;
  let page;
  let work;
  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-sessions-"));
    const agent = join(work, "agent-standin");
    await writeFile(agent, AGENT);
    await chmod(agent, 0o755);
    await mkdir(join(server.quorrel, "agents"), { recursive: true });
    await writeFile(
      join(server.quorrel, "agents", "standin.json"),
      JSON.stringify({ id: "standin", name: "Stand-in", command: agent, resume: { kind: "none" } }),
    );
    await mkdir(join(work, ".tarnwick"), { recursive: true });
    await writeFile(join(work, ".tarnwick", "project.json"), JSON.stringify({ id: "e2e-sessions", name: "Sessions" }));
    await mkdir(join(work, "app"));
    git(join(work, "app"), "init", "-q", "-b", "main");
    git(join(work, "app"), "commit", "-q", "--allow-empty", "-m", "first");
    ({ page } = await openWindow(browser.context, server.url));
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const value = async (cmd, args) => {
    const answer = await page.evaluate(([cmd, args]) => window.__ipc.invoke(cmd, args).then(
      (value) => ({ ok: true, value }),
      (error) => ({ ok: false, error }),
    ), [cmd, args]);
    assert.ok(answer.ok, `${cmd}: ${JSON.stringify(answer.error)}`);
    return answer.value;
  };

  it("starts the thread's agent, takes what is typed and shows the agent's answer", async () => {
    await value("project_open", { root: work });
    const thread = await value("thread_create", {
      name: "Talk to it",
      description: "",
      agentProfileId: "standin",
      repos: [{ repo: join(work, "app"), role: "governed" }],
      projectId: "e2e-sessions",
    });

    // Nothing announces a new thread to the windows yet: a page opened now reads it in its list.
    await page.close();
    ({ page } = await openWindow(browser.context, server.url));
    const panel = page.getByRole("region", { name: "Agent session" });
    await panel.getByRole("combobox", { name: "Thread" }).waitFor({ timeout: STEP_MS });
    await page.waitForFunction(
      (id) => [...document.querySelectorAll("option")].some((o) => o.value === id),
      thread.id,
      { timeout: STEP_MS },
    );
    await panel.getByRole("combobox", { name: "Thread" }).selectOption(thread.id);
    await panel.getByRole("button", { name: "Start agent" }).click();
    const screen = page.getByTestId("session-screen");
    await page.waitForFunction(
      () => document.querySelector("[data-testid=session-screen]").textContent.includes("stand-in agent ready"),
      null,
      { timeout: STEP_MS },
    );

    const input = panel.getByRole("textbox", { name: "Type to the agent" });
    await input.click();
    await input.pressSequentially("hello agent");
    await input.press("Enter");
    await page.waitForFunction(
      () => document.querySelector("[data-testid=session-screen]").textContent.includes("agent heard: hello agent"),
      null,
      { timeout: STEP_MS },
    );
    assert.match(await screen.textContent(), /agent heard: hello agent/);

    // What was typed is in the thread's request history.
    const history = await value("request_history_load", { threadId: thread.id });
    assert.equal(history.length, 1);
    assert.deepEqual(
      history[0].entries.map((e) => [e.text, e.via, e.source]),
      [["hello agent", "user", "reconstructed"]],
    );

    await panel.getByRole("button", { name: "Stop agent" }).click();
    await panel.getByText("The agent has ended.").waitFor({ timeout: STEP_MS });
    assert.deepEqual(await value("sessions_stopped"), [thread.id]);
  });
});
