// A web link the desktop cannot open, clicked in a run's console or Ctrl+clicked in the editor (a link
// Debian's gopls finds in a comment), says so on the message line with the link and why: the program
// runs with no xdg-open on its PATH, so the open fails for real. The keymap's Ctrl+Click, Go to
// Declaration, leaves the link its click and still goes to a declaration everywhere else.
import { existsSync } from "node:fs";
import { mkdtemp, readdir, rm, symlink } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { serverForFile, trustFolder } from "./harness.mjs";
import { editorWindow, goToFile, saveRunConfigs, shellRunConfig, until } from "./editor-fixture.mjs";

// Every program of /usr/bin but xdg-open.
const bin = await mkdtemp(join(tmpdir(), "tarnwick-e2e-no-opener-"));
for (const name of await readdir("/usr/bin"))
  if (name !== "xdg-open") await symlink(join("/usr/bin", name), join(bin, name));
const PATH = [
  bin,
  ...(process.env.PATH ?? "").split(":").filter((dir) => dir !== "" && !existsSync(join(dir, "xdg-open"))),
].join(":");

const { server, it } = await serverForFile({ testTimeoutMs: 180_000, env: { PATH } });
const STEP_MS = 90_000;
const WAIT = { timeout: STEP_MS };
const URL = "https://example.invalid/guide";
const COMMENTED = "https://example.invalid/manual";

describe("web links the desktop cannot open", () => {
  let browser;
  let page;
  let work;

  before(async () => {
    let tree;
    let threadId;
    ({ browser, page, work, tree, threadId } = await editorWindow(server, {
      id: "e2e-open-link-failed",
      files: {
        "go.mod": "module example.com/links\n\ngo 1.19\n",
        "main.go": `package main\n\n// The manual: ${COMMENTED}\nfunc main() { helper() }\n\nfunc helper() {}\n`,
      },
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

  const toldOnMessageLine = async (url) => {
    const said = page.getByRole("contentinfo").getByText(`Cannot open the link ${url}:`, { exact: false });
    await until(
      async () => (await said.count()) === 1,
      `the failure to open ${url} on the message line`,
      STEP_MS,
      () => page.getByRole("contentinfo").textContent(),
    );
  };

  it("from a run's console", async () => {
    await page.locator(".run-widget-chooser").click();
    await page.getByRole("dialog", { name: "Run Configurations" }).getByRole("option", { name: /^docs/ }).click();
    await page.getByRole("button", { name: "Run 'docs'", exact: true }).click();
    const line = page.getByRole("log", { name: "docs output" }).locator(".rc-line--stdout", { hasText: URL });
    await line.waitFor(WAIT);
    await line.locator("a.rc-link").click();
    await toldOnMessageLine(URL);
  });

  it("from the editor, where Ctrl+Click elsewhere still goes to a declaration", async () => {
    await goToFile(page, "main.go", { exact: true, timeoutMs: STEP_MS });
    const editor = page.getByRole("textbox", { name: /^Editor for (.*\/)?main\.go$/ });
    const link = editor.locator(".cm-lsp-link", { hasText: COMMENTED });
    await link.waitFor(WAIT);
    await link.click({ modifiers: ["Control"] });
    await toldOnMessageLine(COMMENTED);

    const caretLine = () =>
      page.evaluate(
        () => document.activeElement?.closest?.(".cm-editor")?.querySelector(".cm-activeLine")?.textContent ?? null,
      );
    // The middle of the word helper in main's line, wherever the line's spans split it: the line
    // brought into view first, as the editor's strip of problem counts leaves the small editor a
    // line less.
    await editor.locator(".cm-line").nth(3).scrollIntoViewIfNeeded();
    const at = await editor
      .locator(".cm-line")
      .nth(3)
      .evaluate((line) => {
        const walk = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
        for (let node = walk.nextNode(); node; node = walk.nextNode()) {
          const i = node.textContent.indexOf("helper");
          if (i < 0) continue;
          const range = document.createRange();
          range.setStart(node, i + 2);
          range.setEnd(node, i + 4);
          const box = range.getBoundingClientRect();
          return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
        }
        return null;
      });
    await page.keyboard.down("Control");
    try {
      await page.mouse.click(at.x, at.y);
    } finally {
      await page.keyboard.up("Control");
    }
    await until(
      async () => (await caretLine()) === "func helper() {}",
      "the caret on helper's declaration",
      STEP_MS,
      caretLine,
    );
  });
});
