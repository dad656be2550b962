import { describe, expect, it } from "vitest";
import {
  imageFolder,
  fileLink,
  imageLink,
  imageSource,
  insideRoot,
  linkTarget,
  pastedImageName,
  readViewerSettings,
  resolveInRoot,
} from "./references";
import { remember } from "./diagrams";

describe("references in the Markdown preview", () => {
  it.each([
    ["#Intro", { kind: "anchor", anchor: "Intro" }],
    ["https://example.org/x", { kind: "external", url: "https://example.org/x" }],
    ["mailto:a@b.c", { kind: "external", url: "mailto:a@b.c" }],
    ["javascript:alert(1)", { kind: "refused" }],
    ["file:///etc/passwd", { kind: "refused" }],
    ["//host/x", { kind: "refused" }],
    ["../../../etc/passwd", { kind: "refused" }],
    ["other.md#L12", { kind: "file", path: "docs/other.md", line: 12, anchor: null }],
    ["../src/a.ts#L3C2-L5", { kind: "file", path: "src/a.ts", line: 3, anchor: null }],
    ["b%20c.md#part", { kind: "file", path: "docs/b c.md", line: null, anchor: "part" }],
  ])("follows %s", (href, target) => {
    expect(linkTarget(href, "docs/guide.md")).toEqual(target);
  });

  it("loads images from data, the root or not at all", () => {
    expect(imageSource("data:image/png;base64,AA", "a.md")).toEqual({ kind: "data", url: "data:image/png;base64,AA" });
    expect(imageSource("https://x/y.png", "a.md")).toEqual({ kind: "none" });
    expect(imageSource("img/a.png?v=1#x", "docs/a.md")).toEqual({ kind: "file", path: "docs/img/a.png" });
    expect(imageSource("../../a.png", "docs/a.md")).toEqual({ kind: "none" });
    expect(resolveInRoot("a/b", "./c/../d")).toBe("a/b/d");
    expect(insideRoot("/w/t", "/w/t/docs/a.md")).toBe("docs/a.md");
    expect(insideRoot("/w/t", "/w/other/a.md")).toBeNull();
  });

  it("places and names pasted images, refusing a folder that leaves the root", () => {
    expect(imageFolder("assets", "docs/a.md")).toEqual({ ok: true, folder: "docs/assets" });
    expect(imageFolder("../../x", "docs/a.md")).toEqual({ ok: false, reason: "outside" });
    expect(imageFolder("/abs", "a.md")).toEqual({ ok: false, reason: "folderRelative" });
    expect(imageFolder("C:\\x", "a.md")).toEqual({ ok: false, reason: "folderRelative" });
    const now = new Date(2026, 11, 3, 4, 5, 6);
    expect(pastedImageName("image-{timestamp}", "image/jpeg", now)).toBe("image-20261203-040506.jpg");
    expect(pastedImageName('a:b"c', "image/svg+xml", now)).toBe("a-b-c.svg");
    expect(pastedImageName("x", "application/octet-stream", now)).toBe("x.png");
    expect(imageLink("docs/assets/a b.png", "docs/r.md")).toBe("![](assets/a%20b.png)");
    expect(imageLink("assets/a.png", "docs/deep/r.md")).toBe("![](../../assets/a.png)");
    expect(fileLink("docs/assets/plan #1.pdf", "docs/r.md")).toBe("[](assets/plan%20%231.pdf)");
  });

  it("reads the viewer settings, ignoring values of the wrong type", () => {
    expect(readViewerSettings('{"general":"preview","files":{"k":"editor","j":"bad"},"live":1}')).toEqual({
      general: "preview",
      files: { k: "editor" },
      live: false,
    });
    expect(readViewerSettings("nope").general).toBe("split");
  });

  it("keeps the newest diagrams", () => {
    const m = new Map<string, number>();
    for (let i = 0; i < 40; i++) remember(m, `d${i}`, i, 32);
    remember(m, "d10", 10, 32);
    expect(m.size).toBe(32);
    expect(m.has("d7")).toBe(false);
    expect([...m.keys()].pop()).toBe("d10");
  });
});
