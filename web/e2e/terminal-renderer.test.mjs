// Which renderer a thread's terminal draws with where WebGL is on: WebGL only when a graphics card
// draws it (Chromium's own processor renderer, here without a GPU, is slower than the DOM rows), and a
// terminal that is not shown holds no WebGL context.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { attachIpc, browserForSuite, serverCall, serverForFile } from "./harness.mjs";
import { installQuietAgent, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 90_000 });
const STEP_MS = 20_000;

describe("the terminal's renderer", () => {
  const browser = browserForSuite(server);
  const call = serverCall(server);
  let work;
  const ids = [];

  before(async () => {
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-renderer-"));
    await installQuietAgent(server, work);
    const [repo] = await makeProject(work, { id: "e2e-renderer", name: "Renderer", externals: ["app"] });
    await call("window_open_project", { root: work, newWindow: false });
    for (const name of ["first", "second"]) {
      const thread = await call("thread_create", {
        name,
        description: "",
        agentProfileId: "quiet",
        repos: [{ repo, role: "governance" }],
        branch: null,
        projectId: "e2e-renderer",
      });
      ids.push(thread.id);
    }
  });
  after(async () => {
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("draws with WebGL only on a graphics card, and a hidden terminal holds no context", async () => {
    const page = await browser.context.newPage();
    await page.goto(server.url);
    await attachIpc(page);
    // What this browser's WebGL says draws it.
    const gl = await page.evaluate(() => {
      const context = document.createElement("canvas").getContext("webgl2");
      if (!context) return { renderer: null };
      const info = context.getExtension("WEBGL_debug_renderer_info");
      return { renderer: String(context.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : context.RENDERER)) };
    });
    const expected =
      gl.renderer !== null && !/swiftshader|llvmpipe|softpipe|lavapipe|software/i.test(gl.renderer) ? "webgl" : "dom";
    const rail = page.getByRole("complementary", { name: "Threads" });
    const renderers = () =>
      page.evaluate(() =>
        Object.fromEntries(Object.entries(window.__tarnwickRender().terminals).map(([id, t]) => [id, t.renderer])),
      );
    for (const [shown, hidden] of [ids, [...ids].reverse()]) {
      await rail.getByRole("row", { name: shown === ids[0] ? "first" : "second" }).click();
      await page.waitForFunction(
        ([id, renderer]) => window.__tarnwickRender?.().terminals?.[id]?.renderer === renderer,
        [shown, expected],
        { timeout: STEP_MS },
      );
      const now = await renderers();
      assert.equal(now[shown], expected, `${gl.renderer}: ${JSON.stringify(now)}`);
      assert.equal(now[hidden], "dom", JSON.stringify(now));
    }
    await page.close();
  });
});
