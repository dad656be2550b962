// @vitest-environment happy-dom
import { act, useState } from "react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { Segmented, nextEnabled } from "./forms";
import { Dialog } from "./dialog";
import { ContextMenu, keepInside, MenuBar, menuPanelMaxHeight, type MenuEntry } from "./menu";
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
      x: 0, y: 0, left: 0, top: 0, right: 200, bottom: 120, width: 200, height: 120, toJSON: () => ({}),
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
});
