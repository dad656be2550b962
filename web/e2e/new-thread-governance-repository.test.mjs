// New Thread's governance repository: a project's only external, on disk and inside the project,
// is ticked by itself so Create is ready at once; one marked outside is left to the user; and on a
// project that declares none, the link "Open the project's settings" opens the settings window on
// that project's own page, where the folders are declared.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { editorWindow, until } from "./editor-fixture.mjs";
import { attachIpc, pageCall, serverForFile } from "./harness.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const WAIT = { timeout: 30_000 };

describe("New Thread's governance repository", () => {
  let browser;
  let main;

  before(async () => {
    ({ browser, page: main } = await editorWindow(server, {
      id: "e2e-new-thread-settings",
      files: { "README.md": "shop\n" },
      timeoutMs: WAIT.timeout,
    }));
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  const dialog = () => main.getByRole("dialog", { name: "New Thread" });
  const radio = () => dialog().getByRole("radio", { name: /app/ });

  it("ticks the project's only external by itself", async () => {
    await main.keyboard.press("Control+n");
    await radio().waitFor(WAIT);
    await until(async () => radio().isChecked(), "the only external ticked", WAIT.timeout);
    await dialog().getByLabel("Name", { exact: true }).fill("Second");
    await until(
      async () => dialog().getByRole("button", { name: "Create Thread", exact: true }).isEnabled(),
      "Create enabled",
      WAIT.timeout,
    );
    await main.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached", ...WAIT });
  });

  it("leaves an external outside the project for the user to tick", async () => {
    const outside = await mkdtemp(join(tmpdir(), "tarnwick-e2e-outside-"));
    execFileSync("git", ["init", "-q", outside]);
    try {
      await pageCall(main)("project_update", { id: "e2e-new-thread-settings", externals: [outside] });
      await main.keyboard.press("Control+n");
      const only = dialog().getByRole("radio");
      await only.waitFor(WAIT);
      await until(
        async () =>
          (await pageCall(main)("projects_list")).find((p) => p.id === "e2e-new-thread-settings")?.externals?.[0]
            ?.outside === true,
        "the external marked outside",
        WAIT.timeout,
      );
      assert.equal(await only.count(), 1);
      assert.equal(await only.isChecked(), false);
      await main.keyboard.press("Escape");
      await dialog().waitFor({ state: "detached", ...WAIT });
    } finally {
      await rm(outside, { recursive: true, force: true });
    }
  });

  it("opens the project's page of the settings window", async () => {
    await pageCall(main)("project_update", { id: "e2e-new-thread-settings", externals: [] });
    const label = `settings-${await main.evaluate(() => document.querySelector("[data-label]")?.dataset.label ?? "main")}`;
    await main.keyboard.press("Control+n");
    const dialog = main.getByRole("dialog", { name: "New Thread" });
    await dialog.getByText("does not declare any external project yet", { exact: false }).waitFor(WAIT);
    await dialog.getByRole("button", { name: "Open the project's settings" }).click();
    const onLabel = () =>
      browser.context.pages().find((p) => !p.isClosed() && new URL(p.url()).searchParams.get("label") === label);
    await until(async () => onLabel() !== undefined, `a tab on ${label}`, WAIT.timeout);
    const settings = onLabel();
    await attachIpc(settings);
    await settings.locator('.tk-set-page[data-page="tarnwick.project"]').waitFor(WAIT);
    await settings.getByRole("region", { name: /^Settings of / }).waitFor(WAIT);
  });
});
