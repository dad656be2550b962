// What the main-view benchmarks share: a scratch folder with a git repository, agents written as
// shell scripts and their launch profiles, a real `tarnwick --serve` with a headless Chromium, the
// command call from outside the page, and threads made on the repository.
import { execFileSync } from "node:child_process";
import { chmod, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startBrowser, startServer } from "../web/e2e/harness.mjs";

// Runs `body(rig)` and cleans up after it, whatever happens; a failure ends the process with 1.
export async function withMainView(name, agents, body) {
  const work = await mkdtemp(join(tmpdir(), `tarnwick-bench-${name}-`));
  let server = null;
  let browser = null;
  try {
    const repo = join(work, "repo");
    await mkdir(repo);
    const git = (...args) =>
      execFileSync("git", [
        "-c",
        "user.name=B",
        "-c",
        "user.email=b@example.invalid",
        "-C",
        repo,
        ...args,
      ]);
    git("init", "-q", "-b", "main");
    git("commit", "-q", "--allow-empty", "-m", "first");
    server = await startServer();
    browser = await startBrowser({
      args: (process.env.BENCH_CHROMIUM_ARGS || "").split(" ").filter(Boolean),
    });
    await mkdir(join(server.quorrel, "agents"), { recursive: true });
    // Each agent: a profile of that id whose program is the script given.
    for (const [id, script] of Object.entries(agents)) {
      const program = join(work, `agent-${id}`);
      await writeFile(program, script);
      await chmod(program, 0o755);
      await writeFile(
        join(server.quorrel, "agents", `${id}.json`),
        JSON.stringify({
          id,
          name: id,
          command: program,
          resume: { kind: "none" },
        }),
      );
    }
    const invoke = async (cmd, args) => {
      const r = await fetch(`${server.origin}/__ipc/invoke`, {
        method: "POST",
        headers: {
          "Content-Type": "application/json",
          "X-Tarnwick-Token": server.token,
        },
        body: JSON.stringify({ cmd, label: "bench", args }),
      });
      const answer = await r.json();
      if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(answer)}`);
      return answer;
    };
    const thread = (threadName, agentProfileId) =>
      invoke("thread_create", {
        name: threadName,
        description: "",
        agentProfileId,
        repos: [{ repo, role: "governance" }],
        branch: null,
        projectId: null,
      });
    // A page of the window, its main view up.
    const open = async () => {
      const page = await browser.context.newPage();
      await page.setViewportSize({ width: 1400, height: 900 });
      await page.goto(server.url);
      await page.waitForSelector("[data-tarnwick-root]");
      return page;
    };
    await body({ work, server, invoke, thread, open });
  } catch (e) {
    console.error(e);
    process.exitCode = 1;
  } finally {
    await browser?.stop();
    await server?.stop();
    await rm(work, { recursive: true, force: true });
  }
}

// Bytes the thread's terminal has taken in, as the page's render figures count them.
export const drawnBytes = (page, threadId) =>
  page.evaluate(
    (id) => window.__tarnwickRender?.().terminals?.[id]?.drawnBytes ?? 0,
    threadId,
  );
