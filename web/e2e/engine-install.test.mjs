// Installing the governance engine from the status bar: a stand-in `npm` on the server's PATH streams
// its lines into the dialog (a reopened dialog keeps them), a zero exit that leaves the engine outdated
// keeps the dialog open, and a refused permission shows the user-prefix hint and no retry, except where
// the system can elevate (Windows), where it offers the retry as administrator behind a confirmation.
import assert from "node:assert/strict";
import { chmod, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe } from "node:test";
import { openWindow, serverForFile, startBrowser } from "./harness.mjs";
import { writeStandIn } from "./stand-in-tools.mjs";

const SHOTS = process.env.TARNWICK_SHOTS || join(dirname(fileURLToPath(import.meta.url)), "shots");
const work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-engine-"));
const bin = join(work, "bin");
const prefix = join(work, "prefix");
const mode = join(work, "npm-mode");
const gate = join(work, "npm-gate");
await mkdir(bin, { recursive: true });
await mkdir(join(prefix, "bin"), { recursive: true });
// An engine older than any this build accepts, which the stand-in install leaves as it was.
await writeStandIn(bin, "quorrel", '#!/bin/sh\n[ "$1" = "--version" ] && echo 0.1.0\nexit 0\n');
await writeFile(
  join(bin, "npm"),
  `#!/bin/sh
if [ "$1" = "prefix" ]; then echo "${prefix}"; exit 0; fi
if [ "$(cat "${mode}")" = denied ]; then
  echo "npm ERR! code EACCES" >&2
  echo "npm ERR! Error: EACCES: permission denied, mkdir '/usr/lib/node_modules/quorrel'" >&2
  exit 243
fi
echo "fetching quorrel@latest"
echo "added 1 package in 2s"
while [ ! -f "${gate}" ]; do sleep 0.1; done
echo "1 package is looking for funding"
exit 0
`,
);
await chmod(join(bin, "npm"), 0o755);
process.env.PATH = `${bin}:${process.env.PATH}`;

const { server, it } = await serverForFile({ testTimeoutMs: 90_000 });
const STEP_MS = 30_000;

describe("installing the governance engine", () => {
  let browser;
  let page;
  before(async () => {
    browser = await startBrowser();
    ({ page } = await openWindow(browser.context, server.url));
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    await rm(work, { recursive: true, force: true });
  });

  const offer = () => page.getByRole("button", { name: "Governance engine 0.1.0 is older than 0.3.0: Update" });
  const dialog = () => page.getByRole("dialog", { name: "Governance Engine" });
  const output = () => dialog().getByLabel("Output of the package manager");

  it("streams the output, keeps it on reopening, and stays open when the engine is still outdated", async () => {
    await writeFile(mode, "ok");
    await offer().click({ timeout: STEP_MS });
    await dialog().getByText(`npm install --global quorrel@latest`).waitFor({ timeout: STEP_MS });
    await dialog().getByText(join(prefix, "bin")).waitFor({ timeout: STEP_MS });
    await page.screenshot({ path: join(SHOTS, "engine-install-plan.png") });
    await dialog().getByRole("button", { name: "Update", exact: true }).click();
    await output().getByText("added 1 package in 2s", { exact: false }).waitFor({ timeout: STEP_MS });
    assert.match(await output().textContent(), /fetching quorrel@latest\nadded 1 package in 2s/);

    // Closed while it runs, the installation goes on; the status bar says so and reopens it.
    await dialog().getByRole("button", { name: "Close", exact: true }).click();
    await dialog().waitFor({ state: "detached", timeout: STEP_MS });
    await page.getByRole("button", { name: "Installing the governance engine…" }).click({ timeout: STEP_MS });
    assert.match(await output().textContent(), /fetching quorrel@latest\nadded 1 package in 2s/);
    await page.screenshot({ path: join(SHOTS, "engine-install-running.png") });

    await writeFile(gate, "");
    await dialog()
      .getByText("The latest published quorrel is 0.1.0, older than the 0.3.0 this version needs")
      .waitFor({ timeout: STEP_MS });
    assert.match(await output().textContent(), /1 package is looking for funding/);
    assert.equal(await dialog().isVisible(), true);
    await page.screenshot({ path: join(SHOTS, "engine-install-outdated.png") });
    await dialog().getByRole("button", { name: "Close", exact: true }).click();
    await dialog().waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("after a refused permission, shows the failure and the user-prefix hint instead of a retry", async () => {
    await writeFile(mode, "denied");
    await offer().click({ timeout: STEP_MS });
    await dialog().getByRole("button", { name: "Update", exact: true }).click({ timeout: STEP_MS });
    await dialog()
      .getByText("The package manager exited with code 243. The governance surface stays unavailable.", {
        exact: false,
      })
      .waitFor({ timeout: STEP_MS });
    await dialog().getByText("npm config set prefix ~/.local", { exact: false }).waitFor({ timeout: STEP_MS });
    assert.match(await output().textContent(), /EACCES/);
    assert.equal(await dialog().getByRole("button", { name: "Retry as Administrator" }).count(), 0);
    await page.screenshot({ path: join(SHOTS, "engine-install-denied.png") });
  });

  it("where the system can elevate, offers the retry as administrator and asks before it runs", async () => {
    // A Windows page: the elevation prompt is the system's, so the retry is offered there only.
    await page.addInitScript(() =>
      Object.defineProperty(Navigator.prototype, "userAgent", {
        get: () => "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36",
      }),
    );
    await page.reload();
    await offer().click({ timeout: STEP_MS });
    await dialog().getByRole("button", { name: "Update", exact: true }).click({ timeout: STEP_MS });
    const retry = dialog().getByRole("button", { name: "Retry as Administrator" });
    await retry.waitFor({ timeout: STEP_MS });
    assert.equal(await dialog().getByText("npm config set prefix ~/.local", { exact: false }).count(), 0);
    await retry.click();
    const confirm = page.getByRole("alertdialog", { name: "Retry as Administrator" });
    await confirm
      .getByText("The system will ask for an administrator password (or confirmation)", { exact: false })
      .waitFor({ timeout: STEP_MS });
    await confirm.getByText(join(prefix, "bin"), { exact: false }).first().waitFor();
    await confirm.getByText("a later installation without privileges may then fail", { exact: false }).waitFor();
    await confirm.getByRole("button", { name: "Cancel" }).click();
    await confirm.waitFor({ state: "detached", timeout: STEP_MS });
    await retry.click();
    const asked = page.waitForRequest(
      (r) => r.url().includes("/__ipc/invoke") && r.postDataJSON()?.cmd === "engine_install",
    );
    await confirm.getByRole("button", { name: "Retry as Administrator" }).click();
    assert.equal((await asked).postDataJSON().args.elevated, true);
    // This back end has no elevation prompt, and says so in the dialog.
    await dialog().locator(".tk-alert--error").last().waitFor({ timeout: STEP_MS });
  });
});
