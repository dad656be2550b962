// Mark Done in a thread's Pending Tasks against the real chain: a governance worktree of a repository
// whose trunk is master, a bare origin reached through a stand-in `ssh`, and stand-ins for `quorrel`
// and `gh` on the server's PATH. The dialog shows a task the engine already had done, a push the
// origin refused (with the folder left on disk), and an opened proposal.
import assert from "node:assert/strict";
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { attachIpc, openWindow, serverForFile, startBrowser, pageCall } from "./harness.mjs";
import { git, makeProject } from "./fixtures.mjs";
import { standInCalls, writeStandIn } from "./stand-in-tools.mjs";

const work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-markdone-"));
const bin = join(work, "bin");
const changes = join(work, "engine-changes");
await mkdir(bin, { recursive: true });
// The engine: a version new enough; `model` finds no governance (so the project's trunk counts);
// `task-status` changes features/tasks.yaml only while the file `changes` exists; anything else
// answers one ready governance task.
await writeStandIn(
  bin,
  "quorrel",
  `#!/bin/sh
if [ "$1" = "--version" ]; then echo 0.25.0; exit 0; fi
dir=""; prev=""
for a; do [ "$prev" = "-d" ] && dir="$a"; prev="$a"; done
case "$1" in
  model) exit 3 ;;
  task-status)
    if [ -f "${changes}" ]; then
      mkdir -p "$dir/features"; echo "T-1: done" >> "$dir/features/tasks.yaml"
      printf '{"changed":true,"file":"features/tasks.yaml"}'
    else printf '{"changed":false,"file":""}'; fi ;;
  *) printf '{"root":"%s","tasks":[{"id":"T-1","summary":"Close the rates","status":"todo","kind":"governance","ready":true,"pending":true,"blockedBy":[],"dependsOn":[]}]}' "$dir" ;;
esac
`,
);
await writeStandIn(bin, "gh", "#!/bin/sh\necho https://example.invalid/pr/11\n");
await writeFile(join(bin, "ssh"), '#!/bin/sh\nexec sh -c "$2"\n');
await chmod(join(bin, "ssh"), 0o755);
process.env.PATH = `${bin}:${process.env.PATH}`;
process.env.GIT_SSH = join(bin, "ssh");
process.env.GIT_SSH_VARIANT = "simple";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 30_000;

