// @vitest-environment happy-dom
// The focus rule of dialogs and pop-ups: whatever closes them gives the focus back to the element
// that had it before they opened, through a menu whose item opened a dialog; a dialog's first text
// field takes the first key.
import { useRef, useState } from "react";
import { afterEach, describe, expect, test } from "vitest";
import { Dialog } from "./dialog";
import { registerFocuser, useFocusLayer } from "./focusReturn";
import { ContextMenu } from "./menu";
import { key, mount } from "./testing";

afterEach(() => {
  document.body.innerHTML = "";
});

function Page({ start }: { start: "menu" | "dialog" }) {
  const [menu, setMenu] = useState(start === "menu");
  const [dialog, setDialog] = useState(start === "dialog");
  return (
    <>
      {menu && (
        <ContextMenu
          at={{ x: 10, y: 10 }}
          items={[{ label: "Rename…", action: () => setDialog(true) }]}
          onClose={() => setMenu(false)}
        />
      )}
      {dialog && (
        <Dialog title="Rename" onClose={() => setDialog(false)}>
          <label>
            <input type="checkbox" id="check" /> Also comments
          </label>
          <input id="name" />
        </Dialog>
      )}
    </>
  );
}

describe("the focus given back", () => {
  test("a menu closed by Escape gives it back to the editor", () => {
    let open = true;
    const editor = document.createElement("textarea");
    document.body.appendChild(editor);
    editor.focus();
    const menu = mount(<ContextMenu at={{ x: 0, y: 0 }} items={[{ label: "A" }]} onClose={() => (open = false)} />);
    expect(document.activeElement?.textContent).toBe("A");
    key(document, "Escape");
    expect(open).toBe(false);
    menu.unmount();
    expect(document.activeElement).toBe(editor);
  });

  test("a dialog opened by a menu's item gives it back to what had it before the menu, and its first text field takes the first key", () => {
    const editor = document.createElement("textarea");
    document.body.appendChild(editor);
    editor.focus();
    mount(<Page start="menu" />);
    expect(document.activeElement?.textContent).toBe("Rename…");
    key(document.activeElement!, "Enter");
    // The check box comes first, the text field takes the focus.
    expect(document.activeElement?.id).toBe("name");
    key(document, "Escape");
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(document.activeElement).toBe(editor);
  });

  test("an area's own way of taking the focus is used to give it back", () => {
    const editor = document.createElement("div");
    editor.tabIndex = 0;
    editor.className = "own-focus";
    document.body.appendChild(editor);
    const taken: string[] = [];
    const off = registerFocuser((el) => {
      if (!el.classList.contains("own-focus")) return false;
      taken.push("own");
      el.focus();
      return true;
    });
    editor.focus();
    const m = mount(<Page start="dialog" />);
    key(document, "Escape");
    off();
    m.unmount();
    expect(taken).toEqual(["own"]);
    expect(document.activeElement).toBe(editor);
  });

  test("a dialog opened once the focus had dropped to the page's body gives it back to the element that had it last", () => {
    const editor = document.createElement("textarea");
    document.body.appendChild(editor);
    editor.focus();
    editor.blur();
    expect(document.activeElement).toBe(document.body);
    const m = mount(<Page start="dialog" />);
    expect(document.activeElement?.id).toBe("name");
    key(document, "Escape");
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(document.activeElement).toBe(editor);
    m.unmount();
  });

  // A pop-up of its own, drawn by a component that stays mounted: the focus comes back as it shuts.
  function OwnPopup({ open }: { open: boolean }) {
    const box = useRef<HTMLDivElement>(null);
    useFocusLayer(box, open);
    if (!open) return null;
    return (
      <div ref={box} role="dialog">
        <input id="search" autoFocus />
      </div>
    );
  }

  test("a pop-up of its own gives the focus back as it closes, its field taking it as it opens", () => {
    const editor = document.createElement("textarea");
    document.body.appendChild(editor);
    editor.focus();
    const m = mount(<OwnPopup open={false} />);
    expect(document.activeElement).toBe(editor);
    m.render(<OwnPopup open />);
    expect(document.activeElement?.id).toBe("search");
    m.render(<OwnPopup open={false} />);
    expect(document.activeElement).toBe(editor);
    // Opened and closed again, on the same rule.
    m.render(<OwnPopup open />);
    expect(document.activeElement?.id).toBe("search");
    m.unmount();
    expect(document.activeElement).toBe(editor);
  });
});
