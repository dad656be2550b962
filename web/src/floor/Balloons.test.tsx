// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { click, key, mount, type Mounted } from "../components/testing";
import { BALLOON_MS, Balloons } from "./Balloons";
import {
  DEFAULT_PREFS,
  EMPTY_STATE,
  notificationSettings,
  notifyWindow,
  startNotifications,
  windowNotifications,
  type Notification,
} from "./notifications";

const balloon = (title: string) => document.querySelector<HTMLElement>(`.tk-balloon[aria-label="${title}"]`);
const buttonIn = (title: string, label: string) =>
  [...(balloon(title)?.querySelectorAll("button") ?? [])].find(
    (b) => b.textContent?.trim() === label || b.getAttribute("aria-label") === label,
  )!;

let stops: (() => void)[] = [];
let view: Mounted;

function post(n: Notification): void {
  act(() => notifyWindow(n));
}

beforeEach(() => {
  vi.useFakeTimers();
  stops = [startNotifications()];
  view = mount(<Balloons />);
});

afterEach(() => {
  view.unmount();
  stops.forEach((stop) => stop());
  act(() => {
    windowNotifications.set(EMPTY_STATE);
    notificationSettings.set(DEFAULT_PREFS);
  });
  vi.useRealTimers();
  document.body.innerHTML = "";
});

function later(ms: number): void {
  act(() => {
    vi.advanceTimersByTime(ms);
  });
}

describe("balloons", () => {
  test("a balloon shows the notice's texts and goes by itself; a sticky one stays", () => {
    act(() => notificationSettings.set({ ...DEFAULT_PREFS, groups: { vcs: { display: "sticky", log: true } } }));
    post({ level: "error", group: "run", title: "Run failed", body: "exit 2" });
    post({ level: "warning", key: "vcs.conflicts", title: "Merge conflicts", sticky: true });
    expect(balloon("Run failed")?.textContent).toContain("exit 2");
    expect(balloon("Run failed")?.getAttribute("role")).toBe("alert");
    expect(balloon("Merge conflicts")?.getAttribute("role")).toBe("status");
    later(BALLOON_MS);
    expect(balloon("Run failed")).toBeNull();
    expect(balloon("Merge conflicts")).not.toBeNull();
    click(buttonIn("Merge conflicts", "Dismiss"));
    expect(balloon("Merge conflicts")).toBeNull();
    // Closed, it stays in the Notifications window's list.
    expect(windowNotifications.get().list.map((n) => n.title)).toEqual(["Merge conflicts", "Run failed"]);
  });

  test("a balloon under the pointer stays until the pointer leaves", () => {
    post({ level: "error", title: "Push failed" });
    act(() => {
      balloon("Push failed")!.dispatchEvent(new MouseEvent("mouseover", { bubbles: true }));
    });
    later(BALLOON_MS * 2);
    expect(balloon("Push failed")).not.toBeNull();
    act(() => {
      balloon("Push failed")!.dispatchEvent(new MouseEvent("mouseout", { bubbles: true }));
    });
    later(BALLOON_MS);
    expect(balloon("Push failed")).toBeNull();
  });

  // [action, whether the notice stays listed]
  test.each([
    [{}, false],
    [{ keepsNotice: true }, true],
  ])("an action %j closes the balloon and runs; the notice stays listed: %s", (extra, kept) => {
    let runs = 0;
    post({ level: "info", title: "Deleted", actions: [{ label: "Undo", run: () => runs++, ...extra }] });
    click(buttonIn("Deleted", "Undo"));
    expect(runs).toBe(1);
    expect(balloon("Deleted")).toBeNull();
    expect(windowNotifications.get().list.length === 1).toBe(kept);
  });

  test("a balloon leaves the focus where the user types; Escape in one gives it back", () => {
    const field = document.createElement("textarea");
    document.body.appendChild(field);
    field.focus();
    post({ level: "error", title: "Stage failed" });
    expect(document.activeElement).toBe(field);
    // A press on its buttons keeps the focus in the field.
    const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    buttonIn("Stage failed", "Dismiss").dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    act(() => buttonIn("Stage failed", "Dismiss").focus());
    expect(document.activeElement).toBe(buttonIn("Stage failed", "Dismiss"));
    key(document.activeElement!, "Escape");
    expect(balloon("Stage failed")).toBeNull();
    expect(document.activeElement).toBe(field);
  });

  test("with balloons off, or the group's popups off, nothing pops up", () => {
    act(() => notificationSettings.set({ ...DEFAULT_PREFS, balloons: false }));
    post({ level: "error", title: "One" });
    act(() => notificationSettings.set({ ...DEFAULT_PREFS, groups: { system: { display: "none", log: true } } }));
    post({ level: "error", title: "Two" });
    expect(document.querySelector(".tk-balloon")).toBeNull();
    expect(windowNotifications.get().list.map((n) => n.title)).toEqual(["Two", "One"]);
  });

  test("a window without the balloons' view pops nothing up", () => {
    view.unmount();
    post({ level: "error", title: "Unseen" });
    expect(windowNotifications.get().balloons).toEqual([]);
    view = mount(<Balloons />);
  });
});
