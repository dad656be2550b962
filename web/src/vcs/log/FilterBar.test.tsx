// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { click, key, mount } from "../../components/testing";
import { MultiChoiceDialog } from "./dialogs";
import { BranchPopup } from "./FilterBar";
import { logRefs, type BranchRecord } from "./logStore";

afterEach(() => {
  document.body.innerHTML = "";
  logRefs.set({ byRepo: {}, loaded: false });
});

const branch = (name: string, remote = false): BranchRecord => ({
  name,
  remote,
  current: name === "main",
  upstream: null,
  ahead: 0,
  behind: 0,
  commit: "c",
});

function type(input: HTMLInputElement, value: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const options = () => [...document.querySelectorAll('[role="option"]')].map((o) => o.textContent);
const active = () => document.querySelector('[role="option"][aria-selected="true"]')?.textContent;

describe("branch popup", () => {
  test("searches as a subsequence, moves cyclically and sets the filter with Enter", () => {
    logRefs.set({
      loaded: true,
      byRepo: {
        "/r/app": {
          branches: [branch("main"), branch("feature/bar"), branch("origin/main", true)],
          tags: [],
          info: null,
          error: null,
        },
        "/r/lib": { branches: [branch("main"), branch("fix-bug")], tags: [], info: null, error: null },
      },
    });
    const onPick = vi.fn();
    mount(<BranchPopup at={{ x: 0, y: 0 }} onPick={onPick} onSelect={() => {}} onClose={() => {}} />);
    expect(options()).toEqual(["HEAD (Current Branch)", "feature/bar", "fix-bug", "main", "origin/main"]);
    const search = document.querySelector('input[type="search"]') as HTMLInputElement;
    type(search, "fb");
    expect(options()).toEqual(["feature/bar", "fix-bug"]);
    expect(active()).toBe("feature/bar");
    key(search, "ArrowDown");
    expect(active()).toBe("fix-bug");
    key(search, "ArrowDown");
    expect(active()).toBe("feature/bar");
    key(search, "ArrowUp");
    key(search, "Enter");
    expect(onPick).toHaveBeenCalledWith("fix-bug");
    type(search, "zzz");
    expect(document.body.textContent).toContain("No matching branches");
  });

  test("closes on Escape and on a click outside", () => {
    const onClose = vi.fn();
    mount(<BranchPopup at={{ x: 0, y: 0 }} onPick={() => {}} onSelect={() => {}} onClose={onClose} />);
    key(document.querySelector('input[type="search"]')!, "Escape");
    expect(onClose).toHaveBeenCalledTimes(1);
    act(() => {
      document.body.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    });
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe("multi-choice dialog", () => {
  test("preselects the current values, puts the others in the free field and answers in option order", () => {
    const onAnswer = vi.fn();
    mount(
      <MultiChoiceDialog
        title="Filter by Branch"
        options={["HEAD", "main", "dev"]}
        current={["dev", "abc123"]}
        freeLabel="Other revisions (comma-separated):"
        onAnswer={onAnswer}
        onClose={() => {}}
      />,
    );
    const boxes = [...document.querySelectorAll('input[type="checkbox"]')] as HTMLInputElement[];
    expect(boxes.map((b) => b.checked)).toEqual([false, false, true]);
    const free = document.getElementById("vcs-log-choice-free") as HTMLInputElement;
    expect(free.value).toBe("abc123");
    click(boxes[0]);
    type(document.getElementById("vcs-log-choice-filter") as HTMLInputElement, "DE");
    expect(document.querySelectorAll('input[type="checkbox"]').length).toBe(1);
    type(free, "abc123, v2");
    click([...document.querySelectorAll("button")].find((b) => b.textContent === "OK")!);
    expect(onAnswer).toHaveBeenCalledWith(["HEAD", "dev", "abc123", "v2"]);
  });
});
