import { beforeAll, describe, expect, it } from "vitest";
import { loadEmmet } from "./emmetLoad";
import { tagAt, updateTagChanges } from "./updateTag";

// Emmet's script comes once an editor opens a file of its languages; here it is asked for first.
beforeAll(() => loadEmmet());

// The text with the changes applied (they do not overlap).
function apply(text: string, changes: { from: number; to: number; insert: string }[]): string {
  return [...changes]
    .sort((a, b) => b.from - a.from)
    .reduce((t, c) => t.slice(0, c.from) + c.insert + t.slice(c.to), text);
}

const DOC = '<main>\n  <div class="box" id="a">text <b>bold</b></div>\n  <img src="x.png"/>\n</main>';

describe("Update Tag", () => {
  it("finds the innermost element at the caret, its closing tag and a void tag", () => {
    expect(tagAt(DOC, DOC.indexOf("text"))?.name).toBe("div");
    expect(tagAt(DOC, DOC.indexOf("bold"))?.name).toBe("b");
    expect(tagAt(DOC, DOC.indexOf("x.png"))).toMatchObject({ name: "img", ending: "/>" });
    expect(tagAt(DOC, 2)?.name).toBe("main");
    expect(tagAt("plain text", 3)).toBeNull();
  });

  it.each([
    ["section.card#main[data-x=1]", '<section class="box card" id="main" data-x="1">text <b>bold</b></section>'],
    [".box.wide", '<div class="box wide" id="a">text <b>bold</b></div>'],
    ["[title='say \"hi\"']", `<div class="box" id="a" title='say "hi"'>text <b>bold</b></div>`],
  ])("rewrites the div from %j", (abbreviation, want) => {
    const tag = tagAt(DOC, DOC.indexOf("text"))!;
    const made = updateTagChanges(tag, abbreviation);
    expect("changes" in made && apply(DOC, made.changes).split("\n")[1].trim()).toBe(want);
  });

  it("refuses an abbreviation of more than one element", () => {
    const tag = tagAt(DOC, DOC.indexOf("text"))!;
    expect(updateTagChanges(tag, "ul>li")).toEqual({ problem: "notOne" });
    expect(updateTagChanges(tag, "p+p")).toEqual({ problem: "notOne" });
  });
});
