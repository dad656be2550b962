// A language server that a repository names for itself runs only in a trusted project: the notice
// over the editor says so and offers "Trust Project…", which asks, trusts and starts the server.
import assert from "node:assert/strict";
import { chmod, mkdir, mkdtemp, writeFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until, STANDIN_LSP } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 60_000;

describe("a repository's own language server and the trust mark", () => {
  let browser;
  let page;
  let work;
  let tree;
  let marker;

  before(async () => {
    ({ browser, page, work, tree } = await editorWindow(server, {
      id: "e2e-editor-trust",
      files: { "notes.ini": "[a]\nb = 1\n" },
      timeoutMs: STEP_MS,
    }));
    const scratch = await mkdtemp(join(tmpdir(), "tarnwick-e2e-trust-"));
    marker = join(scratch, "started");
    const script = join(scratch, "script.json");
    await writeFile(script, JSON.stringify({ log: join(scratch, "log"), capabilities: {} }));
    await mkdir(join(tree, "tools"), { recursive: true });
    await writeFile(
      join(tree, "tools", "x"),
      `#!/bin/sh\ntouch '${marker}'\nexec python3 '${STANDIN_LSP}' --script '${script}'\n`,
    );
    await chmod(join(tree, "tools", "x"), 0o755);
    await mkdir(join(tree, ".tarnwick"), { recursive: true });
    await writeFile(
      join(tree, ".tarnwick", "settings.json"),
      JSON.stringify({ languageServers: { mine: { command: "./tools/x", languages: ["ini"] } } }),
    );
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("holds the server back until Trust Project… is confirmed, then starts it", async () => {
    await goToFile(page, "notes.ini", { timeoutMs: STEP_MS });
    const notice = page.getByRole("alert").filter({ hasText: "The language server mine is the project's own" });
    await notice.waitFor({ timeout: STEP_MS });
    assert.equal(existsSync(marker), false);

    // Declined: nothing is trusted and the server stays held back.
    await notice.getByRole("button", { name: "Trust Project…" }).click();
    const dialog = page.getByRole("alertdialog", { name: "Trust Project…" });
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    const call = pageCall(page);
    assert.deepEqual(await call("project_trust_list", {}), []);
    assert.equal(existsSync(marker), false);

    await notice.getByRole("button", { name: "Trust Project…" }).click();
    await dialog.getByText(join(work, "shop")).waitFor({ timeout: STEP_MS });
    await dialog.getByRole("button", { name: "Trust Folder" }).click();
    await until(async () => existsSync(marker), "the repository's server to start", STEP_MS);
    await until(
      async () => /mine: Ready/.test((await page.locator(".lsp-status").textContent()) ?? ""),
      "the server ready",
      STEP_MS,
      () => page.locator(".lsp-status").textContent(),
    );
    await notice.waitFor({ state: "detached", timeout: STEP_MS });
    assert.deepEqual(await call("project_trust_list", {}), [join(work, "shop")]);
  });
});
