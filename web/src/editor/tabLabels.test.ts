import { describe, expect, test } from "vitest";
import { drawnOrder, tabLabel, withoutExtension } from "./tabLabels";

const on = { showExtension: true, showDirectoryForNonUnique: true };

describe("the tab labels", () => {
  test.each([
    ["notes.txt", "notes"],
    ["archive.tar.gz", "archive.tar"],
    [".gitignore", ".gitignore"],
    ["Makefile", "Makefile"],
  ])("%s without its extension is %s", (name, want) => expect(withoutExtension(name)).toBe(want));

  test("a name two tabs share takes its folder, as the settings say", () => {
    const a = { path: "src/a/mod.rs" };
    const b = { path: "src/b/mod.rs" };
    const c = { path: "lib.rs" };
    const all = [a, b, c];
    expect(tabLabel(a, all, on)).toBe("mod.rs — src/a");
    expect(tabLabel(c, all, on)).toBe("lib.rs");
    expect(tabLabel(a, all, { ...on, showDirectoryForNonUnique: false })).toBe("mod.rs");
    expect(tabLabel(b, all, { showExtension: false, showDirectoryForNonUnique: true })).toBe("mod — src/b");
  });

  test("sorted by name with the pinned tabs first, each keeping its place in the group", () => {
    const tabs = [{ path: "b.ts" }, { path: "c.ts", pinned: true }, { path: "a.ts" }];
    expect(drawnOrder(tabs, { sortAlphabetically: true }).map((t) => [t.tab.path, t.at])).toEqual([
      ["c.ts", 1],
      ["a.ts", 2],
      ["b.ts", 0],
    ]);
    expect(drawnOrder(tabs, { sortAlphabetically: false }).map((t) => t.at)).toEqual([0, 1, 2]);
  });

  test("a byte of a name that is not UTF-8 shows as \\xHH, in the name and in its folder", () => {
    // The back end sends the byte 0xff as U+10FEFF and 0xfe as U+10FEFE.
    const odd = (code: number) => String.fromCodePoint(0x10fe00 + code);
    const a = { path: `src${odd(0xff)}/bad${odd(0xff)}${odd(0xfe)}.txt` };
    const b = { path: `lib/bad${odd(0xff)}${odd(0xfe)}.txt` };
    expect(tabLabel(a, [a], on)).toBe("bad\\xff\\xfe.txt");
    expect(tabLabel(a, [a], { ...on, showExtension: false })).toBe("bad\\xff\\xfe");
    expect(tabLabel(a, [a, b], on)).toBe("bad\\xff\\xfe.txt — src\\xff");
  });
});
