import { afterEach, describe, expect, test, vi } from "vitest";
import {
  DEFAULT_PREFS,
  EMPTY_STATE,
  closeBalloon,
  dismiss,
  groupOf,
  logged,
  notificationPrefs,
  notify,
  popupOf,
  withdraw,
  type Notification,
  type NotificationPrefs,
} from "./notifications";

afterEach(() => {
  vi.restoreAllMocks();
});

describe("failures", () => {
  test("a read that falls back answers the fallback and leaves the failure in the log", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const answer = await Promise.reject({ kind: "gitError", message: "no such ref" }).catch(
      logged("the tags of /r could not be read", ["none"]),
    );
    expect(answer).toEqual(["none"]);
    expect(warn).toHaveBeenCalledWith("[tarnwick] the tags of /r could not be read:", "no such ref");
  });
});

// Settings values as the settings tree gives them, read by dotted key.
function prefsOf(values: Record<string, unknown>): NotificationPrefs {
  return notificationPrefs((key) => {
    let node: unknown = values;
    for (const part of key.split(".")) node = (node as Record<string, unknown> | undefined)?.[part];
    return node;
  });
}

const failure: Notification = { level: "error", group: "run", key: "run.error", title: "Run failed" };

describe("the Notifications settings", () => {
  test("without stored values every group pops up a balloon and is listed, without sound", () => {
    expect(prefsOf({})).toEqual(DEFAULT_PREFS);
    expect(prefsOf({ notifications: { groups: {} } })).toEqual(DEFAULT_PREFS);
    const stored = prefsOf({
      notifications: { balloons: false, sound: true, groups: { vcs: { display: "sticky" }, lsp: { log: false } } },
    });
    expect(stored).toEqual({
      balloons: false,
      sound: true,
      groups: { vcs: { display: "sticky", log: true }, lsp: { display: "balloon", log: false } },
    });
    // The array form the settings file may hold: the display, then the log flag.
    expect(prefsOf({ notifications: { groups: { vcs: ["sticky"], run: ["none", false] } } }).groups).toEqual({
      vcs: { display: "sticky", log: true },
      run: { display: "none", log: false },
    });
    // A display this page never writes reads as the default.
    expect(prefsOf({ notifications: { groups: { run: { display: "loud" } } } }).groups.run).toEqual({
      display: "balloon",
      log: true,
    });
  });

  // [notice, its group]
  test.each([
    [{ group: "lsp" }, "lsp"],
    [{ group: "run", key: "vcs.failed" }, "run"],
    [{ key: "vcs.remote.failed" }, "vcs"],
    [{ key: "run-exit-3" }, "system"],
    [{ group: "branch" }, "system"],
    [{}, "system"],
  ] as const)("notice %j is of the group %s", (n, group) => {
    expect(groupOf(n)).toBe(group);
  });

  // [notice, settings, how it pops up, whether it is listed]
  test.each<[string, Notification, Record<string, unknown>, "balloon" | "sticky" | null, boolean]>([
    ["an error, defaults", failure, {}, "balloon", true],
    ["an error of a sticky group", failure, { groups: { run: { display: "sticky" } } }, "sticky", true],
    ["an error of a group without popups", failure, { groups: { run: { display: "none" } } }, null, true],
    ["an error kept out of the tool window", failure, { groups: { run: { log: false } } }, "balloon", false],
    ["an error with balloons off", failure, { balloons: false }, null, true],
    ["another group's setting", failure, { groups: { vcs: { display: "none", log: false } } }, "balloon", true],
    ["a plain message", { level: "info", title: "Copied" }, {}, null, false],
    [
      "a notice with an action",
      { level: "info", title: "Saved", actions: [{ label: "Undo", run() {} }] },
      {},
      "balloon",
      true,
    ],
  ])("%s: pops up %s, listed %s", (_, n, settings, popup, listed) => {
    const prefs = prefsOf({ notifications: settings });
    expect(popupOf(prefs, n)).toBe(popup);
    const state = notify(EMPTY_STATE, n, prefs);
    expect(state.list.includes(n)).toBe(listed);
    expect(state.balloons.map((b) => [b.notice, b.sticky])).toEqual(popup === null ? [] : [[n, popup === "sticky"]]);
  });

  test("a plain message goes to the message line whatever its group says", () => {
    const prefs = prefsOf({ notifications: { groups: { system: { display: "none", log: false } } } });
    expect(notify(EMPTY_STATE, { level: "info", title: "Copied", body: "3 lines" }, prefs).message).toBe(
      "Copied: 3 lines",
    );
  });
});

describe("balloons", () => {
  const notice = (key: string, title = key): Notification => ({ level: "error", key, title });

  test("a notice with the key of one on screen takes its balloon's place; one kept from popping takes it away", () => {
    let s = notify(notify(EMPTY_STATE, notice("a")), notice("b"));
    const [a, b] = s.balloons;
    s = notify(s, notice("a", "a again"));
    expect(s.balloons.map((x) => [x.id, x.notice.title])).toEqual([
      [a.id, "a again"],
      [b.id, "b"],
    ]);
    expect(s.list.map((n) => n.title)).toEqual(["a again", "b"]);
    s = notify(s, notice("b"), prefsOf({ notifications: { balloons: false } }));
    expect(s.balloons.map((x) => x.id)).toEqual([a.id]);
  });

  test("past five balloons the oldest go and the list keeps them", () => {
    let s = EMPTY_STATE;
    for (let i = 0; i < 7; i++) s = notify(s, notice(`n${i}`));
    expect(s.balloons.map((b) => b.notice.key)).toEqual(["n2", "n3", "n4", "n5", "n6"]);
    expect(s.list).toHaveLength(7);
  });

  test("closing a balloon leaves the notice listed; dismissing or withdrawing a notice takes its balloon too", () => {
    const n = notice("vcs.failed");
    let s = notify(notify(EMPTY_STATE, n), notice("other"));
    const closed = closeBalloon(s, s.balloons[0].id);
    expect(closed.balloons.map((b) => b.notice.key)).toEqual(["other"]);
    expect(closed.list).toContain(n);
    expect(dismiss(s, n).balloons.map((b) => b.notice.key)).toEqual(["other"]);
    expect(dismiss(s, n).list).not.toContain(n);
    s = withdraw(s, "other");
    expect(s.balloons.map((b) => b.notice.key)).toEqual(["vcs.failed"]);
    expect(closeBalloon(s, 999)).toBe(s);
  });
});
