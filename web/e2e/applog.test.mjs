// The application's log as a person reads it: View › Log opens the panel, a day is chosen, earlier
// lines are paged in below the newest ones, a searched text is found, and an export cancelled in the
// save dialog says nothing.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { answerFolderPicker, openWindow, serverForFile, startBrowser, until } from "./harness.mjs";
import { writeProjectFile } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const WAIT = { timeout: 20_000 };
const LINES = 5000;

// Yesterday by the local calendar, as the log's day files are named: kept, not today's.
function yesterday() {
  const d = new Date(Date.now() - 24 * 3600 * 1000);
  const two = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

const lineText = (n) => `line ${String(n).padStart(5, "0")}${n === 42 ? " needle in the oldest page" : ""}`;

describe("application log viewer", () => {
  let browser;
  let page;
  let work;
  const day = yesterday();
  const exports = [];
  let exportAnswer = null;

  before(async () => {
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-applog-"));
    const project = join(work, "notes");
    await writeProjectFile(project, { id: "e2e-applog", name: "Notes", externals: [] });
    const logs = join(server.quorrel, "ui-state", "logs");
    await mkdir(logs, { recursive: true });
    const lines = Array.from({ length: LINES }, (_, i) => lineText(i + 1));
    await writeFile(join(logs, `tarnwick-${day}.log`), `${lines.join("\n")}\n`);

    browser = await startBrowser();
    ({ page } = await openWindow(browser.context, server.url));
    // The native dialogs answer from here: the project folder, and the export's save dialog.
    await answerFolderPicker(page, () => project);
    await page.route("**/__ipc/invoke", async (route) => {
      const body = route.request().postDataJSON();
      if (body?.cmd === "diagnostics_export") {
        exports.push(body.args ?? body);
        await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(exportAnswer) });
        return;
      }
      await route.fallback();
    });
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor(WAIT);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const panel = () => page.getByRole("region", { name: "Log" });
  const shown = () => panel().locator(".applog-line").allTextContents();
  const caption = (text) => panel().getByText(text, { exact: true }).waitFor(WAIT);

  it("pages back twice with the oldest lines at the bottom, finds a text and exports quietly when cancelled", async () => {
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^View$/ }).click();
    await page.getByRole("menuitem", { name: "Log", exact: true }).click();
    await panel().getByText("The log of the application, not of this thread").waitFor(WAIT);

    const dayPicker = panel().getByLabel("Day");
    await page.waitForFunction(
      (d) => [...document.querySelectorAll(".applog-toolbar option")].some((o) => o.value === d),
      day,
      WAIT,
    );
    await dayPicker.selectOption(day);
    await caption(`Lines 3001–${LINES} of ${LINES}`);
    let lines = await shown();
    assert.equal(lines.length, 2000);
    assert.equal(lines[0].trim(), lineText(LINES));

    await panel().getByRole("button", { name: "Earlier Lines" }).click();
    await caption(`Lines 1001–${LINES} of ${LINES}`);
    await panel().getByRole("button", { name: "Earlier Lines" }).click();
    await caption(`Lines 1–${LINES} of ${LINES}`);
    lines = await shown();
    assert.equal(lines.length, LINES);
    assert.equal(lines[0].trim(), lineText(LINES));
    assert.equal(lines.at(-1).trim(), lineText(1));
    assert.equal(await panel().getByRole("button", { name: "Earlier Lines" }).count(), 0);

    await panel().getByRole("searchbox", { name: "Search what is loaded" }).fill("needle");
    const marked = panel().locator(".applog-line.is-match");
    await marked.first().waitFor(WAIT);
    assert.deepEqual(
      (await marked.allTextContents()).map((t) => t.trim()),
      [lineText(42)],
    );

    // A cancelled save dialog: the export ran with the loaded lines and nothing is said.
    exportAnswer = null;
    await panel().getByRole("button", { name: "Export Logs" }).click();
    // The button is busy from the click until the answer is in: past the call, its end is the end.
    await until(() => exports.length > 0, "the export's call");
    await page.waitForFunction(() => !document.querySelector(".applog-toolbar button[aria-busy=true]"), null, WAIT);
    assert.equal(exports.length, 1);
    assert.equal(exports[0].title, "Export Logs");
    assert.equal(exports[0].fileName, "log.txt");
    assert.equal(exports[0].lines.length, LINES);
    assert.equal(exports[0].lines[0], lineText(1));
    assert.equal(await panel().getByTestId("applog-notice").count(), 0);

    // A saved export names the file.
    exportAnswer = "/somewhere/log.txt";
    await panel().getByRole("button", { name: "Export Logs" }).click();
    await panel().getByText("Exported to /somewhere/log.txt").waitFor(WAIT);
  });
});
