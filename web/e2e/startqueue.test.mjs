// Sessions as a window opens: every thread's terminal starts its agent through one queue, one start at
// a time; a thread whose session was stopped when the program last closed opens with no session.
import assert from "node:assert/strict";
import { chmod, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { attachIpc, serverForFile, startBrowser, until } from "./harness.mjs";
import { makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 15_000;

const AGENT = `#!/bin/sh
echo "ready"
while IFS= read -r line; do echo "agent heard: $line"; done
`;

describe("sessions when a window opens", () => {
  let browser;
  let page;
  let work;
  // The session starts the page asks for, and the running sessions it takes over (their output
  // given again).
  const starts = { inFlight: 0, most: 0, threads: [], replays: [] };
  const ids = [];

  // Opens the window with every session_start watched: how many run at once and for which thread.
  async function openWatched() {
    await page?.close();
    page = await browser.context.newPage();
    page.on("request", (request) => {
      const body = request.url().includes("/__ipc/invoke") ? request.postDataJSON() : null;
      if (body?.cmd === "session_replay") starts.replays.push(body.args.threadId);
    });
    await page.route("**/__ipc/invoke", async (route) => {
      const body = route.request().postDataJSON();
      if (body?.cmd !== "session_start") return route.continue();
      starts.inFlight++;
      starts.most = Math.max(starts.most, starts.inFlight);
      starts.threads.push(body.args.threadId);
      try {
        // Held until every thread's terminal is there, each having asked for its start: starts that
        // did not wait their turn would be in flight by then.
        await page.waitForFunction(
          (n) => Object.keys(window.__tarnwickRender?.().terminals ?? {}).length >= n,
          ids.length,
          { timeout: STEP_MS },
        );
        await route.fulfill({ response: await route.fetch() });
      } finally {
        starts.inFlight--;
      }
    });
    await page.goto(server.url);
    await attachIpc(page);
  }

  before(async () => {
    browser = await startBrowser({ args: ["--disable-webgl"] });
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-queue-"));
    const agent = join(work, "agent");
    await writeFile(agent, AGENT);
    await chmod(agent, 0o755);
    await mkdir(join(server.quorrel, "agents"), { recursive: true });
    await writeFile(
      join(server.quorrel, "agents", "standin.json"),
      JSON.stringify({ id: "standin", name: "Stand-in", command: agent, resume: { kind: "none" } }),
    );
    const [app] = await makeProject(work, { id: "e2e-queue", name: "Queue", externals: ["app"] });
    // Set up from outside any page, so no window starts these sessions before the test watches.
    const call = async (cmd, args) => {
      const response = await fetch(`${server.origin}/__ipc/invoke`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Tarnwick-Token": server.token },
        body: JSON.stringify({ cmd, label: "main", args }),
      });
      const body = await response.json();
      return response.ok ? { ok: true, v: body } : { ok: false, e: body };
    };
    const opened = await call("window_open_project", { root: work, newWindow: false });
    assert.ok(opened.ok, JSON.stringify(opened.e));
    for (const name of ["one", "two", "three", "four"]) {
      const made = await call("thread_create", {
        name,
        description: "",
        agentProfileId: "standin",
        repos: [{ repo: app, role: "governance" }],
        branch: null,
        projectId: "e2e-queue",
      });
      assert.ok(made.ok, JSON.stringify(made.e));
      ids.push(made.v.id);
    }
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("starts every thread's session, one at a time", async () => {
    await openWatched();
    const rail = page.getByRole("complementary", { name: "Threads" });
    for (const name of ["one", "two", "three", "four"])
      await rail.getByRole("row", { name }).waitFor({ timeout: STEP_MS });
    await page.waitForFunction(
      (n) => Object.keys(window.__tarnwickRender?.().terminals ?? {}).length === n,
      ids.length,
      { timeout: STEP_MS },
    );
    // Every agent said it was ready into its own terminal, shown or not.
    await page.waitForFunction(
      () => Object.values(window.__tarnwickRender().terminals).every((t) => t.drawnBytes > 0),
      null,
      { timeout: STEP_MS },
    );
    assert.deepEqual([...starts.threads].sort(), [...ids].sort());
    assert.equal(starts.most, 1);
  });

  it("a thread stopped when the program last closed opens with no session, until restarted", async () => {
    const stopped = await page.evaluate(
      (id) => window.__ipc.invoke("session_kill", { threadId: id }).then(() => window.__ipc.invoke("sessions_stopped")),
      ids[0],
    );
    assert.deepEqual(stopped, [ids[0]]);
    starts.threads = [];
    starts.replays = [];
    await openWatched();
    const rail = page.getByRole("complementary", { name: "Threads" });
    // The other three still run: the window takes them over without starting them again; the first
    // does not start.
    await page.getByText("3 sessions", { exact: true }).waitFor({ timeout: STEP_MS });
    await rail.getByRole("row", { name: "one" }).click();
    await page.locator(".session-bar").getByText("Stopped").first().waitFor({ timeout: STEP_MS });
    // Each terminal has decided by now: the running ones asked for their output again, the stopped
    // one shows it stopped.
    await until(
      async () => ids.slice(1).every((id) => starts.replays.includes(id)),
      "the running sessions taken over",
      STEP_MS,
      async () => JSON.stringify(starts.replays),
    );
    assert.deepEqual(starts.threads, []);

    await page.locator(".stage").getByRole("button", { name: "Restart Session" }).click();
    await page
      .getByRole("dialog", { name: "Restart Session" })
      .getByRole("button", { name: "Restart the Session" })
      .click();
    await page.waitForFunction(
      () =>
        (document.querySelector(".session-terminal:not([hidden]) .xterm-rows")?.textContent ?? "").includes("ready"),
      null,
      { timeout: STEP_MS },
    );
    await page.locator(".session-bar").getByText("Stopped").waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("dragging the divider below the rail's minimum collapses it and keeps the width it had", async () => {
    // Under the Project window the rail takes the side's width: it has a width of its own as a column.
    const project = page.locator("[data-tool-window-button]").and(page.getByRole("button", { name: "Project" }));
    if ((await project.getAttribute("aria-pressed")) === "true") await project.click();
    const divider = page.getByRole("separator", { name: "Width of Threads" });
    const box = await divider.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + 200);
    await page.mouse.down();
    await page.mouse.move(100, box.y + 200, { steps: 5 });
    await page.mouse.up();
    await page.getByRole("button", { name: "Show Threads" }).waitFor({ timeout: STEP_MS });
    await page.waitForFunction(
      () =>
        window.__ipc
          .invoke("ui_state_load")
          .then((s) => s.panelSizes?.railCollapsed === true && s.panelSizes?.rail === 208),
      null,
      { timeout: STEP_MS, polling: 200 },
    );
    await page.getByRole("button", { name: "Show Threads" }).click();
    await page
      .getByRole("complementary", { name: "Threads" })
      .getByRole("row", { name: "two" })
      .waitFor({ timeout: STEP_MS });
  });

  it("the rail is walked with the keyboard, in name order", async () => {
    const rail = page.getByRole("complementary", { name: "Threads" });
    await rail.getByRole("row", { name: "four" }).click();
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await page.locator(".tk-thread-rail.active", { hasText: "three" }).waitFor({ timeout: STEP_MS });
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await page.locator(".tk-thread-rail.active", { hasText: "two" }).waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Shift+F10");
    await page.getByRole("menuitem", { name: "Rename" }).waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
  });
});
