import { describe, expect, it } from "vitest";
import { ConsoleModel } from "./console";
import { ConsoleFind, FIND_LIMIT, findInLines, firstMatchFrom } from "./find";

const plain = { matchCase: false, words: false, regex: false };

describe("find in console", () => {
  it.each([
    ["case ignored", ["Error error ERROR"], "error", plain, 3],
    ["match case", ["Error error ERROR"], "error", { ...plain, matchCase: true }, 1],
    ["query escaped", ["a.b axb"], "a.b", plain, 1],
    ["regex", ["a.b axb"], "a.b", { ...plain, regex: true }, 2],
    ["whole words", ["foo foobar $foo foo_ (foo)"], "foo", { ...plain, words: true }, 2],
    ["empty matches skipped", ["abc"], "x*", { ...plain, regex: true }, 0],
    ["unicode", ["ñandú Ñandú"], "ñandú", plain, 2],
  ])("%s", (_n, lines, query, options, count) => {
    expect(findInLines(lines, query, options).matches.length).toBe(count);
  });

  it("reports a bad regex", () => {
    expect(findInLines(["x"], "(", { ...plain, regex: true }).badRegex).toBe(true);
  });

  it("stops at the cap", () => {
    const r = findInLines(
      Array.from({ length: 3000 }, () => "hit"),
      "hit",
      plain,
    );
    expect(r.matches.length).toBe(FIND_LIMIT);
    expect(r.capped).toBe(true);
  });

  it.each([
    { firstVisible: 1, done: true, chosen: 1 },
    { firstVisible: 9, done: true, chosen: 0 },
    // Find still reading: a match at or after the view is the one a whole search would choose; one
    // only above it may not be.
    { firstVisible: 1, done: false, chosen: 1 },
    { firstVisible: 9, done: false, chosen: -1 },
  ])("starts at the first visible line: from $firstVisible, done $done", ({ firstVisible, done, chosen }) => {
    const r = findInLines(["a", "b", "a", "a"], "a", plain);
    expect(firstMatchFrom(r.matches, firstVisible, done)).toBe(chosen);
  });
});

describe("find over a growing console", () => {
  const out = (text: string) => ({ kind: "stdout" as const, text });

  it("answers what a whole search answers as lines come, change, are dropped and cleared", () => {
    const model = new ConsoleModel();
    const cases: [string, typeof plain][] = [
      ["hit", plain],
      ["h.t", { ...plain, regex: true }],
      ["hit", { ...plain, words: true }],
      ["nothing", plain],
    ];
    const finds = cases.map(() => new ConsoleFind());
    const check = () =>
      cases.forEach(([query, options], k) => {
        let pass = finds[k].update(model, query, options);
        while (!pass.done) pass = finds[k].update(model, query, options);
        expect(pass.result).toEqual(findInLines(model.lineTexts(), query, options));
      });
    const steps = [
      () => model.append(out("a hit\nhit hit hitx\npartial hi")),
      () => model.append(out("t and more\n")),
      () => model.append(out("progress hit\rrewritten\n")),
      // Past the cap, then lines dropped under it: the search goes on past the line the cap cut.
      () => model.append(out(Array.from({ length: 1500 }, () => "hit hit").join("\n") + "\n")),
      () => model.append(out(Array.from({ length: 50_000 }, (_, i) => (i % 40 === 0 ? "hit" : "x")).join("\n"))),
      () => model.append(out(" hit")),
      () => model.clear(),
      () => model.append(out("hit again")),
    ];
    for (const step of steps) {
      step();
      check();
    }
  });

  it("reads for a bounded time and goes on where it stopped", () => {
    const model = new ConsoleModel();
    model.append(out(Array.from({ length: 20_000 }, () => "x").join("\n") + "\nhit\n"));
    const find = new ConsoleFind();
    const first = find.update(model, "hit", plain, -1);
    expect(first.done).toBe(false);
    let pass = first;
    for (let k = 0; !pass.done && k < 1000; k++) pass = find.update(model, "hit", plain, -1);
    expect(pass.done).toBe(true);
    expect(pass.result.matches).toEqual([{ line: 20_000, start: 0, end: 3 }]);
  });

  it("reports a bad regex and an empty query", () => {
    const model = new ConsoleModel();
    model.append(out("x"));
    expect(new ConsoleFind().update(model, "(", { ...plain, regex: true }).result.badRegex).toBe(true);
    expect(new ConsoleFind().update(model, "", plain).result.matches).toEqual([]);
  });
});
