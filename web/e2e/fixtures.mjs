// What the browser tests lay out before opening a window: git with a fixed identity, a quiet
// stand-in agent, a project folder with its project file and repositories, and a thread on it.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chmod, mkdir, writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import {
  answerFolderPicker,
  createQuietThread,
  openProjectWithThread,
  openWindow,
  tarnwickBinary,
  until,
} from "./harness.mjs";

const IDENTITY = ["-c", "user.name=E2E", "-c", "user.email=e2e@example.invalid"];

// Runs git -C folder args with a fixed author; answers its output and throws when it fails.
export function git(folder, ...args) {
  return execFileSync("git", [...IDENTITY, "-C", folder, ...args], { stdio: "pipe", encoding: "utf8" });
}

// The same git with the author and committer dates fixed at `date`, so commit ids and the dates
// shown repeat from run to run.
export function gitAt(date) {
  const env = { ...process.env, GIT_AUTHOR_DATE: date, GIT_COMMITTER_DATE: date };
  return (folder, ...args) =>
    execFileSync("git", [...IDENTITY, "-C", folder, ...args], { stdio: "pipe", encoding: "utf8", env });
}

// Two steps of laying out a history with the git `run`: a command that must fail (a conflicting
// merge or rebase exits non-zero on purpose), and one file written and committed alone.
export function gitSteps(run) {
  return {
    gitFailing(folder, ...args) {
      try {
        run(folder, ...args);
      } catch {
        return;
      }
      throw new Error(`git ${args.join(" ")} did not fail`);
    },
    async commitFile(repo, file, content, subject) {
      await writeFile(join(repo, file), content);
      run(repo, "add", file);
      run(repo, "commit", "-q", "-m", subject);
    },
  };
}

// Reads its input and says nothing: a thread's session stays quiet while a test works. With a
// `prompt` it first prints that, as an agent shows its prompt once started.
function quietAgent(prompt) {
  // In Perl's single quotes only a backslash and a quote need one.
  const greeting = prompt === undefined ? "" : `print '${prompt.replace(/[\\']/g, "\\$&")}';\n`;
  return `#!/usr/bin/perl\n$| = 1;\n${greeting}while (my $line = <STDIN>) {}\n`;
}

// Writes the quiet agent under `work` and registers it in the server's quorrel home as `id`.
export async function installQuietAgent(server, work, { id = "quiet", name = "Quiet", prompt } = {}) {
  return installScriptAgent(server, join(work, "agent-quiet"), quietAgent(prompt), { id, name });
}

// Writes `script` to the program `agent` and registers it in the server's quorrel home as `id`.
export async function installScriptAgent(server, agent, script, { id = "standin", name = "Stand-in" } = {}) {
  await writeFile(agent, script);
  await chmod(agent, 0o755);
  await mkdir(join(server.quorrel, "agents"), { recursive: true });
  await writeFile(
    join(server.quorrel, "agents", `${id}.json`),
    JSON.stringify({ id, name, command: agent, resume: { kind: "none" } }),
  );
  return agent;
}

// Opens a window of `browser` on a project "Shop" under `work` with the thread `thread`, whose agent
// is `agentScript(log)`; answers the page and `log`, the file the agent is given.
export async function openScriptAgentThread(browser, server, work, { id, thread, agentScript, timeoutMs }) {
  const log = join(work, "typed.log");
  await installScriptAgent(server, join(work, "agent-standin"), agentScript(log));
  const project = join(work, "shop");
  await makeProject(project, { id, name: "Shop", externals: ["app"], files: { "README.md": "x\n" } });
  const { page } = await openWindow(browser.context, server.url);
  await answerFolderPicker(page, () => project);
  await openProjectWithThread(page, thread, timeoutMs);
  return { page, log };
}

// Makes `project` with a project file naming the given externals (paths relative to it); without
// them, the file has no externals at all.
export async function writeProjectFile(project, { id, name, externals }) {
  await mkdir(join(project, ".tarnwick"), { recursive: true });
  await writeFile(
    join(project, ".tarnwick", "project.json"),
    JSON.stringify({ id, name, externals: externals?.map((path) => ({ path })) }),
  );
}

// Makes a repository on branch main at `folder`. `files` (path -> text) are its first commit,
// "first" ({} makes it an empty one); null leaves the whole history to the test. `run` is the git
// to commit with (gitAt for fixed dates).
export async function makeRepository(folder, { files = {}, run = git } = {}) {
  await mkdir(folder, { recursive: true });
  run(folder, "init", "-q", "-b", "main");
  if (files === null) return folder;
  const paths = Object.keys(files);
  for (const path of paths) {
    await mkdir(dirname(join(folder, path)), { recursive: true });
    await writeFile(join(folder, path), files[path]);
  }
  if (paths.length > 0) run(folder, "add", ...paths);
  run(folder, "commit", "-q", ...(paths.length > 0 ? [] : ["--allow-empty"]), "-m", "first");
  return folder;
}

