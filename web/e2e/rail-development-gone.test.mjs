// A thread whose development is gone: its project still lists it, its record still names the
// development, but the development's record is no longer on disk. The rail shows it among the
// project's loose threads with "Development gone", and it is still the user's to select and act on.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { attachIpc, browserForSuite, openWindow, pageCall, serverForFile } from "./harness.mjs";
import { makeProject } from "./fixtures.mjs";

const STEP_MS = 30_000;
const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });

describe("a thread whose development is gone", () => {
  const browser = browserForSuite(server);
  let page;
  let work;
  const call = (cmd, args = {}) => pageCall(page)(cmd, args);
  const rail = () => page.getByRole("complementary", { name: "Threads" });

  before(async () => {
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-devgone-"));
    const project = join(work, "shop");
    const [app] = await makeProject(project, { id: "e2e-devgone", name: "Shop", externals: ["app"] });
    ({ page } = await openWindow(browser.context, server.url));
    await call("project_open", { root: project });
    const make = (name) =>
      call("thread_create", {
        name,
        description: "",
        agentProfileId: "claude",
        repos: [{ repo: app, role: "governed" }],
        projectId: "e2e-devgone",
        branch: null,
      });
    const kept = await make("Kept");
    const orphaned = await make("Orphaned");
    for (const thread of [kept, orphaned])
      await call("development_wrap_thread", { projectId: "e2e-devgone", threadId: thread.id, role: "developer" });
    // The development of Orphaned loses its record, as a deletion elsewhere or by hand leaves it.
    const { developmentId } = (await call("threads_list")).find((t) => t.id === orphaned.id);
    assert.ok(developmentId);
    await rm(join(server.quorrel, "developments", `${developmentId}.json`));
    await page.reload();
    await attachIpc(page);
  });
  after(() => rm(work, { recursive: true, force: true }));

  it("is marked in its project's loose threads, and is selected and offers its menu on a click", async () => {
    const gone = rail().getByRole("row", { name: /^Orphaned/ });
    await gone.locator(".rail-badge--gone", { hasText: "Development gone" }).waitFor({ timeout: STEP_MS });
    // Outside any development heading, while the other thread keeps its development and no badge.
    const under = (name) => rail().locator(".rail-development", { has: page.getByRole("row", { name }) });
    assert.equal(await under(/^Orphaned/).count(), 0);
    assert.equal(await under(/^Kept/).count(), 1);
    const kept = rail().getByRole("row", { name: /^Kept/ });
    assert.equal(await kept.getByText("Development gone").count(), 0);

    await gone.click();
    await rail().locator(".tk-thread-rail.active", { hasText: "Orphaned" }).waitFor({ timeout: STEP_MS });
    await gone.click({ button: "right" });
    const statement = page.getByRole("menuitem", { name: "Show the statement of Orphaned" });
    await statement.waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await statement.waitFor({ state: "detached", timeout: STEP_MS });
    await gone.getByText("Development gone").waitFor();
  });
});
