// The Terminal tool window of a real `tarnwick --serve` in headless chromium, for the terminal
// benchmarks: a project with one thread, its Terminal window shown from the stripe button, the panes
// drawn by the DOM renderer (WebGL off) so that their rows can be read back. `run` gets the page and
// the thread; the browser, the program and the folder go once it is done. `agent`, a script, is the
// thread's agent instead of one that reads its input and prints nothing.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  answerFolderPicker,
  createQuietThread,
  openWindow,
  startBrowser,
  startServer,
} from "../web/e2e/harness.mjs";
import {
  gitAt,
  installQuietAgent,
  installScriptAgent,
  makeProject,
} from "../web/e2e/fixtures.mjs";

export async function withTerminalWindow(name, run, { viewport, agent } = {}) {
  process.env.SHELL = "/bin/bash";
  const server = await startServer();
  const work = await mkdtemp(join(tmpdir(), `tarnwick-bench-${name}-`));
  let browser = null;
  try {
    browser = await startBrowser({ args: ["--disable-webgl"] });
    if (agent)
      await installScriptAgent(server, join(work, "agent"), agent, {
        id: "quiet",
        name: "Quiet",
      });
    else await installQuietAgent(server, work);
    const project = join(work, "shop");
    const [app] = await makeProject(project, {
      id: `bench-${name}`,
      name: "Shop",
      externals: ["app"],
      files: { "README.md": "bench\n" },
      run: gitAt("2024-03-01T12:00:00+00:00"),
    });
    const { page } = await openWindow(browser.context, server.url);
    if (viewport) await page.setViewportSize(viewport);
    await answerFolderPicker(page, () => project);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page
      .getByRole("complementary", { name: "Threads" })
      .waitFor({ timeout: 60_000 });
    const { row, created } = await createQuietThread(
      page,
      { name: "Bench", projectId: `bench-${name}`, repo: app },
      60_000,
    );
    await row.click();
    await page.locator("[data-tool-window-button=terminal]").click();
    return await run(page, created);
  } finally {
    await browser?.stop();
    await server.stop();
    await rm(work, { recursive: true, force: true });
  }
}
