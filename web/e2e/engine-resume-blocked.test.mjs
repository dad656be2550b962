// A thread whose role writes both the governed repository and the governance one: while its
// specification test runs, the thread's menu offers no Resume of its unfinished engine run, and says
// why; once the test is stopped, Resume is offered again. The maker's tool and the engine are
// stand-ins; the repositories are real.
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { delimiter, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe } from "node:test";
import { attachIpc, openWindow, pageCall, serverForFile, startBrowser, until } from "./harness.mjs";
import { writeStandIn } from "./stand-in-tools.mjs";
import { developmentThread, engineLab, modelQuorrel, role, threadMenuEntries } from "./engine-runs-stand-ins.mjs";

const STEP_MS = 30_000;
const standIns = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..", "tests", "runs", "stand_ins");

// The maker's tool with one set whose lead role writes both repositories.
const QUORREL = modelQuorrel({ roles: [role("lead", "Lead", ["governed", "governance"])], tasks: [] });

const phase = { adapter: "claude", model: "m1" };
const PROFILES = {
  default: "fast",
  path: "/etc/drovik/profiles.toml",
  profiles: { fast: { architect: phase, transcriber: phase, developer: phase, reviewer: phase } },
};

const bin = await mkdtemp(join(tmpdir(), "tarnwick-e2e-resume-bin-"));
const answers = await mkdtemp(join(tmpdir(), "tarnwick-e2e-resume-drovik-"));
await writeStandIn(bin, "quorrel", QUORREL);
await writeFile(join(answers, "profiles.out"), JSON.stringify(PROFILES));
process.env.PATH = `${bin}${delimiter}${standIns}${delimiter}${process.env.PATH}`;
process.env.DROVIK_STAND_IN = answers;
const { server, it } = await serverForFile({ testTimeoutMs: 240_000 });

describe("Resume while another run of the thread is live", () => {
  let browser;
  let page;
  let call;
  let work;
  const name = "Lead work";
  const projectId = "e2e-resume-blocked";

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-resume-"));
    const { project, worktree } = await engineLab(work, projectId);
    ({ page } = await openWindow(browser.context, server.url));
    call = pageCall(page);
    await call("project_open", { root: project });
    await developmentThread(call, {
      name,
      projectId,
      repos: [
        { repo: worktree, role: "governed" },
        { repo: project, role: "governance" },
      ],
      role: "lead",
    });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    for (const folder of [work, bin, answers]) if (folder) await rm(folder, { recursive: true, force: true });
  });

  const row = (of = name) => page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name: of });
  const reopen = async () => {
    await page.reload();
    await attachIpc(page);
    await row().waitFor({ timeout: STEP_MS });
  };
  const menus = threadMenuEntries(() => page, row, STEP_MS);
  const offered = (label) => menus.offered(label, name);
  const runs = () => call("runs_list");

  it("offers no Resume while the specification test runs, and says why", async () => {
    // A first run, stopped: its folder is where the engine's unfinished run is looked for.
    await reopen();
    await (await offered(`Run Drovikar on ${name}`)).click();
    const dialog = page.getByRole("alertdialog", { name: "Run Drovikar" });
    const go = dialog.getByRole("button", { name: "Run", exact: true });
    await until(async () => !(await go.isDisabled()), "the run offered", STEP_MS);
    await go.click();
    await until(async () => (await readFile(join(answers, "run.args"), "utf8").catch(() => "")) !== "", "the run");
    await (await offered(`Stop the Drovikar run of ${name}`)).click();
    await until(async () => (await runs()).every((r) => r.exitCode !== undefined), "the run ended", STEP_MS);

    const runsIn = (await runs()).findLast((r) => r.kind === "drovik").root;
    await mkdir(join(runsIn, ".drovik", "runs", "run-a"), { recursive: true });
    await writeFile(join(runsIn, ".drovik", "runs", "run-a", "state.json"), "{}");
    await writeFile(join(answers, "show.out"), JSON.stringify({ outcome: "RUNNING", iterations: 2 }));
    await reopen();
    await offered(`Resume the Drovikar run of ${name}`);
    await page.keyboard.press("Escape");

    await (await offered(`Test the specification of ${name}`)).click();
    await until(
      async () => (await readFile(join(answers, "quorrel-test.cwd"), "utf8").catch(() => "")) !== "",
      "the test started",
      STEP_MS,
    );
    const blocked = await offered(`Resume the Drovikar run of ${name} — A run is already live: stop it or wait for it`);
    await until(async () => (await blocked.getAttribute("aria-disabled")) === "true", "Resume disabled", STEP_MS);
    await page.keyboard.press("Escape");

    await (await offered(`Stop the specification test of ${name}`)).click();
    await until(
      async () => (await runs()).filter((r) => r.kind === "test").every((r) => r.exitCode !== undefined),
      "the test stopped",
      STEP_MS,
    );
    await offered(`Resume the Drovikar run of ${name}`);
    await page.keyboard.press("Escape");
  });
});
