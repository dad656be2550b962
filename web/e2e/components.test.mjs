// The design tokens and shared components in a real browser: the theme repaints the page, the bundled
// faces load under the content-security policy, and the page-wide tooltip follows the pointer.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { browserForSuite, openWindow, serverForFile } from "./harness.mjs";

const TEST_TIMEOUT_MS = 60_000;
const FILE_TIMEOUT_MS = 5 * 60_000;

const { server, it } = await serverForFile({ testTimeoutMs: TEST_TIMEOUT_MS, fileTimeoutMs: FILE_TIMEOUT_MS });

describe("theme and components in a browser", { timeout: FILE_TIMEOUT_MS }, () => {
  const browser = browserForSuite(server, { timeoutMs: TEST_TIMEOUT_MS });

  it("switching the theme repaints the page from the tokens", async () => {
    const { page } = await openWindow(browser.context, server.url);
    const paint = () =>
      page.evaluate(() => {
        const body = getComputedStyle(document.body);
        return { background: body.backgroundColor, color: body.color };
      });
    await page.evaluate(() => delete document.documentElement.dataset.theme);
    const light = await paint();
    assert.equal(light.background, "rgb(255, 255, 255)");
    await page.evaluate(() => (document.documentElement.dataset.theme = "dark"));
    const dark = await paint();
    assert.equal(dark.background, "rgb(25, 26, 28)");
    assert.equal(light.color, "rgb(0, 0, 0)");
    assert.equal(dark.color, "rgb(209, 211, 217)");
    await page.close();
  });

  it("the bundled faces load from the asset table under the policy", async () => {
    const { page } = await openWindow(browser.context, server.url);
    const faces = await page.evaluate(async () => {
      const loaded = [];
      for (const face of [
        '16px "Inter Variable"',
        '16px "IBM Plex Mono"',
        '500 16px "IBM Plex Mono"',
        '16px "JetBrains Mono Variable"',
      ]) {
        loaded.push((await document.fonts.load(face, "Aa")).length);
      }
      // The extended Cyrillic face of the editor travels inside the page.
      loaded.push((await document.fonts.load('16px "JetBrains Mono Variable"', "\u0460")).length);
      // The faces are the font set's own, not rules of a sheet (which WebKit would take again at
      // every change of the page's sheets); a sheet added and removed leaves them as they were.
      const fontRules = () =>
        [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules]).filter((r) => r instanceof CSSFontFaceRule)
          .length;
      const before = [...document.fonts];
      const extra = document.createElement("style");
      extra.textContent = ".probe-sheet { color: red; }";
      document.head.appendChild(extra);
      extra.remove();
      const after = [...document.fonts];
      return {
        loaded,
        violations: window.__violations,
        family: getComputedStyle(document.body).fontFamily,
        fontRules: fontRules(),
        families: [...new Set(after.map((f) => f.family.replace(/"/g, "")))].sort(),
        sameFaces: before.length === after.length && before.every((f, i) => f === after[i]),
        statuses: [...new Set(after.filter((f) => f.status !== "unloaded").map((f) => f.status))],
      };
    });
    assert.deepEqual(
      faces.loaded.map((n) => n > 0),
      [true, true, true, true, true],
    );
    assert.deepEqual(faces.violations, []);
    assert.match(faces.family, /^"Inter Variable"/);
    assert.equal(faces.fontRules, 0);
    assert.deepEqual(faces.families, ["IBM Plex Mono", "Inter Variable", "JetBrains Mono Variable"]);
    assert.equal(faces.sameFaces, true);
    assert.deepEqual(faces.statuses, ["loaded"]);
    await page.close();
  });

  it("an element with a tooltip text shows the page's tooltip after a pause and hides it on a key", async () => {
    const { page } = await openWindow(browser.context, server.url);
    await page.evaluate(() => {
      const button = document.createElement("button");
      button.id = "probe";
      button.dataset.tooltip = "Probe";
      button.textContent = "probe";
      button.style.cssText = "position:fixed;left:20px;top:20px";
      document.body.appendChild(button);
    });
    await page.hover("#probe");
    const tip = page.locator('[role="tooltip"]');
    await tip.waitFor({ state: "visible" });
    assert.equal(await tip.textContent(), "Probe");
    const [tipBox, buttonBox] = [await tip.boundingBox(), await page.locator("#probe").boundingBox()];
    assert.equal(Math.round(tipBox.y), Math.round(buttonBox.y + buttonBox.height + 6));
    await page.keyboard.press("Shift");
    await tip.waitFor({ state: "hidden" });
    await page.close();
  });
});
