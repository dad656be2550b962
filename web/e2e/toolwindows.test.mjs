// The tool windows around the editor as a person uses them: a stored layout with values out of range
// loads the defaults and keeps the Log hidden, Hide All Tool Windows and its stash, moving a window
// to another slot across a reload, the Commit window's badge above 99, and the threads rail in the
// left side's split.
import assert from "node:assert/strict";
import { readFile, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { attachIpc, serverForFile } from "./harness.mjs";
import { activeThreadStored, editorWindow, until as untilWithin } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 30_000;
const WAIT = { timeout: STEP_MS };
// Every wait on state gets a step's time on a loaded machine.
const until = (check, what, ms = STEP_MS, found) => untilWithin(check, what, ms, found);
const PROJECT = "e2e-toolwindows";

describe("tool windows around the editor", () => {
  let opened;
  let page;
  const stateFile = () => join(server.quorrel, "ui-state", "state.json");
  const stored = async () => JSON.parse((await readFile(stateFile(), "utf8").catch(() => "")) || "{}");
  const layout = async () => (await stored()).toolWindows?.layouts?.[PROJECT];
  const stripe = (side) =>
    page.getByRole("navigation", { name: side === "left" ? "Tool window bar" : "Right tool window bar", exact: true });
  const button = (name) =>
    page.locator(`[data-tool-window-button]`).and(page.getByRole("button", { name, exact: true }));
  const slotOf = (id) =>
    page.evaluate((id) => {
      const w = document.querySelector(`[data-tool-window-id="${id}"]:not([hidden])`);
      return w?.closest("[data-slot]")?.getAttribute("data-slot") ?? null;
    }, id);
  const ready = async () => {
    await attachIpc(page);
    await page.getByRole("complementary", { name: "Threads" }).waitFor(WAIT);
  };
  const reload = async () => {
    await page.reload();
    await ready();
  };
  // The page saves its UI state 400 ms after its last change, so a loaded page may write over a state
  // written under it: the state is written while the page is away, until it stays as written, and the
  // page comes back to read it.
  const storeAway = async (change) => {
    const url = page.url();
    await page.goto("about:blank");
    const state = await stored();
    change(state);
    const ours = JSON.stringify(state);
    let kept = 0;
    await until(
      async () => {
        if ((await readFile(stateFile(), "utf8").catch(() => "")) === ours) return ++kept >= 5;
        kept = 0;
        await writeFile(stateFile(), ours);
        return false;
      },
      "the written state to stay",
      STEP_MS,
    );
    await page.goto(url);
    await ready();
  };

  before(async () => {
    opened = await editorWindow(server, { id: PROJECT, files: { "README.md": "shop\n" }, timeoutMs: STEP_MS });
    page = opened.page;
    await until(async () => (await stored()).panelSizes !== undefined, "the UI state to be stored", STEP_MS);
    // The reloads below come back to the thread, whose repository the Commit window counts.
    await activeThreadStored(server, PROJECT, opened.threadId);
  });
  after(async () => {
    await opened?.browser.stop();
    await server.stop?.();
    if (opened?.work) await rm(opened.work, { recursive: true, force: true });
  });

  it("a stored layout loads sizes and splits out of range as defaults and keeps the Log hidden", async () => {
    await storeAway((state) => {
      state.toolWindows = {
        layouts: {
          [PROJECT]: {
            v: 2,
            visible: {
              left: null,
              "left-split": null,
              bottom: "log",
              "bottom-split": null,
              right: "commit",
              "right-split": null,
            },
            sizes: { left: 79, right: 4001, bottom: 200 },
            splits: { left: 0.95, bottom: 0.3, right: 0.5 },
            placements: {},
            stripeButtons: {},
          },
        },
      };
    });
    await page.getByRole("complementary", { name: "Commit" }).waitFor(WAIT);
    assert.equal(await page.getByRole("region", { name: "Log" }).count(), 0);
    assert.equal(await button("Log").getAttribute("aria-pressed"), "false");
    const right = page.getByRole("separator", { name: "Resize the right side" });
    assert.equal(await right.getAttribute("aria-valuenow"), "300");

    // Showing the Git window saves the layout as it now is.
    await button("Git").click();
    await page.getByRole("region", { name: "Git" }).waitFor(WAIT);
    await until(async () => (await layout())?.visible?.bottom === "git", "the layout to be saved", STEP_MS);
    const saved = await layout();
    assert.deepEqual(saved.sizes, { left: 240, right: 300, bottom: 200 });
    assert.deepEqual(saved.splits, { left: 0.5, bottom: 0.3, right: 0.5 });
    assert.equal(saved.visible.right, "commit");
  });

  it("Hide All Tool Windows twice brings back exactly what was shown; a window shown between drops the stash", async () => {
    const commit = page.getByRole("complementary", { name: "Commit" });
    const git = page.getByRole("region", { name: "Git" });
    await button("Git").focus();
    // The frame publishes each side's gap: nothing beside a side with no window.
    const gaps = () =>
      page
        .locator(".tw-frame")
        .evaluate((el) => ["left", "right", "bottom"].map((s) => el.style.getPropertyValue(`--gap-${s}`)));
    await page.keyboard.press("Control+Shift+F12");
    await git.waitFor({ state: "detached", ...WAIT });
    assert.equal(await commit.count(), 0);
    assert.deepEqual(await gaps(), ["0px", "0px", "0px"]);
    await page.keyboard.press("Control+Shift+F12");
    await git.waitFor(WAIT);
    await commit.waitFor(WAIT);
    assert.ok((await gaps()).includes("var(--tw-island-gap)"), JSON.stringify(await gaps()));

    await page.keyboard.press("Control+Shift+F12");
    await git.waitFor({ state: "detached", ...WAIT });
    await button("Notifications").click();
    const notifications = page.getByRole("region", { name: "Notifications" });
    await notifications.getByText("No notifications").waitFor(WAIT);
    await button("Notifications").focus();
    await page.keyboard.press("Control+Shift+F12");
    await notifications.waitFor({ state: "hidden", ...WAIT });
    await page.keyboard.press("Control+Shift+F12");
    await notifications.waitFor(WAIT);
    assert.equal(await git.count(), 0);
    assert.equal(await commit.count(), 0);
    await button("Notifications").click();
    await notifications.waitFor({ state: "hidden", ...WAIT });
  });

  it("the only window on the left moved to the right's split stays there after a reload", async () => {
    const moveTo = async (name, where) => {
      await button(name).click({ button: "right" });
      await page.getByRole("menuitem", { name: "Move To" }).click();
      await page.getByRole("menuitem", { name: where, exact: true }).click();
    };
    await button("Git").click();
    await page.getByRole("region", { name: "Git" }).waitFor(WAIT);
    await moveTo("Git", "Left Top");
    await until(async () => (await slotOf("git")) === "left", "Git on the left", STEP_MS);
    assert.equal(await stripe("left").getByRole("button", { name: "Git", exact: true }).count(), 1);
    await moveTo("Git", "Right Bottom");
    await until(async () => (await slotOf("git")) === "right-split", "Git in the right's split", STEP_MS);
    assert.equal(
      await page.evaluate(() => document.querySelector('[data-slot="left"] [data-tool-window-id]:not([hidden])')),
      null,
    );
    await until(async () => (await layout())?.visible?.["right-split"] === "git", "the move to be saved", STEP_MS);
    await reload();
    await page.getByRole("region", { name: "Git" }).waitFor(WAIT);
    assert.equal(await slotOf("git"), "right-split");
    assert.equal(await stripe("right").getByRole("button", { name: "Git", exact: true }).count(), 1);
  });

  it("a stripe button dragged onto the other stripe moves its window there", async () => {
    const from = await button("Log").boundingBox();
    const right = stripe("right");
    const commitBox = await right.getByRole("button", { name: "Commit", exact: true }).boundingBox();
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + from.width / 2 + 10, from.y + from.height / 2, { steps: 2 });
    // Above the Commit button: first in the right's main slot.
    await page.mouse.move(commitBox.x + commitBox.width / 2, commitBox.y + 2, { steps: 5 });
    await page.mouse.up();
    await right.getByRole("button", { name: "Log", exact: true }).waitFor(WAIT);
    assert.equal(await stripe("left").getByRole("button", { name: "Log", exact: true }).count(), 0);
    // The click that ended the drag did not show it; a click now does, on the right.
    assert.equal(await button("Log").getAttribute("aria-pressed"), "false");
    await button("Log").click();
    await page.getByRole("region", { name: "Log" }).waitFor(WAIT);
    await until(async () => (await slotOf("log")) === "right", "the Log on the right", STEP_MS);
    await until(
      async () => (await layout())?.placements?.log?.anchor === "right",
      "the placement to be saved",
      STEP_MS,
    );
    assert.equal((await layout()).placements.log.split, false);
    // Dropped above Commit: just before it among the right's main buttons.
    const names = await right
      .locator('[data-slot="right"]')
      .evaluateAll((bs) => bs.map((b) => b.getAttribute("aria-label")));
    assert.equal(names.indexOf("Log") + 1, names.indexOf("Commit"));
  });

  it("the left stripe's handle shows the names at 44 pixels and keeps that look", async () => {
    const handle = page.getByRole("separator", { name: "Resize the tool window bar", exact: true });
    await handle.focus();
    await page.keyboard.press("ArrowRight");
    await stripe("left")
      .locator(".tw-stripe-name")
      .filter({ hasText: /^Terminal$/ })
      .waitFor(WAIT);
    assert.equal(await handle.getAttribute("aria-valuenow"), "44");
    const look = async () => (await stored()).toolWindows?.appearance?.stripes?.left;
    await until(async () => (await look())?.names === true, "the stripe's look to be saved", STEP_MS);
    assert.deepEqual(await look(), { width: 44, names: true });
    // Inward below 44 hides the names again; the width is kept.
    await page.keyboard.press("ArrowLeft");
    await stripe("left")
      .locator(".tw-stripe-name")
      .first()
      .waitFor({ state: "detached", ...WAIT });
    assert.equal(await stripe("right").locator(".tw-stripe-name").count(), 0);
  });

  it("the Editor Panels window starts hidden and, with no panel open, says there is nothing yet", async () => {
    assert.equal(await button("Editor Panels").getAttribute("aria-pressed"), "false");
    await button("Editor Panels").click();
    const panels = page.getByRole("region", { name: "Editor Panels" });
    await panels.getByText("Nothing to show here yet.").waitFor(WAIT);
    await button("Editor Panels").click();
    await panels.waitFor({ state: "hidden", ...WAIT });
  });

  it("the Commit window's badge shows 99+ for 150 changed files", async () => {
    for (let i = 0; i < 150; i++) await writeFile(join(opened.tree, `new-${i}.txt`), `${i}\n`);
    const badge = button("Commit").locator(".tw-badge");
    await page.evaluate(() => window.__ipc.emit("vcs_changed", {}));
    await until(
      async () => (await badge.count()) > 0 && (await badge.textContent()) === "99+",
      "the badge 99+",
      STEP_MS * 2,
      () => page.evaluate(() => document.querySelector("[data-tool-window-button=commit]")?.outerHTML ?? "no button"),
    );
  });

  it("the right stripe goes once none of its windows keeps a button there", async () => {
    const right = () =>
      page
        .locator("[data-tool-window-button]")
        .evaluateAll((all) =>
          all.filter((b) => b.closest('[aria-label="Right tool window bar"]')).map((b) => b.getAttribute("aria-label")),
        );
    await stripe("right").waitFor(WAIT);
    for (const name of await right()) {
      await button(name).click({ button: "right" });
      await page.getByRole("menuitem", { name: "Hide", exact: true }).click();
    }
    await stripe("right").waitFor({ state: "detached", ...WAIT });
  });

  it("the threads rail takes the left split under the Project window, and its own column once that split is taken", async () => {
    const rail = page.getByRole("complementary", { name: "Threads" });
    const railSlot = () => rail.evaluate((el) => el.closest("[data-slot]")?.getAttribute("data-slot") ?? null);
    const project = page.locator('[data-tool-window-id="project"]');
    const moveTo = async (name, where) => {
      await button(name).click({ button: "right" });
      await page.getByRole("menuitem", { name: "Move To" }).click();
      await page.getByRole("menuitem", { name: where, exact: true }).click();
    };
    if ((await button("Project").getAttribute("aria-pressed")) !== "true") await button("Project").click();
    await project.waitFor(WAIT);
    await until(async () => (await railSlot()) === "left-split", "the rail in the left split", STEP_MS, railSlot);
    // One above the other, with the split's handle between, in the left side's width.
    const handle = page.getByRole("separator", { name: "Resize the split" });
    await handle.waitFor(WAIT);
    const [p, h, r] = [await project.boundingBox(), await handle.boundingBox(), await rail.boundingBox()];
    assert.ok(p.y + p.height <= h.y + h.height && h.y <= r.y, JSON.stringify({ p, h, r }));
    assert.ok(Math.abs(p.x - r.x) <= 1 && Math.abs(p.width - r.width) <= 1, JSON.stringify({ p, r }));
    const shared = p.height + r.height;
    // Collapsed, the rail keeps its bar there and the Project window takes the height.
    await rail.getByRole("button", { name: "Hide Threads" }).click();
    await rail.getByRole("button", { name: "Show Threads" }).waitFor(WAIT);
    assert.equal(await railSlot(), "left-split");
    assert.equal(await handle.count(), 0);
    assert.ok((await project.boundingBox()).height > shared * 0.8);
    await rail.getByRole("button", { name: "Show Threads" }).click();
    await handle.waitFor(WAIT);

    // A window in the left split puts the rail back in its own column, beside the side.
    await moveTo("Terminal", "Left Bottom");
    if ((await button("Terminal").getAttribute("aria-pressed")) !== "true") await button("Terminal").click();
    await until(async () => (await slotOf("terminal")) === "left-split", "the Terminal in the left split", STEP_MS);
    await until(async () => (await railSlot()) === null, "the rail in a column of its own", STEP_MS, railSlot);
    assert.ok((await rail.boundingBox()).x + 1 < (await project.boundingBox()).x);
    await moveTo("Terminal", "Bottom Left");
    await until(async () => (await railSlot()) === "left-split", "the rail back in the split", STEP_MS, railSlot);
  });
  it("the threads rail in its own column widens by its divider up to the stage's least width beside it", async () => {
    const rail = page.getByRole("complementary", { name: "Threads" });
    const railSlot = () => rail.evaluate((el) => el.closest("[data-slot]")?.getAttribute("data-slot") ?? null);
    if ((await button("Project").getAttribute("aria-pressed")) === "true") await button("Project").click();
    await until(async () => (await railSlot()) === null, "the rail in a column of its own", STEP_MS, railSlot);
    const divider = page.getByRole("separator", { name: "Width of Threads" });
    await divider.focus();
    let now = Number(await divider.getAttribute("aria-valuenow"));
    for (let i = 0; i < 200; i++) {
      await page.keyboard.press("ArrowRight");
      const next = Number(await divider.getAttribute("aria-valuenow"));
      if (next === now) break;
      now = next;
    }
    // The frame's own width less the stage's least (240 px), as the rail's style allows it.
    const frame = await page.locator(".tw-frame").evaluate((el) => el.clientWidth);
    assert.equal(now, frame - 240);
    assert.ok(Math.abs((await rail.boundingBox()).width - now) <= 1);
    for (let i = 0; i < 200 && Number(await divider.getAttribute("aria-valuenow")) > 240; i++)
      await page.keyboard.press("ArrowLeft");
    await button("Project").click();
    await until(async () => (await railSlot()) === "left-split", "the rail back in the split", STEP_MS, railSlot);
  });
});
