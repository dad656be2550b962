// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { Dialog } from "./dialog";
import { ContextMenu } from "./menu";
import { PORTAL_LAYER, portalLayer } from "./portalLayer";
import { key, mount } from "./testing";

// Test files share a worker: a box another file's dialogs left in the body would be found first.
beforeEach(() => {
  document.body.innerHTML = "";
});
afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

describe("the portals' layer", () => {
  test("dialogs and menus are drawn in it, and React listens there rather than on the whole body", () => {
    const onBody = vi.spyOn(document.body, "addEventListener");
    const m = mount(
      <>
        <input id="field" />
        <Dialog title="Rename" onClose={() => {}}>
          <button id="inside">ok</button>
        </Dialog>
        <ContextMenu at={{ x: 4, y: 4 }} items={[{ label: "Copy", action: () => {} }]} onClose={() => {}} />
      </>,
    );
    const layer = portalLayer();
    expect(layer.parentElement).toBe(document.body);
    expect(document.body.lastElementChild).toBe(layer);
    expect(layer.contains(document.querySelector(".dialog"))).toBe(true);
    expect(layer.contains(document.querySelector(".context-menu-host"))).toBe(true);
    expect(layer.contains(m.container)).toBe(false);
    expect(onBody.mock.calls.map(([type]) => type)).not.toContain("keydown");
    m.unmount();
  });

  test("keys inside a portal still reach its React handlers", () => {
    const closed: string[] = [];
    const m = mount(
      <Dialog title="Rename" onClose={() => closed.push("dialog")}>
        <button id="inside">ok</button>
      </Dialog>,
    );
    key(document.getElementById("inside")!, "Escape");
    expect(closed).toEqual(["dialog"]);
    m.unmount();
  });

  test("is one box, made again once the body was emptied", () => {
    const first = portalLayer();
    expect(portalLayer()).toBe(first);
    expect(document.querySelectorAll(`.${PORTAL_LAYER}`)).toHaveLength(1);
    document.body.innerHTML = "";
    const again = portalLayer();
    expect(again).not.toBe(first);
    expect(again.isConnected).toBe(true);
  });
});
