// The menu bar's menus in a real browser: each submenu of the File menu, opened by the pointer or by
// the keyboard, is drawn whole inside the window beside its menu and its items can be pressed where
// they are drawn; no two items of an open menu overlap (a label that wraps spills over its neighbour);
// ArrowLeft and Escape close a submenu and give focus back to its item.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, describe } from "node:test";
import { makeProject, openProjectWithThreadByCommand } from "./fixtures.mjs";
import { browserForSuite, openWindow, serverForFile, tarnwickBinary } from "./harness.mjs";

const TEST_TIMEOUT_MS = 120_000;
const FILE_TIMEOUT_MS = 8 * 60_000;
const ARTIFACTS = join(dirname(dirname(tarnwickBinary())), "test-artifacts");
// Menus stay this far inside the window.
const MARGIN = 8;
// A wide window shows every label whole; a narrow one makes submenus turn left or cover their menu.
const WINDOWS = [
  { width: 1280, height: 800, name: "wide" },
  { width: 560, height: 480, name: "narrow" },
];

const { server, it } = await serverForFile({ testTimeoutMs: TEST_TIMEOUT_MS, fileTimeoutMs: FILE_TIMEOUT_MS });

// The open menus as the page draws them: each menu's box and, for each item, the box of the item
// and everything in it, whether its label is cut short or taller than the item, and whether the
// page finds the item at its centre.
function measureMenus(page, ids) {
  return page.evaluate((ids) => {
    const box = (r) => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });
    return ids.map((id) => {
      const menu = document.getElementById(id);
      if (!menu) return { id, missing: true };
      const items = [...menu.querySelectorAll(":scope > [role^=menuitem]")].map((el) => {
        const own = el.getBoundingClientRect();
        const drawn = box(own);
        for (const part of el.querySelectorAll(".tk-menu-item-icon, .tk-menu-item-label, .tk-menu-item-shortcut")) {
          const r = part.getBoundingClientRect();
          drawn.left = Math.min(drawn.left, r.left);
          drawn.top = Math.min(drawn.top, r.top);
          drawn.right = Math.max(drawn.right, r.right);
          drawn.bottom = Math.max(drawn.bottom, r.bottom);
        }
        const label = el.querySelector(".tk-menu-item-label");
        const hit = document.elementFromPoint((own.left + own.right) / 2, (own.top + own.bottom) / 2);
        return {
          label: label.textContent,
          box: box(own),
          drawn,
          cut: label.scrollWidth > label.clientWidth + 1,
          tall: label.getBoundingClientRect().height > own.height + 0.5,
          hit: hit !== null && el.contains(hit),
        };
      });
      return { id, box: box(menu.getBoundingClientRect()), items, width: innerWidth, height: innerHeight };
    });
  }, ids);
}

const overlap = (a, b) =>
  Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 &&
  Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;

// No two items of a menu overlap, each label is one line, and in a wide window none is cut short.
function assertItemsApart(menu, where, { wide }) {
  assert.ok(!menu.missing, `${where}: ${menu.id} is not open`);
  assert.ok(menu.items.length > 0, `${where}: ${menu.id} has no items`);
  for (const [i, a] of menu.items.entries()) {
    assert.ok(!a.tall, `${where}: "${a.label}" is taller than its row`);
    if (wide) assert.ok(!a.cut, `${where}: "${a.label}" is cut short in a wide window`);
    for (const b of menu.items.slice(i + 1)) {
      const what = `"${a.label}" ${JSON.stringify(a.drawn)} overlaps "${b.label}" ${JSON.stringify(b.drawn)}`;
      assert.ok(!overlap(a.drawn, b.drawn), `${where}: ${what}`);
    }
  }
}

// A submenu lies whole inside the window with the margin, and every item is pressed where it is drawn.
function assertSubmenuShown(menu, where) {
  const { box, width, height } = menu;
  const inside =
    box.left >= MARGIN - 0.5 &&
    box.top >= MARGIN - 0.5 &&
    box.right <= width - MARGIN + 0.5 &&
    box.bottom <= height - MARGIN + 0.5;
  assert.ok(inside, `${where}: ${JSON.stringify(box)} is not inside the ${width}x${height} window`);
  assert.ok(box.right - box.left > 100 && box.bottom - box.top > 20, `${where}: only ${JSON.stringify(box)} shows`);
  for (const item of menu.items) assert.ok(item.hit, `${where}: "${item.label}" cannot be pressed where it is drawn`);
}

