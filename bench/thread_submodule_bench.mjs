// Thread creation in a repository with a submodule whose URL names a host that does not resolve,
// beside the same creation in the same repository without the submodule, in one run of a real
// `tarnwick --serve` (thread_create from outside the page, its answer awaited): the median of each
// over the rounds, alternated, and their ratio (the target is at most 2x). Each round makes a new
// pair of repositories, so every creation is the first in its repository. BENCH_ORIGIN=URL gives
// both an origin remote at that URL (a clone's, unreachable here as a clone's is).
//
//   node bench/thread_submodule_bench.mjs [rounds]    (from the repository, after scripts/build)
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { serverCall, startServer } from "../web/e2e/harness.mjs";
import { load, median } from "./figures.mjs";

const rounds = Number(process.argv[2] ?? 6);

const work = await mkdtemp(join(tmpdir(), "tarnwick-bench-submodule-"));
const git = (folder, ...args) =>
  execFileSync(
    "git",
    [
      "-c",
      "user.name=B",
      "-c",
      "user.email=b@example.invalid",
      "-C",
      folder,
      ...args,
    ],
    {
      stdio: ["ignore", "pipe", "pipe"],
    },
  );

// A repository with a few files and one commit; with `submodule`, that commit also holds a
// submodule at "vendor/lib" whose URL names a host that does not resolve.
async function repository(name, submodule) {
  const repo = join(work, name);
  await mkdir(join(repo, "src"), { recursive: true });
  git(repo, "init", "-q", "-b", "main");
  for (let i = 0; i < 20; i++)
    await writeFile(
      join(repo, "src", `f${i}.js`),
      `export const v${i} = ${i};\n`,
    );
  if (submodule) {
    // The submodule's commit: any commit id, as a clone without the submodule's own repository has.
    const inner = join(work, `${name}-inner`);
    await mkdir(inner);
    git(inner, "init", "-q", "-b", "main");
    git(inner, "commit", "-q", "--allow-empty", "-m", "inner");
    const commit = git(inner, "rev-parse", "HEAD").toString().trim();
    await writeFile(
      join(repo, ".gitmodules"),
      '[submodule "vendor/lib"]\n\tpath = vendor/lib\n\turl = https://no-such-host.tarnwick-bench/lib.git\n',
    );
    git(
      repo,
      "update-index",
      "--add",
      "--cacheinfo",
      `160000,${commit},vendor/lib`,
    );
    await rm(inner, { recursive: true, force: true });
  }
  git(repo, "add", "-A");
  git(repo, "commit", "-q", "-m", "first");
  if (process.env.BENCH_ORIGIN)
    git(repo, "remote", "add", "origin", process.env.BENCH_ORIGIN);
  return repo;
}

const server = await startServer();
const invoke = serverCall(server);
const times = { plain: [], submodule: [] };
try {
  console.log(`load before: ${load()}`);
  for (let r = 0; r < rounds; r++) {
    const order = r % 2 ? ["submodule", "plain"] : ["plain", "submodule"];
    for (const kind of order) {
      const repo = await repository(`${kind}-${r}`, kind === "submodule");
      const start = performance.now();
      await invoke("thread_create", {
        name: `bench ${kind} ${r}`,
        description: "",
        agentProfileId: "claude",
        repos: [{ repo, role: "governance" }],
        branch: null,
        projectId: null,
      });
      times[kind].push(performance.now() - start);
    }
  }
  const plain = median(times.plain);
  const sub = median(times.submodule);
  const fmt = (xs) => xs.map((x) => x.toFixed(0)).join(" ");
  console.log(
    `without the submodule: median ${plain.toFixed(0)} ms (${fmt(times.plain)})`,
  );
  console.log(
    `with an unresolvable submodule URL: median ${sub.toFixed(0)} ms (${fmt(times.submodule)})`,
  );
  console.log(
    `ratio ${(sub / plain).toFixed(2)}x (target <= 2x), load after: ${load()}`,
  );
} finally {
  await server.stop();
  await rm(work, { recursive: true, force: true });
}
