// @vitest-environment happy-dom
import { act, useState } from "react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { Alert, collectAlertText } from "./alert";
import { mount } from "./testing";

function html(markup: string): HTMLElement {
  const el = document.createElement("div");
  el.innerHTML = markup;
  return el;
}

afterEach(() => {
  document.body.innerHTML = "";
  vi.useRealTimers();
});

describe("alert text for copying", () => {
  test.each([
    ["paragraph collapsed, pre kept", "<p>one  two</p><pre>three  four</pre>", "one two\nthree  four"],
    [
      "buttons and skipped parts left out",
      '<p>keep<button>Retry</button></p><span role="button">x</span><span data-copy-skip>y</span>',
      "keep",
    ],
    ["br starts a line", "first<br>second", "first\nsecond"],
    ["line breaks in text split lines", "<div>a\n  b</div>", "a\nb"],
    ["list items end lines", "<ul><li>one</li><li> two </li></ul>after", "one\ntwo\nafter"],
    ["code inside text keeps its blanks", "<p>run <code>a   b</code> now</p>", "run a   b now"],
    ["tabs and blanks collapse", "<div>\t x \t y \f</div>", "x y"],
    ["headings end lines", "<h2>Title</h2>body", "Title\nbody"],
    ["empty", "<button>only</button>", ""],
  ])("%s", (_name, markup, expected) => {
    expect(collectAlertText(html(markup))).toBe(expected);
  });
});

describe("alert", () => {
  test("roles by tone, and no role when silent", () => {
    const cases: [object, string | null][] = [
      [{}, "status"],
      [{ tone: "warning" }, "status"],
      [{ tone: "error" }, "alert"],
      [{ tone: "severe" }, "alert"],
      [{ tone: "error", silent: true }, null],
    ];
    for (const [props, role] of cases) {
      const m = mount(<Alert {...props}>text</Alert>);
      expect(m.container.querySelector(".tk-alert")!.getAttribute("role")).toBe(role);
      m.unmount();
    }
  });

  test("an alert whose only content is a button shows no copy control", () => {
    const m = mount(
      <Alert>
        <button>Retry</button>
      </Alert>,
    );
    expect(m.container.querySelector(".tk-copy-message")).toBeNull();
    m.render(<Alert>Failed</Alert>);
    expect(m.container.querySelector(".tk-copy-message")).not.toBeNull();
  });

  test("a child that draws its own text again shows the copy control", async () => {
    let say: (s: string) => void = () => {};
    function Status() {
      const [s, setS] = useState("");
      say = setS;
      return <span>{s}</span>;
    }
    const m = mount(
      <Alert>
        <Status />
      </Alert>,
    );
    expect(m.container.querySelector(".tk-copy-message")).toBeNull();
    await act(async () => say("Failed"));
    expect(m.container.querySelector(".tk-copy-message")).not.toBeNull();
    await act(async () => say(""));
    expect(m.container.querySelector(".tk-copy-message")).toBeNull();
    m.unmount();
  });

  test("copying writes the text, says so for 1.5 s, and never reaches the alert", async () => {
    vi.useFakeTimers();
    const written: string[] = [];
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: async (t: string) => void written.push(t) },
    });
    const onAlertClick = vi.fn();
    const m = mount(
      <div onClick={onAlertClick}>
        <Alert tone="error">
          <p>{"one  two"}</p>
          <pre>{"three  four"}</pre>
        </Alert>
      </div>,
    );
    const copy = m.container.querySelector<HTMLButtonElement>(".tk-copy-message")!;
    expect(copy.getAttribute("aria-label")).toBe("Copy");
    await act(async () => {
      copy.click();
    });
    expect(written).toEqual(["one two\nthree  four"]);
    expect(onAlertClick).not.toHaveBeenCalled();
    expect(copy.getAttribute("aria-label")).toBe("Copied");
    act(() => void vi.advanceTimersByTime(1499));
    expect(copy.getAttribute("aria-label")).toBe("Copied");
    act(() => void vi.advanceTimersByTime(1));
    expect(copy.getAttribute("aria-label")).toBe("Copy");

    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: async () => Promise.reject(new Error("denied")) },
    });
    await act(async () => {
      copy.click();
    });
    expect(copy.getAttribute("aria-label")).toBe("Couldn't copy");
    expect(copy.getAttribute("title")).toBe("Couldn't copy");
    m.unmount();
  });
});
