import { describe, expect, it } from "vitest";
import { cleanValue, collectReferences } from "./fileReferences";

describe("file references", () => {
  it.each([
    ["img/a%20b.png?v=2#top", "img/a b.png"],
    ["https://example.org/x.png", null],
    ["//cdn/x.js", null],
    ["data:image/png;base64,AA", null],
    ["#top", null],
  ])("%j stands for %j", (raw, want) => {
    expect(cleanValue(raw)).toBe(want);
  });

  it("collects the attributes, srcset entries, style urls and style blocks of a page", () => {
    const html =
      '<link href="site.css?v=1"><img src="a.png" srcset="b.png 1x, c.png 2x">' +
      '<div style="background: url(\'d.png\')"></div><style>@import "e.css"; p { background: url(f.png) }</style>';
    const refs = collectReferences("index.html", html);
    expect(refs.map((r) => r.value)).toEqual(["site.css", "a.png", "b.png", "c.png", "d.png", "e.css", "f.png"]);
    for (const r of refs) expect(html.slice(r.from, r.to).startsWith(r.value.slice(0, 3))).toBe(true);
  });

  it("gives SCSS imports their partial forms and skips variables", () => {
    const refs = collectReferences("site.scss", '@import "base/colors";\n@import "$theme";\n');
    expect(refs).toHaveLength(1);
    expect(refs[0].forms).toContain("base/_colors.scss");
    expect(refs[0].forms).toContain("base/colors.scss");
  });

  it("skips Svelte values with an expression", () => {
    expect(collectReferences("App.svelte", '<img src="{logo}"><img src="x.png">').map((r) => r.value)).toEqual([
      "x.png",
    ]);
  });
});