describe("Mark Done against the governance delivery", () => {
  let browser;
  let page;
  let threadId;
  const origin = join(work, "gov.git");
  const clone = join(work, "gov");
  const root = join(work, ".worktrees", "gov", "dev-gov");
  const doneTree = join(work, ".worktrees", "gov", "gov-done-T-1");
  // The page is made in `before`: each call takes the current one.
  const call = (cmd, args = {}) => pageCall(page)(cmd, args);

  before(async () => {
    browser = await startBrowser({ args: ["--disable-webgl"] });
    const seed = join(work, "seed");
    await mkdir(seed, { recursive: true });
    git(seed, "init", "-q", "-b", "master");
    await writeFile(join(seed, "README.md"), "rates\n");
    git(seed, "add", "README.md");
    git(seed, "commit", "-q", "-m", "first");
    git(work, "clone", "-q", "--bare", seed, origin);
    git(work, "clone", "-q", origin, clone);
    git(clone, "config", "user.name", "E2E");
    git(clone, "config", "user.email", "e2e@example.invalid");
    git(clone, "remote", "set-url", "origin", `github.com:${origin}`);
    git(clone, "worktree", "add", "-q", "-b", "dev/gov", root, "origin/master");

    const project = join(work, "shop");
    await makeProject(project, { id: "e2e-markdone", name: "Shop", externals: ["app"], files: { "README.md": "x\n" } });
    const file = join(project, ".tarnwick", "project.json");
    await writeFile(file, JSON.stringify({ ...JSON.parse(await readFile(file, "utf8")), trunk: "master" }));

    ({ page } = await openWindow(browser.context, server.url));
    await call("project_open", { root: project });
    const projectId = (await call("projects_list")).find((p) => p.name === "Shop").id;
    const thread = await call("thread_create", {
      name: "Rates",
      description: "",
      agentProfileId: "claude",
      repos: [{ repo: join(project, "app"), role: "governed" }],
      projectId,
      branch: null,
    });
    threadId = thread.id;
    const developmentId = (await call("development_wrap_thread", { projectId, threadId, role: "builder" })).development
      .id;
    const record = join(server.quorrel, "developments", `${developmentId}.json`);
    const development = JSON.parse(await readFile(record, "utf8"));
    development.roots = [{ repo: clone, worktree: root, role: "governance", branch: "dev/gov" }];
    development.pieces = ["PIECE-1"];
    await writeFile(record, JSON.stringify(development));
    await page.reload();
    await attachIpc(page);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    await rm(work, { recursive: true, force: true });
  });

  // Opens the thread's Pending Tasks, chooses T-1 and confirms Mark Done; answers the dialog.
  const markDone = async () => {
    const row = page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name: "Rates" });
    await row.waitFor({ timeout: STEP_MS });
    await row.click({ button: "right" });
    await page
      .getByRole("menuitem", { name: /^Show all the pending tasks of .*, of both classes, as a graph$/ })
      .click();
    const dialog = page.getByRole("dialog", { name: "Pending Tasks of Rates" });
    await dialog.getByRole("option", { name: /T-1/ }).click();
    await dialog.getByRole("button", { name: "Mark Done", exact: true }).click();
    const confirm = page.getByRole("alertdialog", { name: "Mark a Task Done" });
    await confirm.getByRole("button", { name: "Mark Done" }).click();
    await confirm.waitFor({ state: "detached", timeout: STEP_MS });
    return dialog;
  };
  const close = async (dialog) => {
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
  };

  it("says the engine already had the task done, and leaves no folder or branch", async () => {
    const dialog = await markDone();
    await dialog.getByText("main already had T-1 in done, so nothing was committed", { exact: false }).waitFor({
      timeout: STEP_MS,
    });
    assert.equal(existsSync(doneTree), false);
    assert.equal(git(clone, "branch", "--list", "gov/done-T-1"), "");
    await close(dialog);
  });

  it("shows the push the origin refused and the folder left on disk", async () => {
    await writeFile(changes, "");
    const hook = join(origin, "hooks", "pre-receive");
    await writeFile(hook, "#!/bin/sh\necho 'refused by the origin' >&2\nexit 1\n");
    await chmod(hook, 0o755);
    const dialog = await markDone();
    await dialog
      .getByText("The «mark done» chain for T-1 stopped at the push step", { exact: false })
      .waitFor({ timeout: STEP_MS });
    await dialog.getByText("The folder it was working in is still on disk:").waitFor({ timeout: STEP_MS });
    await dialog.getByText(doneTree, { exact: true }).waitFor({ timeout: STEP_MS });
    assert.equal(existsSync(doneTree), true);
    await close(dialog);
    // Finished by hand, as the user would.
    await rm(hook);
    git(clone, "worktree", "remove", "--force", doneTree);
    git(clone, "branch", "-D", "gov/done-T-1");
  });

  it("opens a proposal from a branch cut from master", async () => {
    const dialog = await markDone();
    await dialog
      .getByText("A proposal was opened for T-1, from the branch gov/done-T-1.", { exact: false })
      .waitFor({ timeout: STEP_MS });
    await dialog.getByText("https://example.invalid/pr/11").waitFor({ timeout: STEP_MS });
    const log = git(origin, "log", "--format=%s", "gov/done-T-1");
    assert.equal(log, "gov: T-1 -> done  [T-1]\nfirst\n");
    // What the back end asked of the tools: the task's status set, then a proposal filled from the branch.
    const asked = await standInCalls(bin, "quorrel");
    assert.ok(
      asked.some((call) => /^task-status .*--id T-1/.test(call) && / --set done/.test(call)),
      asked.join("\n"),
    );
    assert.deepEqual(
      (await standInCalls(bin, "gh")).filter((call) => call.startsWith("pr ")),
      ["pr create --fill"],
    );
    assert.equal(existsSync(doneTree), false);
    await close(dialog);
  });
});
