// @vitest-environment happy-dom
import { act, useState } from "react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { Segmented, nextEnabled } from "./forms";
import { Dialog } from "./dialog";
import {
  ContextMenu,
  keepInside,
  MenuBar,
  menuPanelMaxHeight,
  placeSubmenu,
  SUBMENU_HOVER_MS,
  type MenuEntry,
} from "./menu";
import { portalLayer } from "./portalLayer";
import { Tabs } from "./tabs";
import { click, key, mount } from "./testing";

afterEach(() => {
  document.body.innerHTML = "";
});

describe("context menu", () => {
  test("a menu opened 10 px from the right edge moves left so that 8 px remain", () => {
    expect(keepInside(790, 100, 200, 120, 800, 600)).toEqual({ x: 592, y: 100 });
    expect(keepInside(2, 590, 200, 120, 800, 600)).toEqual({ x: 8, y: 472 });
    expect(keepInside(100, 100, 200, 120, 800, 600)).toEqual({ x: 100, y: 100 });
  });

  test("drawn inside the window; the first enabled item takes focus; arrows wrap; choosing closes then runs", () => {
    Object.assign(window, { innerWidth: 800, innerHeight: 600 });
    const spy = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
      x: 0,
      y: 0,
      left: 0,
      top: 0,
      right: 200,
      bottom: 120,
      width: 200,
      height: 120,
      toJSON: () => ({}),
    } as DOMRect);
    const order: string[] = [];
    const items: MenuEntry[] = [
      { label: "Cut", disabled: true },
      { label: "Copy", action: () => order.push("copy") },
      { separator: true },
      { label: "Delete", danger: true, action: () => order.push("delete") },
    ];
    const m = mount(<ContextMenu at={{ x: 790, y: 10 }} items={items} onClose={() => order.push("close")} />);
    const host = document.querySelector<HTMLElement>(".context-menu-host")!;
    expect(host.style.left).toBe("592px");
    expect(host.style.top).toBe("10px");
    const menu = document.querySelector('[role="menu"]')!;
    expect(menu.className).toBe("tk-menu context-menu");
    expect(document.activeElement?.textContent).toBe("Copy");
    key(document.activeElement!, "ArrowDown");
    expect(document.activeElement?.textContent).toBe("Delete");
    expect(document.activeElement?.className).toContain("tk-menu-item--destructive");
    key(document.activeElement!, "ArrowDown");
    expect(document.activeElement?.textContent).toBe("Copy");
    key(document.activeElement!, "ArrowUp");
    key(document.activeElement!, "Enter");
    expect(order).toEqual(["close", "delete"]);
    spy.mockRestore();
    m.unmount();
  });

  test("Escape, a press outside, a resize or losing focus close it", () => {
    const closes: [string, () => void][] = [
      ["escape", () => key(document, "Escape")],
      ["outside", () => act(() => void document.body.dispatchEvent(new Event("pointerdown", { bubbles: true })))],
      ["resize", () => act(() => void window.dispatchEvent(new Event("resize")))],
      ["blur", () => act(() => void window.dispatchEvent(new Event("blur")))],
    ];
    for (const [name, trigger] of closes) {
      let closed = 0;
      const m = mount(<ContextMenu at={{ x: 10, y: 10 }} items={[{ label: "A" }]} onClose={() => closed++} />);
      trigger();
      expect(closed, name).toBe(1);
      m.unmount();
    }
  });

  test("a submenu opens beside its menu, to the left when only that side has room, and 8 px inside", () => {
    // [item top, menu left, menu right, submenu width, submenu height] -> where it goes, window 800 x 600
    const cases: [number, number, number, number, number, { x: number; y: number }][] = [
      [100, 40, 260, 200, 120, { x: 260, y: 95 }],
      [100, 500, 700, 200, 120, { x: 300, y: 95 }],
      [100, 100, 700, 200, 120, { x: 592, y: 95 }],
      [550, 40, 260, 200, 120, { x: 260, y: 472 }],
      [2, 40, 260, 200, 120, { x: 260, y: 8 }],
    ];
    for (const [top, left, right, width, height, want] of cases) {
      const item = { left: left + 5, right: right - 5, top, bottom: top + 24 };
      const menu = { left, right, top: 0, bottom: 600 };
      expect(placeSubmenu(item, menu, width, height, 5, 800, 600), `${top} ${left}`).toEqual(want);
    }
  });

  test("a submenu is drawn outside its menu; pressing in it keeps the menu open and runs its item", () => {
    const order: string[] = [];
    const items: MenuEntry[] = [
      { label: "Open", action: () => order.push("open") },
      { label: "Recent", items: [{ label: "One", action: () => order.push("one") }] },
    ];
    const m = mount(<ContextMenu at={{ x: 10, y: 10 }} items={items} onClose={() => order.push("close")} />);
    const trigger = Array.from(document.querySelectorAll(".tk-menu-item")).find((el) => el.textContent === "Recent")!;
    click(trigger);
    const sub = document.querySelector<HTMLElement>(".tk-submenu")!;
    expect(sub.parentElement).toBe(portalLayer());
    expect(document.querySelector(".context-menu-host")!.contains(sub)).toBe(false);
    expect(document.activeElement?.textContent).toBe("One");
    act(() => void document.activeElement!.dispatchEvent(new Event("pointerdown", { bubbles: true })));
    act(() => void sub.dispatchEvent(new Event("scroll")));
    expect(order).toEqual([]);
    key(document.activeElement!, "Enter");
    expect(order).toEqual(["close", "one"]);
    m.unmount();
  });

  test("the pointer focuses an item and, after a pause, opens its submenu without taking focus into it", () => {
    vi.useFakeTimers();
    try {
      const items: MenuEntry[] = [
        { label: "Open", action: () => {} },
        { label: "Recent", items: [{ label: "One", action: () => {} }] },
        { label: "Thread", items: [{ label: "New", action: () => {} }] },
      ];
      const m = mount(<ContextMenu at={{ x: 10, y: 10 }} items={items} onClose={() => {}} />);
      const item = (label: string) =>
        Array.from(document.querySelectorAll<HTMLElement>(".tk-menu-item")).find((el) => el.textContent === label)!;
      const move = (el: Element) =>
        act(() => void el.dispatchEvent(new PointerEvent("pointermove", { bubbles: true, pointerType: "mouse" })));
      const wait = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
      move(item("Recent"));
      expect(document.activeElement).toBe(item("Recent"));
      wait(SUBMENU_HOVER_MS - 1);
      expect(document.querySelector(".tk-submenu")).toBeNull();
      wait(1);
      expect(document.querySelector(".tk-submenu")?.textContent).toBe("One");
      expect(item("Recent").getAttribute("aria-expanded")).toBe("true");
      expect(document.activeElement).toBe(item("Recent"));
      // Crossing another item on the way into the open submenu does not switch it.
      move(item("Thread"));
      move(item("One"));
      wait(SUBMENU_HOVER_MS);
      expect(document.querySelector(".tk-submenu")?.textContent).toBe("One");
      expect(document.activeElement).toBe(item("One"));
      move(item("Open"));
      wait(SUBMENU_HOVER_MS);
      expect(document.querySelector(".tk-submenu")).toBeNull();
      // ArrowRight on a submenu opened by the pointer takes focus into it; ArrowLeft gives it back.
      move(item("Thread"));
      wait(SUBMENU_HOVER_MS);
      key(item("Thread"), "ArrowRight");
      expect(document.activeElement).toBe(item("New"));
      key(item("New"), "ArrowLeft");
      expect(document.querySelector(".tk-submenu")).toBeNull();
      expect(document.activeElement).toBe(item("Thread"));
      // Moving on in the menu with the keyboard closes the submenu the pointer opened.
      move(item("Recent"));
      wait(SUBMENU_HOVER_MS);
      expect(document.querySelector(".tk-submenu")?.textContent).toBe("One");
      key(item("Recent"), "ArrowDown");
      expect(document.querySelector(".tk-submenu")).toBeNull();
      expect(document.activeElement).toBe(item("Thread"));
      m.unmount();
    } finally {
      vi.useRealTimers();
    }
  });

  test("menu bar panel height", () => {
    expect(menuPanelMaxHeight(40, 600)).toBe(552);
    expect(menuPanelMaxHeight(560, 600)).toBe(96);
  });
});

