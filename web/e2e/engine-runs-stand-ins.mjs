// The outside programs of the chain suites, laid out in a work folder of their own: the maker's tool
// `quorrel` with one set whose developer writes the governed repository and whose architect writes
// governance, no model, no role documents, and the piece's pending list as every `tasks` report
// (unless tasks.json in the work folder holds another), noting its calls and refusing the forms the
// tool does not take (stand-in-tools.mjs); the stand-in `drovik` on PATH, answering from the
// work folder's "drovik" folder with one profile, "fast", its default.
import { appendFile, mkdir, mkdtemp, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { delimiter, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { git, makeProject, makeRepository } from "./fixtures.mjs";
import { standInCalls, writeStandIn } from "./stand-in-tools.mjs";

const standIns = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..", "tests", "runs", "stand_ins");

const ROLES =
  '[{"role":"developer","display":"Developer","writes":["governed"],"reads":[],"declaresSpecLevel":false,"maxReviewRoundsDefault":null},' +
  '{"role":"architect","display":"Architect","writes":["governance"],"reads":[],"declaresSpecLevel":false,"maxReviewRoundsDefault":null}]';

// `version` is what the tool says it is; `taskContext`, the documents its task-context names (none:
// it has no such report).
export async function chainStandIns(prefix, { version, tasks, taskContext = null }) {
  const work = await mkdtemp(join(tmpdir(), prefix));
  const bin = join(work, "bin");
  const answers = join(work, "drovik");
  await mkdir(bin, { recursive: true });
  await mkdir(answers, { recursive: true });
  const context = taskContext
    ? `  task-context) [ -n "$out" ] && printf '# context\\n' > "$out"
     printf '{"written":true,"digest":"sha256:0","documents":%s}' '${JSON.stringify(taskContext)}' ;;
`
    : "";
  await writeStandIn(
    bin,
    "quorrel",
    `#!/bin/sh
if [ "$1" = "--version" ]; then echo ${version}; exit 0; fi
dir=""; out=""; prev=""
for a; do [ "$prev" = "-d" ] && dir="$a"; [ "$prev" = "--out" ] && out="$a"; prev="$a"; done
case "$1" in
  model) exit 3 ;;
  launch-plan) printf '{"projection":"launch-plan/1","engine":"stand-in","root":"%s","problems":[],"sets":[{"id":"solo","name":"Solo","summary":"One developer","offered":true,"roles":%s}]}' "$dir" '${ROLES}' ;;
${context}  skills) ;;
  tasks) if [ -f "${join(work, "tasks.json")}" ]; then tasks="$(cat "${join(work, "tasks.json")}")"; else tasks='${JSON.stringify(tasks)}'; fi
     printf '{"root":"%s","tasks":%s}' "$dir" "$tasks" ;;
  *) printf "error: unrecognized subcommand '%s'\\n\\nUsage: quorrel <COMMAND>\\n" "$1" >&2; exit 2 ;;
esac
`,
  );
  const phase = { adapter: "claude", model: "m1" };
  await writeFile(
    join(answers, "profiles.out"),
    JSON.stringify({
      default: "fast",
      path: "/etc/drovik/profiles.toml",
      profiles: { fast: { architect: phase, transcriber: phase, developer: phase, reviewer: phase } },
    }),
  );
  process.env.PATH = `${bin}${delimiter}${standIns}${delimiter}${process.env.PATH}`;
  process.env.DROVIK_STAND_IN = answers;
  return { work, answers };
}

// The tool's calls so far, each its arguments joined by spaces, in order (a call in a form the tool
// does not know is refused with exit code 2, as the tool's parser does).
export const quorrelCalls = (work) => standInCalls(join(work, "bin"), "quorrel");

// A pending task of the piece as the tool reports it.
export const pendingTask = (id, summary, kind) => ({
  id,
  summary,
  status: "todo",
  kind,
  ready: true,
  pending: true,
  blockedBy: [],
  dependsOn: [],
});

// The task "Rates of the shop" of the project's list, naming the identifier T-2, that the development
// was born from; answers its id.
export async function originTask(call, server, { project, developmentId }) {
  await call("task_add", { text: "Rates of the shop", project });
  const taskId = (await call("tasks_load")).find((t) => t.text === "Rates of the shop").id;
  await call("task_realized", { taskId, developmentId });
  await appendFile(
    join(server.quorrel, "ui-state", "tasks", "app.jsonl"),
    `${JSON.stringify({ op: "identifiers", id: taskId, identifiers: ["T-2"] })}\n`,
  );
  return taskId;
}

// The maker's tool as the engine suites read it, for a folder that holds a GOVERNANCE file: one set
// of `roles` in its launch plan, `tasks` as every tasks report, and the model's repositories those of
// $DROVIK_STAND_IN/model-repos.json; `test` notes its folder in $DROVIK_STAND_IN/quorrel-test.cwd and
// waits to be killed.
export const modelQuorrel = ({ roles, tasks }) => String.raw`#!/usr/bin/perl
use strict;
use warnings;
use JSON::PP;
use Cwd qw(getcwd);
if (@ARGV && $ARGV[0] eq "--version") { print "0.14.1\n"; exit 0; }
my $cmd = shift @ARGV // "";
if ($cmd eq "test") {
  open(my $fh, ">", "$ENV{DROVIK_STAND_IN}/quorrel-test.cwd") or die;
  print $fh getcwd();
  close $fh;
  sleep 600;
  exit 0;
}
my %opt;
while (@ARGV) { my $k = shift @ARGV; next if $k eq "--json"; $opt{$k} = shift @ARGV; }
my $dir = $opt{"-d"} // "";
$dir =~ s{/+$}{};
exit 3 unless -e "$dir/GOVERNANCE";
my $json = JSON::PP->new->canonical;
if ($cmd eq "model") {
  my $repos = [];
  if (open(my $fh, "<", "$ENV{DROVIK_STAND_IN}/model-repos.json")) { local $/; $repos = decode_json(<$fh>); }
  print $json->encode({ projection => 1, root => $dir, project => { title => "Lab", name => "Lab", version => "1", status => "active" },
    engine => "stand-in", repositories => $repos, features => [], problems => [] });
  exit 0;
}
if ($cmd eq "launch-plan") {
  print $json->encode({ projection => "launch-plan/1", engine => "stand-in", root => $dir, problems => [],
    sets => [{ id => "solo", name => "Solo", summary => "One developer", offered => JSON::PP::true,
               roles => decode_json('${JSON.stringify(roles)}') }] });
  exit 0;
}
if ($cmd eq "tasks") {
  print $json->encode({ root => $dir, tasks => decode_json('${JSON.stringify(tasks)}') });
  exit 0;
}
print STDERR "unknown subcommand $cmd\n";
exit 2;
`;

// A role of a launch set, writing the given repositories.
export const role = (id, display, writes) => ({
  role: id,
  display,
  writes,
  reads: [],
  declaresSpecLevel: false,
  maxReviewRoundsDefault: null,
});

// A thread's menu entry found by its label: `entry` answers it, or null (the menu closed again) when
// the menu does not hold it; `offered` asks again until it does, for what the entries depend on is
// read after the window shows the project. `pageOf` answers the suite's page once it is open.
export function threadMenuEntries(pageOf, row, timeoutMs) {
  const entry = async (of, label) => {
    const page = pageOf();
    await row(of).click({ button: "right" });
    const item = page.getByRole("menuitem", { name: label, exact: true });
    try {
      await item.waitFor({ timeout: 2_000 });
      return item;
    } catch {
      await page.keyboard.press("Escape");
      return null;
    }
  };
  const offered = async (label, of) => {
    for (const deadline = Date.now() + timeoutMs; Date.now() < deadline;) {
      const item = await entry(of, label);
      if (item) return item;
    }
    throw new Error(`the menu of ${of} does not offer ${label}`);
  };
  return { entry, offered };
}

// The engine suites' folders under `work`: the project "Lab" at lab/ is the governance repository; the
// governed one, app/, sits beside it with an origin (a run publishes the thread's branch first) and is
// the model's repository ($DROVIK_STAND_IN/model-repos.json); wt/ is a worktree of it on a branch of
// its own, for the thread to work in.
export async function engineLab(work, projectId) {
  const project = join(work, "lab");
  await makeProject(project, { id: projectId, name: "Lab" });
  await makeRepository(project, { files: { GOVERNANCE: "GOVERNANCE\n" } });
  const app = await makeRepository(join(work, "app"), { files: { "README.md": "app\n" } });
  git(work, "init", "-q", "--bare", join(work, "origin.git"));
  git(app, "remote", "add", "origin", join(work, "origin.git"));
  await writeFile(
    join(process.env.DROVIK_STAND_IN, "model-repos.json"),
    JSON.stringify([{ id: "app", name: "app", role: "governed", path: app, exists: true, isGit: true }]),
  );
  const worktree = join(work, "wt");
  git(app, "worktree", "add", "-q", "-b", "feature", worktree);
  return { project, app, worktree };
}

// A thread of the lab's project working in `repos`, wrapped into a development of its own in `role`;
// `call` is the page's command call. Answers the thread and the development.
export async function developmentThread(call, { name, projectId, repos, role: inRole }) {
  const thread = await call("thread_create", {
    name,
    description: "",
    agentProfileId: "claude",
    repos,
    projectId,
    branch: null,
  });
  const { development } = await call("development_wrap_thread", { projectId, threadId: thread.id, role: inRole });
  return { thread, development };
}
