import { describe, expect, test } from "vitest";
import { BusyMark } from "./busyMark";
import { EMPTY_STATE, expire, notify, LIST_LIMIT } from "../floor/notifications";
import { projectColorIndex } from "../floor/projectTint";

describe("notifications", () => {
  test("plain info becomes the message line, replaced by the next one", () => {
    let s = notify(EMPTY_STATE, { level: "info", title: "Saved" });
    expect(s.message).toBe("Saved");
    s = notify(s, { level: "warning", title: "Pushed", body: "3 commits" });
    expect(s.message).toBe("Pushed: 3 commits");
    expect(s.list).toEqual([]);
  });

  test("sticky, with actions or errors go to the list, newest first, same key replaced", () => {
    let s = notify(EMPTY_STATE, { level: "error", title: "A", key: "k" });
    s = notify(s, { level: "info", title: "B", sticky: true });
    s = notify(s, { level: "info", title: "C", actions: [{ label: "x", run: () => {} }] });
    s = notify(s, { level: "error", title: "A2", key: "k" });
    expect(s.list.map((n) => n.title)).toEqual(["A2", "C", "B"]);
    expect(s.message).toBe("");
    for (let i = 0; i < LIST_LIMIT + 5; i++) s = notify(s, { level: "error", title: `e${i}` });
    expect(s.list).toHaveLength(LIST_LIMIT);
    expect(s.list[0].title).toBe(`e${LIST_LIMIT + 4}`);
  });

  test("expiring a key clears the message only while that key's text is shown", () => {
    let s = notify(EMPTY_STATE, { level: "info", title: "one", key: "a" });
    expect(expire(s, "b").message).toBe("one");
    expect(expire(s, "a").message).toBe("");
    s = notify(s, { level: "info", title: "two", key: "b" });
    expect(expire(s, "a").message).toBe("two");
  });
});

describe("busy mark", () => {
  function clock() {
    let now = 0;
    const timers: { at: number; run: () => void }[] = [];
    return {
      now: () => now,
      setTimer: (run: () => void, ms: number) => {
        const t = { at: now + ms, run };
        timers.push(t);
        return t;
      },
      clearTimer: (h: unknown) => timers.splice(timers.indexOf(h as never), 1),
      advance(ms: number) {
        now += ms;
        for (const t of [...timers])
          if (t.at <= now) {
            timers.splice(timers.indexOf(t), 1);
            t.run();
          }
      },
      pending: () => timers.length,
    };
  }

  test("a mark cleared early stays until 150 ms have passed; nothing after dispose", () => {
    const c = clock();
    const shown: boolean[] = [];
    const mark = new BusyMark(c, (b) => shown.push(b));
    mark.set();
    c.advance(40);
    mark.clear();
    c.advance(100);
    expect(shown).toEqual([true]);
    c.advance(10);
    expect(shown).toEqual([true, false]);
    mark.set();
    c.advance(200);
    mark.clear();
    expect(shown).toEqual([true, false, true, false]);
    mark.set();
    mark.clear();
    mark.dispose();
    c.advance(500);
    expect(shown).toEqual([true, false, true, false, true]);
    expect(c.pending()).toBe(0);
  });
});

describe("project tint", () => {
  test.each([
    ["", 1],
    ["a", (97 % 9) + 1],
    ["ab", ((97 * 31 + 98) % 9) + 1],
  ])("%s → %i", (name, expected) => {
    expect(projectColorIndex(name)).toBe(expected);
  });

  test("the hash is the 32-bit one and wraps", () => {
    // "hello" hashes to 99162322; "polygenelubricants" wraps to exactly -2^31.
    expect(projectColorIndex("hello")).toBe((99162322 % 9) + 1);
    expect(projectColorIndex("polygenelubricants")).toBe((2147483648 % 9) + 1);
  });
});
