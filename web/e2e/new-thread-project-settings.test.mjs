// New Thread on a project that declares no external project: its link "Open the project's
// settings" opens the settings window on that project's own page, where the folders are declared.
import { after, before, describe } from "node:test";
import { editorWindow, until } from "./editor-fixture.mjs";
import { attachIpc, pageCall, serverForFile } from "./harness.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const WAIT = { timeout: 30_000 };

describe("New Thread's link to the project's settings", () => {
  let browser;
  let main;

  before(async () => {
    ({ browser, page: main } = await editorWindow(server, {
      id: "e2e-new-thread-settings",
      files: { "README.md": "shop\n" },
      timeoutMs: WAIT.timeout,
    }));
    await pageCall(main)("project_update", { id: "e2e-new-thread-settings", externals: [] });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("opens the project's page of the settings window", async () => {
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
