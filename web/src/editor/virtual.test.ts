import { describe, expect, it } from "vitest";
import { classFilePath, isVirtualPath, virtualName } from "./virtual";

describe("virtual documents", () => {
  it.each([
    ["file:///usr/include/stdio.h", "usr › include › stdio.h"],
    ["jdt://contents/java.base/java.lang/String.class?=proj/%2Fjdk%2Flib", "java.base › java.lang › String.class"],
    [
      "jar:file:///home/me/lib/guava.jar!/com/google/Lists.class",
      "home › me › lib › guava.jar › com › google › Lists.class",
    ],
    ["standin://generated/pkg/Gen%20One.go#top", "generated › pkg › Gen One.go"],
    ["zipfile:///a/b.zip::c/d.txt", "a › b.zip::c › d.txt"],
  ])("names %s by its path segments", (uri, name) => {
    expect(virtualName(uri)).toBe(name);
  });

  it("keeps a jdt URI's first segment when it is not contents", () => {
    expect(virtualName("jdt://other/x/Y.class")).toBe("other › x › Y.class");
  });

  it.each([
    ["file:///usr/include/stdio.h", true],
    ["jdt://contents/a/B.class", true],
    ["src/main.cpp", false],
    ["C:/work/main.cpp", false],
  ])("takes %s for a URI: %s", (path, yes) => {
    expect(isVirtualPath(path)).toBe(yes);
  });

  it.each([
    ["file:///home/me/lib/a/B.class", "/home/me/lib/a/B.class"],
    ["file:///home/me/lib/a/B%241.CLASS", "/home/me/lib/a/B$1.CLASS"],
    ["file:///home/me/lib/a/B.java", null],
    ["jdt://contents/a/B.class", null],
  ])("finds the class file of %s", (uri, path) => {
    expect(classFilePath(uri)).toBe(path);
  });
});
