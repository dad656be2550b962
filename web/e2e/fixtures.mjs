// What the browser tests lay out before opening a window: git with a fixed identity, a quiet
// stand-in agent, and a project folder with its project file.
import { execFileSync } from "node:child_process";
import { chmod, mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";

const IDENTITY = ["-c", "user.name=E2E", "-c", "user.email=e2e@example.invalid"];

// Runs git -C folder args with a fixed author; answers its output and throws when it fails.
export function git(folder, ...args) {
  return execFileSync("git", [...IDENTITY, "-C", folder, ...args], { stdio: "pipe", encoding: "utf8" });
}

// The same git with the author and committer dates fixed at `date`, so commit ids and the dates
// shown repeat from run to run.
export function gitAt(date) {
  const env = { ...process.env, GIT_AUTHOR_DATE: date, GIT_COMMITTER_DATE: date };
  return (folder, ...args) => execFileSync("git", [...IDENTITY, "-C", folder, ...args], { stdio: "pipe", encoding: "utf8", env });
}

// Reads its input and says nothing: a thread's session stays quiet while a test works.
const QUIET_AGENT = "#!/usr/bin/perl\n$| = 1;\nwhile (my $line = <STDIN>) {}\n";

// Writes the quiet agent under `work` and registers it in the server's quorrel home as `id`.
export async function installQuietAgent(server, work, { id = "quiet", name = "Quiet" } = {}) {
  const agent = join(work, "agent-quiet");
  await writeFile(agent, QUIET_AGENT);
  await chmod(agent, 0o755);
  await mkdir(join(server.quorrel, "agents"), { recursive: true });
  await writeFile(join(server.quorrel, "agents", `${id}.json`), JSON.stringify({ id, name, command: agent, resume: { kind: "none" } }));
  return agent;
}

// Makes `project` with a project file naming the given externals (paths relative to it).
export async function writeProjectFile(project, { id, name, externals }) {
  await mkdir(join(project, ".tarnwick"), { recursive: true });
  await writeFile(join(project, ".tarnwick", "project.json"), JSON.stringify({ id, name, externals: externals.map((path) => ({ path })) }));
}