describe("segmented control", () => {
  test("arrow keys move to the next enabled option, wrapping, and choose it", () => {
    const options = [{ disabled: false }, { disabled: true }, { disabled: false }];
    expect(nextEnabled(options, 0, 1)).toBe(2);
    expect(nextEnabled(options, 2, 1)).toBe(0);
    expect(nextEnabled(options, 0, -1)).toBe(2);
    expect(nextEnabled([{ disabled: false }], 0, 1)).toBe(0);

    function Harness() {
      const [value, setValue] = useState("a");
      return (
        <Segmented
          label="Mode"
          value={value}
          onChange={setValue}
          options={[
            { value: "a", label: "A" },
            { value: "b", label: "B", disabled: true },
            { value: "c", label: "C" },
          ]}
        />
      );
    }
    const m = mount(<Harness />);
    const radios = () => Array.from(document.querySelectorAll<HTMLElement>('[role="radio"]'));
    expect(radios().map((r) => r.tabIndex)).toEqual([0, -1, -1]);
    radios()[0].focus();
    key(radios()[0], "ArrowRight");
    expect(radios()[2].getAttribute("aria-checked")).toBe("true");
    expect(document.activeElement).toBe(radios()[2]);
    key(radios()[2], "ArrowRight");
    expect(radios()[0].getAttribute("aria-checked")).toBe("true");
    key(radios()[0], "ArrowLeft");
    expect(radios()[2].getAttribute("aria-checked")).toBe("true");
    m.unmount();
  });
});

