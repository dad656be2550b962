import { readFileSync } from "node:fs";
import { afterEach, describe, expect, test, vi } from "vitest";
import { addBundledFaces, BUNDLED_FACES, EDITOR_FACES, PAGE_FACES } from "./faces";

const css = readFileSync(new URL("./tokens.css", import.meta.url), "utf8");

// The first family a font token names.
function firstFamily(token: string): string {
  const m = new RegExp(`${token}:\\s*"([^"]+)"`).exec(css);
  expect(m, token).not.toBeNull();
  return m![1];
}

class FakeFace {
  constructor(
    readonly family: string,
    readonly source: string,
    readonly descriptors: FontFaceDescriptors,
  ) {}
}

function fakeFontSet(): { set: FontFaceSet; added: FakeFace[] } {
  const added: FakeFace[] = [];
  return { set: { add: (face: FakeFace) => added.push(face) } as unknown as FontFaceSet, added };
}

afterEach(() => vi.unstubAllGlobals());

describe("the bundled faces", () => {
  test("the page's own text is drawn with the faces given before the first render, the editor's with the later ones", () => {
    const page = new Set(PAGE_FACES.map((face) => face.family));
    expect(page).toContain(firstFamily("--tk-font-sans"));
    expect(page).toContain(firstFamily("--tk-font-mono"));
    const editor = new Set(EDITOR_FACES.map((face) => face.family));
    expect(editor).toEqual(new Set([firstFamily("--tk-font-editor")]));
    expect([...PAGE_FACES, ...EDITOR_FACES].sort((a, b) => a.url.localeCompare(b.url))).toEqual(
      [...BUNDLED_FACES].sort((a, b) => a.url.localeCompare(b.url)),
    );
  });

  test("each face is given to a font set once, whichever part is given first or again", () => {
    vi.stubGlobal("FontFace", FakeFace);
    const { set, added } = fakeFontSet();
    addBundledFaces(set, PAGE_FACES);
    expect(added.map((face) => face.family)).toEqual(PAGE_FACES.map((face) => face.family));
    addBundledFaces(set, EDITOR_FACES);
    addBundledFaces(set, PAGE_FACES);
    addBundledFaces(set);
    expect(added).toHaveLength(BUNDLED_FACES.length);
    const other = fakeFontSet();
    addBundledFaces(other.set);
    expect(other.added).toHaveLength(BUNDLED_FACES.length);
  });
});
