// @vitest-environment happy-dom
import { act, useRef } from "react";
import { afterEach, describe, expect, test } from "vitest";
import { mount, type Mounted } from "../components/testing";
import { askInputFocus, useInputFocus } from "./inputFocus";

function Box({ input }: { input: string }) {
  const ref = useRef<HTMLTextAreaElement>(null);
  useInputFocus(input, ref);
  return <textarea ref={ref} aria-label={input} />;
}

describe("a view opened for typing", () => {
  let shown: Mounted | null = null;
  let editor: HTMLTextAreaElement | null = null;
  afterEach(() => {
    shown?.unmount();
    shown = null;
    editor?.remove();
    editor = null;
  });
  const focusedLabel = () => document.activeElement?.getAttribute("aria-label") ?? null;
  // The focus in a source file, as when the key is pressed.
  const inEditor = () => {
    editor ??= document.body.appendChild(document.createElement("textarea"));
    editor.setAttribute("aria-label", "editor");
    editor.focus();
  };

  test.each([
    ["drawn already", true],
    ["drawn only after the ask", false],
  ])("its input takes the focus when %s", (_, before) => {
    inEditor();
    if (before) shown = mount(<Box input="message" />);
    act(() => askInputFocus("message", { leave: true }));
    // Left at once: a key typed now reaches no file.
    if (!before) expect(focusedLabel()).not.toBe("editor");
    if (!before) shown = mount(<Box input="message" />);
    expect(focusedLabel()).toBe("message");
  });

  test("another view's input, or the same drawn after a click elsewhere, leaves the focus alone", () => {
    inEditor();
    act(() => askInputFocus("message"));
    shown = mount(<Box input="search" />);
    expect(focusedLabel()).toBe("editor");
    shown.unmount();
    document.body.dispatchEvent(new Event("pointerdown", { bubbles: true }));
    shown = mount(<Box input="message" />);
    expect(focusedLabel()).toBe("editor");
  });
});