// A test's project: `root` with its project file, and a repository (makeRepository with `run` and
// `files`, or `files(repo)` when it is a function) at each of `repos`, paths relative to root, by
// default the externals. Answers the repositories' paths, in the order of `repos`.
export async function makeProject(root, { id, name, externals, repos = externals ?? [], files, run }) {
  await writeProjectFile(root, { id, name, externals });
  const made = [];
  for (const repo of repos) {
    made.push(
      await makeRepository(join(root, repo), { files: typeof files === "function" ? files(repo) : files, run }),
    );
  }
  return made;
}

// A project laid out as the README says, its folder the repository (holding `files`), opened in a
// window of `browser` at `viewport` through the folder picker, with the thread `thread` (agent
// "quiet", made by the program's own thread creation, so its worktree lies in the project's
// `.worktrees/`) shown and git's identity set for commits there. Answers the page, the project's
// folder and the thread's worktree.
export async function openReadmeProjectThread(browser, server, work, { id, files, thread, viewport, timeoutMs }) {
  await installQuietAgent(server, work);
  const project = join(work, "shop");
  await makeProject(project, { id, name: "Shop", repos: ["."], files });
  const { page } = await openWindow(browser.context, server.url);
  if (viewport) await page.setViewportSize(viewport);
  await answerFolderPicker(page, () => project);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: timeoutMs });
  const { created, row } = await createQuietThread(page, { name: thread, projectId: id, repo: project }, timeoutMs);
  const worktree = created.roots[0].worktree;
  git(worktree, "config", "user.name", "E2E");
  git(worktree, "config", "user.email", "e2e@example.invalid");
  await row.click();
  return { page, project, worktree };
}

// Opens `root` as a project and creates the thread `name` of profile `agentProfileId` governing
// `repo`, through a test's `call` (command, arguments -> { ok, value, error }); either refused fails
// the test. Answers the thread.
export async function openProjectWithThreadByCommand(call, { root, projectId, name, repo, agentProfileId = "claude" }) {
  const opened = await call("project_open", { root });
  assert.ok(opened.ok, JSON.stringify(opened));
  const thread = await call("thread_create", {
    name,
    description: "",
    agentProfileId,
    repos: [{ repo, role: "governed" }],
    projectId,
  });
  assert.ok(thread.ok, JSON.stringify(thread));
  return thread.value;
}

// One tarnwick-mcp process on `server`'s folders, spoken to line by line as an agent would.
export function mcpClient(server, env) {
  const child = spawn(join(dirname(tarnwickBinary()), "tarnwick-mcp"), [], {
    env: { ...process.env, HOME: server.home, QUORREL_HOME: server.quorrel, ...env },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const waiting = new Map();
  createInterface({ input: child.stdout }).on("line", (line) => {
    const message = JSON.parse(line);
    waiting.get(message.id)?.(message);
    waiting.delete(message.id);
  });
  let next = 1;
  const request = (method, params) =>
    new Promise((resolve) => {
      const id = next++;
      waiting.set(id, resolve);
      child.stdin.write(`${JSON.stringify({ jsonrpc: "2.0", id, method, params })}\n`);
    });
  return {
    async start() {
      const answer = await request("initialize", {
        protocolVersion: "2025-06-18",
        capabilities: {},
        clientInfo: { name: "e2e", version: "1" },
      });
      assert.ok(answer.result, JSON.stringify(answer));
      child.stdin.write(`${JSON.stringify({ jsonrpc: "2.0", method: "notifications/initialized" })}\n`);
    },
    async call(name, args) {
      const answer = await request("tools/call", { name, arguments: args });
      assert.ok(answer.result && !answer.result.isError, JSON.stringify(answer));
      return JSON.parse(answer.result.content[0].text);
    },
    stop: () => child.kill(),
  };
}

// Waits until a program a test hook kills in the middle of its work no longer answers, and is gone.
export async function untilKilled(server, what, timeoutMs) {
  await until(
    () =>
      fetch(server.origin).then(
        () => false,
        () => true,
      ),
    `the program killed ${what}`,
    timeoutMs,
  );
  await server.exited();
}

// An agent's home as the agent CLIs leave it signed in with an API key: Claude Code after its first
// run (onboarding done and this key accepted; it keeps the key's last 20 characters), Gemini CLI
// with the API key chosen as the way to sign in.
export async function signedInAgentHome(home) {
  await writeFile(
    join(home, ".claude.json"),
    JSON.stringify({
      hasCompletedOnboarding: true,
      lastOnboardingVersion: "2.1.358",
      customApiKeyResponses: { approved: ["ine-key-0123456789ab"], rejected: [] },
    }),
  );
  await mkdir(join(home, ".gemini"), { recursive: true });
  await writeFile(
    join(home, ".gemini", "settings.json"),
    JSON.stringify({ security: { auth: { selectedType: "gemini-api-key" } } }),
  );
}