describe("tabs", () => {
  test("roving focus wraps, Home and End jump, Delete closes a mark, Shift+F10 opens the menu at the lower left", () => {
    const events: string[] = [];
    function Harness() {
      const [sel, setSel] = useState("a");
      return (
        <Tabs
          roving
          closeAs="mark"
          selected={sel}
          onSelect={(id) => {
            events.push(`select ${id}`);
            setSel(id);
          }}
          onClose={(id) => events.push(`close ${id}`)}
          onMenu={(id, at) => events.push(`menu ${id} ${at.x},${at.y}`)}
          tabs={[
            { id: "a", label: "A", closable: true, count: 0 },
            { id: "b", label: "B", closable: true, count: 3 },
            { id: "c", label: "C" },
          ]}
        />
      );
    }
    const m = mount(<Harness />);
    const tabs = () => Array.from(document.querySelectorAll<HTMLElement>('[role="tab"]'));
    expect(tabs().map((t) => t.tabIndex)).toEqual([0, -1, -1]);
    expect(tabs()[0].querySelector(".tk-badge")).toBeNull();
    expect(tabs()[1].querySelector(".tk-badge")?.textContent).toBe("3");
    key(tabs()[0], "ArrowLeft");
    expect(document.activeElement).toBe(tabs()[2]);
    key(tabs()[2], "ArrowRight");
    expect(document.activeElement).toBe(tabs()[0]);
    key(tabs()[0], "End");
    key(tabs()[2], "Home");
    key(tabs()[0], "Delete");
    key(tabs()[2], "Delete");
    key(tabs()[1], "F10", { shiftKey: true });
    expect(events).toEqual(["select c", "select a", "select c", "select a", "close a", "menu b 0,0"]);
    click(tabs()[1].querySelector(".tk-tab-close")!);
    expect(events.at(-1)).toBe("close b");
    m.unmount();
  });
});

