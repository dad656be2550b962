// A web link in a run's console that the desktop cannot open says so on the message line, with the
// link and why: the program runs with no xdg-open on its PATH, so the open fails for real.
import { existsSync } from "node:fs";
import { mkdtemp, readdir, rm, symlink } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { serverForFile, trustFolder } from "./harness.mjs";
import { editorWindow, saveRunConfigs, shellRunConfig, until } from "./editor-fixture.mjs";

// Every program of /usr/bin but xdg-open.
const bin = await mkdtemp(join(tmpdir(), "tarnwick-e2e-no-opener-"));
for (const name of await readdir("/usr/bin"))
  if (name !== "xdg-open") await symlink(join("/usr/bin", name), join(bin, name));
const PATH = [
  bin,
  ...(process.env.PATH ?? "").split(":").filter((dir) => dir !== "" && !existsSync(join(dir, "xdg-open"))),
].join(":");

const { server, it } = await serverForFile({ testTimeoutMs: 120_000, env: { PATH } });
const STEP_MS = 30_000;
const WAIT = { timeout: STEP_MS };
const URL = "https://example.invalid/guide";

describe("a run's console link that cannot be opened", () => {
  let browser;
  let page;
  let work;

  before(async () => {
    let tree;
    let threadId;
    ({ browser, page, work, tree, threadId } = await editorWindow(server, {
      id: "e2e-run-link-failed",
      files: { "README.md": "shop\n" },
      timeoutMs: STEP_MS,
    }));
    await trustFolder(page, join(work, "shop"));
    await saveRunConfigs(page, threadId, tree, [shellRunConfig("docs", tree, `echo "read ${URL}"`)]);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
    await rm(bin, { recursive: true, force: true });
  });

  it("tells on the message line that the link was not opened", async () => {
    await page.locator(".run-widget-chooser").click();
    await page.getByRole("dialog", { name: "Run Configurations" }).getByRole("option", { name: /^docs/ }).click();
    await page.getByRole("button", { name: "Run 'docs'", exact: true }).click();
    const line = page.getByRole("log", { name: "docs output" }).locator(".rc-line--stdout", { hasText: URL });
    await line.waitFor(WAIT);
    await line.locator("a.rc-link").click();
    const said = page.getByRole("contentinfo").getByText(`Cannot open the link ${URL}:`, { exact: false });
    await until(
      async () => (await said.count()) === 1,
      "the failure on the message line",
      STEP_MS,
      () => page.getByRole("contentinfo").textContent(),
    );
  });
});
