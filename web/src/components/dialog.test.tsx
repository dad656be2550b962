// @vitest-environment happy-dom
import { useState } from "react";
import { beforeEach, describe, expect, test } from "vitest";
import { Dialog } from "./dialog";
import { forgetDialogSizesForTests, initialDialogSize, keptDialogSize, minDialogWidth } from "./dialogSize";
import { click, key, mount } from "./testing";

beforeEach(() => {
  document.body.innerHTML = "";
  forgetDialogSizesForTests();
});

function Nested({ onClosed }: { onClosed: (which: string) => void }) {
  const [outer, setOuter] = useState(true);
  const [inner, setInner] = useState(false);
  return (
    <>
      <button id="opener">open</button>
      {outer && (
        <Dialog
          title="Outer"
          onClose={() => {
            onClosed("outer");
            setOuter(false);
          }}
        >
          <button id="open-inner" onClick={() => setInner(true)}>
            more
          </button>
          {inner && (
            <Dialog
              title="Inner"
              onClose={() => {
                onClosed("inner");
                setInner(false);
              }}
            >
              <input id="inner-input" />
            </Dialog>
          )}
        </Dialog>
      )}
    </>
  );
}

const inert = (el: Element | null) => el?.hasAttribute("inert") ?? false;

describe("dialog", () => {
  test("nested dialogs: Escape closes the topmost only, inertness is counted and focus returns", () => {
    const before = document.createElement("aside");
    before.setAttribute("inert", "");
    document.body.appendChild(before);
    const closed: string[] = [];
    const m = mount(<Nested onClosed={(w) => closed.push(w)} />);
    const app = m.container;

    const outer = () =>
      document.querySelector('[role="dialog"][aria-labelledby] h1')?.closest(".dialog-backdrop") ?? null;
    const outerBackdrop = outer()!;
    expect(inert(app)).toBe(true);
    expect(inert(before)).toBe(true);
    expect(inert(outerBackdrop)).toBe(false);
    expect(document.activeElement?.getAttribute("role")).toBe("dialog");

    const openInner = document.getElementById("open-inner")!;
    openInner.focus();
    click(openInner);
    const backdrops = document.querySelectorAll(".dialog-backdrop");
    expect(backdrops.length).toBe(2);
    expect(inert(outerBackdrop)).toBe(true);
    expect(inert(backdrops[1])).toBe(false);

    // One key press closes at most one dialog.
    key(document.activeElement!, "Escape");
    expect(closed).toEqual(["inner"]);
    expect(document.querySelectorAll(".dialog-backdrop").length).toBe(1);
    expect(inert(app)).toBe(true);
    expect(inert(outerBackdrop)).toBe(false);
    expect(document.activeElement).toBe(openInner);

    key(document.activeElement!, "Escape");
    expect(closed).toEqual(["inner", "outer"]);
    expect(inert(app)).toBe(false);
    expect(inert(before)).toBe(true);
    m.unmount();
  });

  test("focus returns to the element that had it; Tab cycles inside; a press on the backdrop does nothing", () => {
    const opener = document.createElement("button");
    document.body.appendChild(opener);
    opener.focus();
    let open = true;
    const m = mount(
      <Dialog title="T" onClose={() => (open = false)} footer={<button id="last">ok</button>}>
        <input id="first" />
      </Dialog>,
    );
    const close = document.querySelector<HTMLElement>('[aria-label="close"]')!;
    const last = document.getElementById("last")!;
    last.focus();
    key(last, "Tab");
    expect(document.activeElement).toBe(close);
    key(close, "Tab", { shiftKey: true });
    expect(document.activeElement).toBe(last);
    click(document.querySelector(".dialog-backdrop")!);
    expect(open).toBe(true);
    m.unmount();
    expect(document.activeElement).toBe(opener);
  });

  test("Tab does nothing in a dialog with nothing focusable", () => {
    const m = mount(<Dialog title="T" onClose={() => {}} />);
    const panel = document.querySelector<HTMLElement>('[role="dialog"]')!;
    // The header's close button is focusable; take it away to test the empty case.
    document.querySelector('[aria-label="close"]')!.setAttribute("disabled", "");
    panel.focus();
    const e = key(panel, "Tab");
    expect(e.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(panel);
    m.unmount();
  });
});

describe("resizable dialog sizes", () => {
  test("in an 800 px window the width stays between the minimum and 736 px", () => {
    expect(minDialogWidth(800)).toBe(544);
    expect(minDialogWidth(600)).toBe(536);
    expect(minDialogWidth(40)).toBe(0);
    const cases: [string, number | undefined, number][] = [
      ["governance", undefined, 544],
      ["other", undefined, 544],
      ["pendingTasks", undefined, 736],
      ["profiles", undefined, 736],
      ["x", 2000, 736],
      ["x", 100, 544],
      ["x", 600, 600],
    ];
    for (const [id, asked, width] of cases)
      expect(initialDialogSize(id, 800, 1000, asked).width, `${id} ${asked}`).toBe(width);
    expect(initialDialogSize("profiles", 800, 1000).height).toBe(620);
    expect(initialDialogSize("pendingTasks", 1600, 1000)).toEqual({ width: 768, height: 760 });
    expect(initialDialogSize("x", 800, 400).height).toBe(384);
  });

  test("arrow keys resize by 8 px, 32 with Shift, within the window; the size is kept per id", () => {
    Object.assign(window, { innerWidth: 800, innerHeight: 1000 });
    const m = mount(<Dialog title="T" id="governance" resizable onClose={() => {}} />);
    const width = document.querySelector<HTMLElement>('[role="separator"][aria-label="Dialog width"]')!;
    const height = document.querySelector<HTMLElement>('[role="separator"][aria-label="Dialog height"]')!;
    const corner = document.querySelector<HTMLElement>('[role="separator"][aria-label="Dialog size"]')!;
    expect(width.getAttribute("aria-valuenow")).toBe("544");
    expect(width.getAttribute("aria-valuemin")).toBe("544");
    expect(width.getAttribute("aria-valuemax")).toBe("800");
    key(width, "ArrowRight");
    expect(width.getAttribute("aria-valuenow")).toBe("552");
    key(width, "ArrowRight", { shiftKey: true });
    expect(width.getAttribute("aria-valuenow")).toBe("584");
    key(width, "ArrowLeft", { shiftKey: true });
    key(width, "ArrowLeft", { shiftKey: true });
    expect(width.getAttribute("aria-valuenow")).toBe("544");
    key(height, "ArrowDown");
    expect(height.getAttribute("aria-valuenow")).toBe("768");
    for (let i = 0; i < 20; i++) key(corner, "ArrowRight", { shiftKey: true });
    expect(width.getAttribute("aria-valuenow")).toBe("800");
    expect(keptDialogSize("governance")).toEqual({ width: 800, height: 768 });
    m.unmount();

    const again = mount(<Dialog title="T" id="governance" resizable onClose={() => {}} />);
    expect(document.querySelector('[aria-label="Dialog width"]')!.getAttribute("aria-valuenow")).toBe("800");
    again.unmount();
  });
});
