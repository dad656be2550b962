// Run › Reset Working Tree is not offered when the reset could not go through: for a thread whose
// governance model the maker's tool cannot read (a stand-in that fails), the entry is disabled with
// that reason before any confirmation.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { attachIpc, openWindow, serverForFile, startBrowser } from "./harness.mjs";
import { writeStandIn } from "./stand-in-tools.mjs";
import { installQuietAgent, makeProject } from "./fixtures.mjs";

const STEP_MS = 20_000;
// The maker's tool as a stand-in: it has a version, and every model read fails.
const bin = await mkdtemp(join(tmpdir(), "tarnwick-e2e-reset-bin-"));
await writeStandIn(
  bin,
  "quorrel",
  `#!/bin/sh
case "$1" in
--version) echo 0.21.0 ;;
*) echo "the model is broken" >&2; exit 2 ;;
esac
`,
);
const { server, it } = await serverForFile({
  testTimeoutMs: 120_000,
  env: { PATH: `${bin}:${process.env.PATH}` },
});

describe("the reset's blocks", () => {
  let browser;
  let page;
  let work;
  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-reset-"));
    await installQuietAgent(server, work);
    ({ page } = await openWindow(browser.context, server.url));
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    for (const folder of [work, bin]) if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("offers no reset while the thread's governance model cannot be read", async () => {
    const project = join(work, "shop");
    const [app, gov] = await makeProject(project, {
      id: "e2e-reset-blocks",
      name: "Shop",
      externals: ["app", "gov"],
      files: { "README.md": "shop\n" },
    });
    await mkdir(join(gov, "model"), { recursive: true });
    const call = (cmd, args) =>
      page.evaluate(
        ([cmd, args]) =>
          window.__ipc.invoke(cmd, args).then(
            (value) => ({ value }),
            (error) => ({ error: JSON.stringify(error) }),
          ),
        [cmd, args],
      );
    const opened = await call("window_open_project", { root: project, newWindow: false });
    assert.ok(!opened.error, opened.error);
    const created = await call("thread_create", {
      name: "Tidy Up",
      description: "",
      agentProfileId: "quiet",
      repos: [
        { repo: app, role: "governed" },
        { repo: gov, role: "governance" },
      ],
      projectId: "e2e-reset-blocks",
      branch: null,
    });
    assert.ok(!created.error, created.error);
    await page.reload();
    await attachIpc(page);
    const row = page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name: "Tidy Up" });
    await row.waitFor({ timeout: STEP_MS });
    await row.click();

    const blocked = page.getByRole("menuitem", {
      name: "Reset Working Tree (the governance model could not be read)",
    });
    // The model is read once the thread has the focus; the menu is drawn again when it has answered.
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^Run$/ }).click();
    await blocked.waitFor({ timeout: STEP_MS }).catch(async (e) => {
      const items = await page.getByRole("menuitem").allTextContents();
      throw new Error(`${e.message}; the menu shows ${JSON.stringify(items)}`);
    });
    assert.equal(await blocked.getAttribute("aria-disabled"), "true");
  });
});
