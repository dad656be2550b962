// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, describe, expect, test } from "vitest";
import { click, mount } from "../components/testing";
import { EMPTY_STATE, notify, windowNotifications, type Notification } from "../floor/notifications";
import { NotificationsWindow, notificationTone, timeOf } from "./NotificationsWindow";

const shownNotice = (title: string) => document.querySelector(`li[aria-label="${title}"]`);
const buttonIn = (title: string, label: string) =>
  [...(shownNotice(title)?.querySelectorAll("button") ?? [])].find(
    (b) => b.textContent?.trim() === label || b.getAttribute("aria-label") === label,
  );

function post(n: Notification): void {
  act(() => windowNotifications.update((s) => notify(s, n)));
}

afterEach(() => {
  act(() => windowNotifications.set(EMPTY_STATE));
  document.body.innerHTML = "";
});

describe("the Notifications window", () => {
  test("the list's notices are shown newest first, errors as alerts", () => {
    mount(<NotificationsWindow />);
    expect(document.body.textContent).toBe("No notifications");
    post({ key: "vcs.remote.failed", level: "error", title: "Push failed", body: "rejected" });
    post({
      key: "vcs.shelf.shelved",
      level: "info",
      title: "Shelved 2 files",
      actions: [{ label: "Show Shelf", run: () => undefined }],
    });
    expect([...document.querySelectorAll("li")].map((s) => s.getAttribute("aria-label"))).toEqual([
      "Shelved 2 files",
      "Push failed",
    ]);
    expect(shownNotice("Push failed")?.getAttribute("role")).toBe("alert");
    expect(shownNotice("Shelved 2 files")?.getAttribute("role")).toBe("status");
  });

  test("the badge's tone is the worst level; times show hours and minutes", () => {
    expect(notificationTone([])).toBeNull();
    expect(notificationTone([{ level: "info" }, { level: "warning" }])).toBe("warning");
    expect(notificationTone([{ level: "warning" }, { level: "error" }])).toBe("error");
    expect(timeOf(new Date(2024, 0, 1, 7, 5).getTime())).toBe("07:05");
  });

  // [notice key, action, whether the action keeps the notice, whether a close button is shown]
  test.each([
    ["vcs.history.progress", {}, true, false],
    ["vcs.remote.progress", {}, true, false],
    ["vcs.branch.deleted:1", {}, false, true],
    ["vcs.branch.deleted:2", { keepsNotice: true }, true, true],
  ] as const)("%s, action %o: the notice stays: %s", (key, extra, kept, closable) => {
    mount(<NotificationsWindow />);
    let runs = 0;
    post({
      key,
      level: "info",
      title: "Notice",
      sticky: true,
      actions: [{ label: "Act", run: () => runs++, ...extra }],
    });
    expect(buttonIn("Notice", "Dismiss") !== undefined).toBe(closable);
    click(buttonIn("Notice", "Act")!);
    expect(runs).toBe(1);
    expect(shownNotice("Notice") !== null).toBe(kept);
    expect(windowNotifications.get().list.some((n) => n.key === key)).toBe(kept);
  });

  test("closing a notice takes it out of the window's list", () => {
    mount(<NotificationsWindow />);
    post({ key: "vcs.conflicts", level: "warning", title: "Merge conflicts", sticky: true });
    click(buttonIn("Merge conflicts", "Dismiss")!);
    expect(windowNotifications.get().list).toEqual([]);
    expect(document.body.textContent).toBe("No notifications");
  });
});