describe("menu bar", () => {
  test("ids of triggers, panels and submenus; a dialog opened from an item gives focus back to the trigger", () => {
    function Harness() {
      const [dialog, setDialog] = useState(false);
      return (
        <>
          <MenuBar
            menus={[
              { label: "File", items: [{ label: "Open", action: () => {} }] },
              {
                label: "View",
                items: [
                  { label: "Appearance", action: () => setDialog(true) },
                  { label: "Tool Windows", items: [{ label: "Project", action: () => {} }] },
                ],
              },
            ]}
          />
          {dialog && <Dialog title="Appearance" onClose={() => setDialog(false)} />}
        </>
      );
    }
    const m = mount(<Harness />);
    const view = document.getElementById("menu-trigger-1")!;
    click(view);
    expect(view.getAttribute("aria-expanded")).toBe("true");
    const panel = document.getElementById("menu-panel-1")!;
    expect(panel.getAttribute("role")).toBe("menu");
    expect(document.activeElement?.textContent).toBe("Appearance");
    key(document.activeElement!, "ArrowDown");
    const sub = document.getElementById("menu-subtrigger-Tool-Windows")!;
    expect(document.activeElement).toBe(sub);
    key(sub, "ArrowRight");
    expect(document.getElementById("menu-subpanel-Tool-Windows")).not.toBeNull();
    expect(document.activeElement?.textContent).toBe("Project");
    key(document.activeElement!, "ArrowLeft");
    expect(document.getElementById("menu-subpanel-Tool-Windows")).toBeNull();
    expect(document.activeElement).toBe(sub);
    key(sub, "ArrowUp");
    key(document.activeElement!, "Enter");
    expect(document.getElementById("menu-panel-1")).toBeNull();
    expect(document.querySelector('[role="dialog"]')).not.toBeNull();
    key(document.activeElement!, "Escape");
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(document.activeElement).toBe(view);
    m.unmount();
  });

  test("a menu or submenu without an item that can take focus still closes from the keyboard", () => {
    const m = mount(
      <MenuBar
        menus={[
          { label: "File", items: [{ label: "New", items: [{ label: "Project", disabled: true }] }] },
          { label: "Git", items: [{ label: "Nothing here", disabled: true }] },
        ]}
      />,
    );
    const git = document.getElementById("menu-trigger-1")!;
    act(() => git.focus());
    key(git, "Enter");
    expect(document.getElementById("menu-panel-1")).not.toBeNull();
    expect(document.activeElement).toBe(git);
    key(git, "Escape");
    expect(document.getElementById("menu-panel-1")).toBeNull();
    expect(document.activeElement).toBe(git);

    click(document.getElementById("menu-trigger-0")!);
    const sub = document.getElementById("menu-subtrigger-New")!;
    for (const back of ["ArrowLeft", "Escape"]) {
      key(sub, "ArrowRight");
      expect(document.getElementById("menu-subpanel-New")).not.toBeNull();
      expect(document.activeElement).toBe(sub);
      key(sub, back);
      expect(document.getElementById("menu-subpanel-New"), back).toBeNull();
      expect(document.getElementById("menu-panel-0"), back).not.toBeNull();
      expect(document.activeElement).toBe(sub);
    }
    m.unmount();
  });

  test("a menu whose items are a function has them built only while it is open, and again for each draw then", () => {
    const built: string[] = [];
    const items = (label: string) => () => {
      built.push(label);
      return [{ label: `${label} item`, action: () => {} }];
    };
    const m = mount(
      <MenuBar
        menus={[
          { label: "File", items: items("File") },
          { label: "Edit", items: items("Edit") },
        ]}
      />,
    );
    expect(built).toEqual([]);
    expect(document.querySelectorAll("[role=menubar] > * > [role=menuitem]")).toHaveLength(2);
    const file = document.getElementById("menu-trigger-0")!;
    click(file);
    expect(document.getElementById("menu-panel-0")?.textContent).toBe("File item");
    expect(new Set(built)).toEqual(new Set(["File"]));
    key(document.activeElement!, "ArrowRight");
    expect(document.getElementById("menu-panel-1")?.textContent).toBe("Edit item");
    expect(built).toContain("Edit");
    key(document.activeElement!, "Escape");
    expect(document.getElementById("menu-panel-1")).toBeNull();
    const after = built.length;
    m.render(
      <MenuBar
        menus={[
          { label: "File", items: items("File") },
          { label: "Edit", items: items("Edit") },
        ]}
      />,
    );
    expect(built).toHaveLength(after);
    m.unmount();
  });
});
