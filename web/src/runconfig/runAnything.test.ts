import { describe, expect, it } from "vitest";
import { commandConfig, commandName, DoubleControl, HISTORY_LIMIT, pushHistory, readHistory } from "./runAnything";

describe("run anything", () => {
  it("cuts long command lines", () => {
    const line = "x".repeat(70);
    expect(commandName(line)).toBe(`${"x".repeat(57)}…`);
    expect(commandName(line).length).toBe(58);
    expect(commandName("y".repeat(60))).toBe("y".repeat(60));
    const c = commandConfig(` ${line} `, "/r");
    expect(c.id).toBe(`runAnything:${line}`);
    expect(c).toMatchObject({ kind: "shell", command: ` ${line} `, args: [], root: "/r" });
  });

  it("keeps the history most recent first, without repeats or blanks, bounded", () => {
    let h = pushHistory([], "a");
    h = pushHistory(h, "b");
    h = pushHistory(h, "a");
    h = pushHistory(h, "   ");
    expect(h).toEqual(["a", "b"]);
    for (let i = 0; i < 40; i++) h = pushHistory(h, `c${i}`);
    expect(h.length).toBe(HISTORY_LIMIT);
    expect(h[0]).toBe("c39");
    expect(readHistory('["x", 3, "", "y"]')).toEqual(["x", "y"]);
    expect(readHistory("{bad")).toEqual([]);
  });

  const key = (type: "keydown" | "keyup", k = "Control", mods = {}) => ({
    type,
    key: k,
    altKey: false,
    shiftKey: false,
    metaKey: false,
    ...mods,
  });

  const up = key("keyup");
  const down = key("keydown");
  const click = { type: "pointerdown" };
  it.each([
    ["down up down up within 300 ms", [down, up, down, up], [0, 100, 350, 360], true],
    ["released too late", [down, up, down, up], [0, 301, 400, 410], false],
    ["pressed again too late", [down, up, down, up], [0, 100, 401, 410], false],
    ["another key between", [down, up, key("keydown", "a"), down, up], [0, 50, 60, 70, 80], false],
    [
      "a key while the second press is held (Ctrl Ctrl+ArrowUp)",
      [down, up, down, key("keydown", "ArrowUp"), up],
      [0, 50, 70, 80, 90],
      false,
    ],
    ["with shift", [key("keydown", "Control", { shiftKey: true }), up, down, up], [0, 50, 70, 80], false],
    ["a Ctrl+Click, then Control pressed for the next", [down, click, up, down, up], [0, 40, 60, 80, 90], false],
    ["two quick Ctrl+Clicks", [down, click, up, down, click, up], [0, 40, 60, 80, 100, 120], false],
    ["a click between the presses", [down, up, click, down, up], [0, 50, 60, 70, 80], false],
    ["a click before them", [click, down, up, down, up], [0, 10, 50, 70, 80], true],
  ])("%s", (_n, events, times, expected) => {
    const d = new DoubleControl();
    const results = events.map((e, i) =>
      e === click ? (d.click(), false) : d.key(e as Parameters<DoubleControl["key"]>[0], times[i]),
    );
    expect(results[results.length - 1]).toBe(expected);
  });
});
