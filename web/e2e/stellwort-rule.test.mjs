// The thread prompt of a project that coordinates its work on the stellwort server carries the rule
// that its agent must not write to the server; once the project lives on GitHub the rule is gone.
import assert from "node:assert/strict";
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { attachIpc, serverCall, serverForFile, startBrowser, until } from "./harness.mjs";
import { makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const call = serverCall(server);
const STEP_MS = 20_000;
const RULE_START = "Este proyecto coordina su trabajo en un servidor stellwort, y esta sesión no escribe en él.";
const RULE_END = "no abras los ficheros de token ni llames al servidor por tu cuenta.";
const PASTE_END = "\x1b[201~";

// Writes every byte it is typed into the file its variable names.
const AGENT = `#!/bin/sh
echo "ready"
exec cat >> "$HEARD"
`;

describe("the coordination rule in the thread prompt", () => {
  let browser;
  let page;
  let work;

  // A project whose topology says `residence`, with a thread on its repository whose agent writes
  // down what it hears; the window shows it.
  async function projectWithThread(name, residence) {
    const root = join(work, name);
    const [repo] = await makeProject(root, { id: `e2e-${name}`, name, externals: ["app"] });
    await writeFile(join(root, "topology.yaml"), `residence: ${residence}\n`);
    const heard = join(work, `${name}.heard`);
    await writeFile(
      join(server.quorrel, "agents", `${name}.json`),
      JSON.stringify({ id: name, name, command: join(work, "agent"), resume: { kind: "none" }, env: { HEARD: heard } }),
    );
    await call("window_open_project", { root, newWindow: false });
    await call("thread_create", {
      name,
      description: "",
      agentProfileId: name,
      repos: [{ repo, role: "governance" }],
      branch: null,
      projectId: `e2e-${name}`,
    });
    await page.goto(server.url);
    await attachIpc(page);
    return heard;
  }

  // Sends the thread's prompt as a person does: the rail's menu, then the confirmation. Answers what
  // the agent heard once the paste has ended.
  async function sendPrompt(name, heard) {
    const row = page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name });
    await row.waitFor({ timeout: STEP_MS });
    const entry = page.getByRole("menuitem", { name: `Send the prompt of ${name} to the session` });
    // The menu is built when it opens: it is opened again until the page offers the prompt.
    await until(
      async () => {
        await page.keyboard.press("Escape");
        await row.click({ button: "right" });
        return entry.isVisible();
      },
      `the menu of ${name} to offer its prompt`,
      STEP_MS,
    );
    await entry.click();
    const dialog = page.getByRole("alertdialog").or(page.getByRole("dialog")).filter({ hasText: name });
    await dialog.getByRole("button", { name: "Send Prompt" }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    let text = "";
    // What was heard by then, for the test to name, when the paste does not end.
    await until(
      async () => (text = await readFile(heard, "utf8").catch(() => "")).includes(PASTE_END),
      "the paste's end heard",
      STEP_MS,
    ).catch(() => {});
    return text;
  }

  before(async () => {
    browser = await startBrowser({ args: ["--disable-webgl"] });
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-rule-"));
    await writeFile(join(work, "agent"), AGENT);
    await chmod(join(work, "agent"), 0o755);
    await mkdir(join(server.quorrel, "agents"), { recursive: true });
    page = await browser.context.newPage();
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("a stellwort project's thread prompt holds the rule, whole, as its own block", async () => {
    const heard = await projectWithThread("coordinated", "stellwort");
    const text = await sendPrompt("coordinated", heard);
    assert.ok(text.includes("EL ENCARGO"), text);
    const start = text.indexOf(RULE_START);
    assert.ok(start > 0, text);
    const end = text.indexOf(RULE_END, start);
    assert.ok(end > start, text);
    // One line, with the two backquotes of the tools' prefix.
    const rule = text.slice(start, end + RULE_END.length);
    assert.ok(!rule.includes("\n"), rule);
    assert.ok(rule.includes("usa las herramientas `stellwort_` del servidor MCP de tarnwick"), rule);
  });

  it("once the project says it lives on GitHub, the prompt goes without it", async () => {
    await writeFile(join(work, "coordinated", "topology.yaml"), "residence: github\n");
    const heard = join(work, "coordinated.heard");
    await writeFile(heard, "");
    const text = await sendPrompt("coordinated", heard);
    assert.ok(text.includes("EL ENCARGO"), text);
    assert.ok(!text.includes("stellwort"), text);
  });
});
