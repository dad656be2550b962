// A session whose program gives up at once: its view says so with the program's last output and its
// exit, and offers to start it again; the new start draws on an empty screen with the terminal type
// of its own, and the Threads tabs count what the rows say. A later end is told on the message line
// until a restart takes it back.
import assert from "node:assert/strict";
import { chmod, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import {
  answerFolderPicker,
  openProjectWithThread,
  openWindow,
  serverForFile,
  startBrowser,
  until,
} from "./harness.mjs";
import { makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

// Quits at once while its mode file says so, as an agent finding no conversation to continue does.
const agentScript = (mode) => `#!/bin/sh
if [ "$(cat '${mode}')" = quit ]; then
  echo "Starting up"
  echo "No conversation found to continue"
  exit 3
fi
echo "fresh agent ready term=$TERM colorterm=$COLORTERM"
while IFS= read -r line; do
  [ "$line" = quit ] && exit 3
  echo "heard: $line"
done
`;

describe("a session whose program exits at once", () => {
  let browser;
  let page;
  let work;
  let mode;
  const rail = () => page.getByRole("complementary", { name: "Threads" });
  const screen = () =>
    page.evaluate(() => document.querySelector(".session-terminal:not([hidden]) .xterm-rows")?.textContent ?? "");

  before(async () => {
    browser = await startBrowser({ args: ["--disable-webgl"] });
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-session-end-"));
    mode = join(work, "mode");
    await writeFile(mode, "quit");
    const agent = join(work, "agent-standin");
    await writeFile(agent, agentScript(mode));
    await chmod(agent, 0o755);
    await mkdir(join(server.quorrel, "agents"), { recursive: true });
    await writeFile(
      join(server.quorrel, "agents", "standin.json"),
      JSON.stringify({ id: "standin", name: "Stand-in", command: agent, resume: { kind: "none" } }),
    );
    const project = join(work, "shop");
    await makeProject(project, {
      id: "e2e-session-end",
      name: "Shop",
      externals: ["app"],
      files: { "README.md": "x\n" },
    });
    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await openProjectWithThread(page, "Quits", STEP_MS);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("shows the exit and the last output in the view, and a fresh start clears the screen", async () => {
    const notice = page.locator(".session-terminal:not([hidden])").getByRole("status");
    await notice.getByText("Session ended with code 3").waitFor({ timeout: STEP_MS });
    const output = notice.getByLabel("The program's last output");
    assert.equal(await output.textContent(), "Starting up\nNo conversation found to continue");

    await writeFile(mode, "stay");
    await notice.getByRole("button", { name: "Restart Session" }).click();
    const dialog = page.getByRole("dialog", { name: "Restart Session" });
    await dialog.getByRole("button", { name: "Restart the Session" }).click();
    await until(
      async () => (await screen()).includes("fresh agent ready term=xterm-256color colorterm=truecolor"),
      "the fresh agent's greeting with its terminal type",
      STEP_MS,
      screen,
    );
    assert.ok(!(await screen()).includes("No conversation found"), await screen());
    assert.equal(await page.locator(".session-ended").count(), 0);
  });

  it("counts under Not started only the threads the rows show as not started", async () => {
    const row = rail().getByRole("row", { name: "Quits", exact: true });
    const notStarted = rail().getByRole("tab", { name: /^Not started/ });
    // Restarted but never given input: the row and the tab both call it not started.
    await until(
      async () => (await row.textContent()).includes("Not started"),
      "the row shows the thread not started",
      STEP_MS,
    );
    assert.equal(await notStarted.textContent(), "Not started1");
    // Typed into the terminal without Enter: the agent had input, though no prompt was recorded.
    await page.locator(".session-terminal:not([hidden]) .xterm-screen").click();
    await page.keyboard.type("x");
    await until(
      async () => (await row.textContent()).includes("In progress"),
      "the row shows the thread in progress",
      STEP_MS,
    );
    assert.equal(await notStarted.textContent(), "Not started");
    await notStarted.click();
    await rail().getByText("Every thread has started").waitFor({ timeout: STEP_MS });
    await rail().getByRole("tab", { name: "All" }).click();
  });

  it("tells a session's end on the message line until a restart takes it back", async () => {
    const line = page.locator("[data-status-message]");
    await page.locator(".session-terminal:not([hidden]) .xterm-screen").click();
    // The line typed before ends first.
    await page.keyboard.press("Enter");
    await page.keyboard.type("quit");
    await page.keyboard.press("Enter");
    await line.filter({ hasText: "Session ended with code 3" }).waitFor({ timeout: STEP_MS });
    const notice = page.locator(".session-terminal:not([hidden])").getByRole("status");
    await notice.getByRole("button", { name: "Restart Session" }).click();
    await page
      .getByRole("dialog", { name: "Restart Session" })
      .getByRole("button", { name: "Restart the Session" })
      .click();
    await until(
      async () => (await screen()).includes("fresh agent ready"),
      "the fresh agent's greeting",
      STEP_MS,
      screen,
    );
    await until(
      async () => !(await line.textContent()).includes("ended with code 3"),
      "the end taken off the message line",
      STEP_MS,
      () => line.textContent(),
    );
  });

  it("leaves a maximized tool window's header to the mouse, the Reply box below it", async () => {
    await page.getByRole("navigation", { name: "Tool window bar" }).getByRole("button", { name: "Terminal" }).click();
    const tool = page.getByRole("region", { name: "Terminal", exact: true });
    await tool.waitFor({ timeout: STEP_MS });
    await tool.getByRole("button", { name: "Options", exact: true }).click();
    await page.getByRole("menuitem", { name: "Maximize" }).click();
    await page.getByRole("textbox", { name: "Message to the agent" }).waitFor({ state: "attached", timeout: STEP_MS });
    // A plain click: one that lands on the Reply box fails rather than clicking through.
    await tool.getByRole("button", { name: /^Hide/ }).click({ timeout: STEP_MS });
    await tool.waitFor({ state: "hidden", timeout: STEP_MS });
  });
});