describe("the menu bar's menus", { timeout: FILE_TIMEOUT_MS }, () => {
  const browser = browserForSuite(server, { timeoutMs: TEST_TIMEOUT_MS });
  let page;
  let work;

  const call = (cmd, args = {}) =>
    page.evaluate(
      ([cmd, args]) =>
        window.__ipc.invoke(cmd, args).then(
          (value) => ({ ok: true, value }),
          (error) => ({ ok: false, error: typeof error === "string" ? error : (error?.message ?? String(error)) }),
        ),
      [cmd, args],
    );

  // A window with a project and a thread, so that it shows the menu bar.
  before(
    async () => {
      if (server.skip) return;
      ({ page } = await openWindow(browser.context, server.url));
      work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-menus-"));
      const [app] = await makeProject(work, { id: "menus-project", name: "Menus", repos: ["app"] });
      await openProjectWithThreadByCommand(call, {
        root: work,
        projectId: "menus-project",
        name: "Menu work",
        repo: app,
      });
      await page.close();
      ({ page } = await openWindow(browser.context, server.url));
      await page.locator("#menu-trigger-0").waitFor();
    },
    { timeout: TEST_TIMEOUT_MS },
  );
  after(async () => {
    if (work) await rm(work, { recursive: true, force: true });
  });

  const focusedId = () => page.evaluate(() => document.activeElement?.id ?? "");
  const focusedLabel = () =>
    page.evaluate(() => document.activeElement?.querySelector(".tk-menu-item-label")?.textContent ?? null);
  const openMenus = () => page.locator("[role=menu]").count();
  const closeMenus = async () => {
    for (let i = 0; i < 4 && (await openMenus()) > 0; i++) await page.keyboard.press("Escape");
    assert.equal(await openMenus(), 0, "Escape leaves a menu open");
    // The pointer rests where no menu will be.
    await page.mouse.move(5, (await page.viewportSize()).height - 5);
  };
  const openFile = async () => {
    await page.locator("#menu-trigger-0").click();
    await page.locator("#menu-panel-0").waitFor();
  };
  // The File menu's submenus: the id and the label of the item that opens each.
  const fileSubmenus = () =>
    page.$$eval("#menu-panel-0 > [aria-haspopup=menu]", (els) =>
      els.map((el) => ({ id: el.id, label: el.querySelector(".tk-menu-item-label").textContent })),
    );

  // The ways of opening a submenu, given the id of the item that opens it, starting with no menu open.
  const OPENERS = [
    {
      name: "the pointer resting on its item",
      focusInside: false,
      open: async (trigger) => {
        await openFile();
        await page.locator(`[id="${trigger}"]`).hover();
      },
    },
    {
      name: "a click on its item",
      focusInside: true,
      open: async (trigger) => {
        await openFile();
        await page.locator(`[id="${trigger}"]`).click();
      },
    },
    {
      name: "ArrowRight on its item",
      focusInside: true,
      open: async (trigger) => {
        await page.focus("#menu-trigger-0");
        await page.keyboard.press("ArrowDown");
        await page.locator("#menu-panel-0").waitFor();
        for (let i = 0; i < 40 && (await focusedId()) !== trigger; i++) await page.keyboard.press("ArrowDown");
        assert.equal(await focusedId(), trigger, "the arrow keys do not reach the item");
        await page.keyboard.press("ArrowRight");
      },
    },
  ];

  for (const win of WINDOWS) {
    it(`in a ${win.name} window every File submenu opens whole beside its menu, however it is opened`, async () => {
      await page.setViewportSize({ width: win.width, height: win.height });
      await closeMenus();
      await openFile();
      const subs = await fileSubmenus();
      const labels = subs.map((s) => s.label);
      for (const want of ["New", "Open Recent", "Thread"])
        assert.ok(labels.includes(want), `File has no ${want}: ${labels}`);
      await closeMenus();

      for (const sub of subs) {
        const panelId = sub.id.replace("menu-subtrigger-", "menu-subpanel-");
        for (const opener of OPENERS) {
          const where = `${win.name}, ${sub.label} by ${opener.name}`;
          await opener.open(sub.id);
          await page.locator(`[id="${panelId}"]`).waitFor();
          assert.equal(await page.locator(`[id="${sub.id}"]`).getAttribute("aria-expanded"), "true", where);
          const [file, submenu] = await measureMenus(page, ["menu-panel-0", panelId]);
          assertItemsApart(file, `${where}: File`, { wide: win.name === "wide" });
          assertItemsApart(submenu, where, { wide: win.name === "wide" });
          assertSubmenuShown(submenu, where);

          const firstEnabled = await page.$$eval(
            `[id="${panelId}"] > [role^=menuitem]:not([aria-disabled])`,
            (els) => els[0]?.querySelector(".tk-menu-item-label").textContent ?? null,
          );
          // Focus goes to the submenu's first item when a click or a key opened it and some item can take it.
          const focusedFirst = opener.focusInside && firstEnabled !== null;
          if (focusedFirst)
            assert.equal(await focusedLabel(), firstEnabled, `${where}: focus is not on the first item`);
          else assert.equal(await focusedId(), sub.id, `${where}: focus is not on the submenu's item`);
          // ArrowLeft, then Escape after opening it again, close only the submenu and give focus to its item.
          for (const back of ["ArrowLeft", "Escape"]) {
            await page.keyboard.press(back);
            await page.locator(`[id="${panelId}"]`).waitFor({ state: "detached" });
            assert.equal(await focusedId(), sub.id, `${where}: ${back} does not give focus back`);
            assert.equal(await page.locator("#menu-panel-0").count(), 1, `${where}: ${back} closes the File menu`);
            await page.keyboard.press("ArrowRight");
            await page.locator(`[id="${panelId}"]`).waitFor();
            if (focusedFirst) assert.equal(await focusedLabel(), firstEnabled, `${where}: ArrowRight again`);
          }
          await closeMenus();
        }
      }
    });
  }

  it("no two items of any top-level menu overlap, in a wide and a narrow window", async () => {
    for (const win of WINDOWS) {
      await page.setViewportSize({ width: win.width, height: win.height });
      await closeMenus();
      const count = await page.locator(".tk-menubar [id^=menu-trigger-]").count();
      assert.ok(count >= 9, `only ${count} menus`);
      for (let i = 0; i < count; i++) {
        await page.locator(`#menu-trigger-${i}`).click();
        const [menu] = await measureMenus(page, [`menu-panel-${i}`]);
        const where = `${win.name}, menu ${i}`;
        assertItemsApart(menu, where, { wide: win.name === "wide" });
        const { left, right, bottom } = menu.box;
        const inside = left >= 0 && right <= win.width - MARGIN + 0.5 && bottom <= win.height - MARGIN + 0.5;
        assert.ok(inside, `${where}: ${JSON.stringify(menu.box)} leaves the window`);
        await closeMenus();
      }
    }
  });

  // React listens for every event on the container of each portal it draws; in the body, its
  // listeners would run again at every key typed anywhere in the window.
  it("a submenu is drawn in the portals' box, and the body is left without React's listeners", async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await closeMenus();
    await openFile();
    await page.locator("#menu-subtrigger-Open-Recent").click();
    const panel = page.locator("#menu-subpanel-Open-Recent");
    await panel.waitFor();
    const drawnIn = await panel.evaluate((el) => {
      const box = el.closest(".tk-portals");
      return box && { parent: box.parentElement === document.body, display: getComputedStyle(box).display };
    });
    assert.deepEqual(drawnIn, { parent: true, display: "contents" });
    await page.locator(`[id="menu-panel-0"] [role^=menuitem]`).first().hover();
    await closeMenus();
    const cdp = await page.context().newCDPSession(page);
    try {
      const types = async (expression) => {
        const { result } = await cdp.send("Runtime.evaluate", { expression });
        const { listeners } = await cdp.send("DOMDebugger.getEventListeners", { objectId: result.objectId });
        return listeners.map((l) => l.type);
      };
      for (const type of ["keydown", "keypress", "keyup", "input", "textInput"]) {
        assert.ok(!(await types("document.body")).includes(type), `the body listens for ${type}`);
        assert.ok(
          (await types("document.querySelector('.tk-portals')")).includes(type),
          `the portals' box misses ${type}`,
        );
      }
    } finally {
      await cdp.detach();
    }
  });

  it("a picture of the File menu with a submenu open", async () => {
    await mkdir(ARTIFACTS, { recursive: true });
    for (const win of WINDOWS) {
      await page.setViewportSize({ width: win.width, height: win.height });
      await closeMenus();
      await openFile();
      await page.locator("#menu-subtrigger-Open-Recent").click();
      await page.locator("#menu-subpanel-Open-Recent").waitFor();
      await page.screenshot({ path: join(ARTIFACTS, `menus-file-open-recent-${win.name}.png`) });
      await closeMenus();
    }
  });
});
