import { describe, expect, test } from "vitest";
import {
  caretBlinkRate,
  cssFontFamily,
  DEFAULT_PREFS,
  detectIndent,
  fontWeight,
  hardWrapOf,
  idleSeconds,
  indentOf,
  lineCommentStyle,
  mappedLanguage,
  resolvePrefs,
  saveActions,
  tidyChanges,
  wrapsFile,
} from "./prefs";
import { hexMatches, hexRow, imageMatches, sizeText, zoomStep } from "./viewers";

describe("the indentation a file shows", () => {
  test.each([
    ["tabs", "package main\n\nfunc main() {\n\tif x {\n\t\ty()\n\t}\n}\n", { insertSpaces: false }],
    ["two spaces", "export function f() {\n  if (a) {\n    b();\n  }\n}\n", { insertSpaces: true, size: 2 }],
    ["four spaces", "def f():\n    if a:\n        b()\n    return 1\n", { insertSpaces: true, size: 4 }],
    ["a block comment's lone space", "/**\n * doc\n */\nint f() {\n    g();\n}\n", { insertSpaces: true, size: 4 }],
    ["nothing indented", "a\nb\n", null],
  ])("%s", (_name, textOf, want) => {
    expect(detectIndent(textOf)).toEqual(want);
    // Given as its lines, as the editor opens a file, the same.
    expect(detectIndent(textOf.split("\n"))).toEqual(want);
  });

  test("the file's own indentation stands over the settings, .editorconfig over it", () => {
    expect(indentOf(null, DEFAULT_PREFS, "go", { insertSpaces: false })).toEqual({ tabSize: 4, insertSpaces: false });
    expect(indentOf(null, DEFAULT_PREFS, "ts", { insertSpaces: true, size: 2 })).toEqual({
      tabSize: 2,
      insertSpaces: true,
    });
    expect(indentOf({ indentStyle: "space", indentSize: 4 }, DEFAULT_PREFS, "go", { insertSpaces: false })).toEqual({
      tabSize: 4,
      insertSpaces: true,
    });
  });
});

describe("editor preferences", () => {
  test("the effective settings win over the defaults; wrong types fall back", () => {
    const prefs = resolvePrefs({
      defaults: { files: { autoSave: true }, editor: { tabSize: 4 } },
      settings: { editor: { tabSize: 2.5, fontSize: 0, lineNumbers: "yes" }, general: { idleSeconds: 0 } },
    });
    expect(prefs.autoSave).toBe(true);
    expect(prefs.tabSize).toBe(4);
    expect(prefs.fontSize).toBe(13);
    expect(prefs.lineNumbers).toBe(true);
    expect(prefs.idleSeconds).toBe(1);
    expect(resolvePrefs(null)).toEqual(DEFAULT_PREFS);
  });

  test.each([
    [0, 1],
    [100000, 3600],
    [14.6, 15],
    [Number.NaN, 15],
    ["20", 15],
  ])("idle seconds %s give %s", (given, want) => expect(idleSeconds(given)).toBe(want));

  test("the font weights, the fallback font, the guides and the breadcrumbs from the settings", () => {
    const prefs = resolvePrefs({
      settings: {
        editor: {
          fontWeight: 430,
          boldFontWeight: "heavy",
          fallbackFont: "Noto Sans Symbols",
          rainbowBrackets: true,
          appearance: { indentGuides: false, blockCaret: true, intentionBulb: false },
          folding: { showOutline: false, imports: false, docComments: true },
          breadcrumbs: { show: false, placement: "left", disabledLanguages: ["go", 3] },
        },
      },
    });
    expect(prefs).toMatchObject({
      fontWeight: 450,
      boldFontWeight: 700,
      fallbackFont: "Noto Sans Symbols",
      rainbowBrackets: true,
      indentGuides: false,
      blockCaret: true,
      foldingOutline: false,
      foldAtOpen: { fileHeader: true, imports: false, docComments: true },
      intentionBulb: false,
      breadcrumbs: { show: false, placement: "bottom", disabledLanguages: ["go"] },
    });
  });

  test.each([
    [430, 450],
    [20, 100],
    [1000, 900],
    [Number.POSITIVE_INFINITY, 400],
  ])("a font weight of %s gives %s", (given, want) => expect(fontWeight(given, 400)).toBe(want));

  test("caret blinking, font family and soft wrap", () => {
    expect(caretBlinkRate({ caretBlinking: true, caretBlinkPeriod: 20 })).toBe(100);
    expect(caretBlinkRate({ caretBlinking: true, caretBlinkPeriod: 10000 })).toBe(5000);
    expect(caretBlinkRate({ caretBlinking: false, caretBlinkPeriod: 500 })).toBe(0);
    expect(cssFontFamily('Fira "Code";')).toBe("Fira Code");
    const wrap = { lineWrapping: true, softWrapFiles: DEFAULT_PREFS.softWrapFiles };
    expect(wrapsFile(wrap, "docs/README.md")).toBe(true);
    expect(wrapsFile(wrap, "notes.MD")).toBe(true);
    expect(wrapsFile(wrap, "main.cpp")).toBe(false);
    expect(wrapsFile({ ...wrap, lineWrapping: false }, "a.md")).toBe(false);
  });

  test("the user's file types: an exact name, then the longest glob, then the longest extension", () => {
    const types = {
      json: { patterns: ["*.json"], removedPatterns: [], hashbangs: [] },
      jsonc: { patterns: ["tsconfig*.json"], removedPatterns: [], hashbangs: [] },
      ini: { patterns: ["config.json"], removedPatterns: [], hashbangs: [] },
    };
    expect(mappedLanguage(types, "a/config.json")).toBe("ini");
    expect(mappedLanguage(types, "tsconfig.base.json")).toBe("jsonc");
    expect(mappedLanguage(types, "x.json")).toBe("json");
    expect(mappedLanguage(types, ".json")).toBeNull();
  });

  test("indentation and save actions from .editorconfig, else the preferences", () => {
    const record = (given: Record<string, unknown>) => ({
      indentStyle: null,
      indentSize: null,
      tabWidth: null,
      endOfLine: null,
      charset: null,
      trimTrailingWhitespace: null,
      insertFinalNewline: null,
      maxLineLength: null,
      ...given,
    });
    expect(indentOf(record({ indentSize: 2, indentStyle: "tab" }), DEFAULT_PREFS)).toEqual({
      tabSize: 2,
      insertSpaces: false,
    });
    expect(indentOf(record({ tabWidth: 8 }), DEFAULT_PREFS)).toEqual({ tabSize: 8, insertSpaces: true });
    expect(indentOf(record({}), { tabSize: 3, insertSpaces: false })).toEqual({ tabSize: 3, insertSpaces: false });
    expect(indentOf(null, DEFAULT_PREFS)).toEqual({ tabSize: 4, insertSpaces: true });
    // A language's own code style stands over the general settings, .editorconfig over both.
    const prefs = {
      ...DEFAULT_PREFS,
      languageIndents: { java: { tabSize: 2, useTab: true }, go: { tabSize: 8, indent: 4 } },
    };
    expect(indentOf(null, prefs, "java")).toEqual({ tabSize: 2, insertSpaces: false });
    expect(indentOf(null, prefs, "go")).toEqual({ tabSize: 4, insertSpaces: true });
    expect(indentOf(null, prefs, "python")).toEqual({ tabSize: 4, insertSpaces: true });
    expect(indentOf(record({ indentSize: 3, indentStyle: "space" }), prefs, "java")).toEqual({
      tabSize: 3,
      insertSpaces: true,
    });
    const answer = {
      settings: { editor: { codeStyle: { languages: { java: { tabSize: 2, indent: "x" }, bad: 3 } } } },
    };
    expect(resolvePrefs(answer).languageIndents).toEqual({ java: { tabSize: 2 } });
    expect(saveActions(record({ trimTrailingWhitespace: false }), DEFAULT_PREFS)).toEqual({
      trim: false,
      finalNewline: true,
    });
    expect(saveActions(record({ trimTrailingWhitespace: false }), { ...DEFAULT_PREFS, editorconfig: false }).trim).toBe(
      true,
    );
    expect(tidyChanges("a  \nb\t", { trim: true, finalNewline: true })).toEqual([
      { from: 1, to: 3, insert: "" },
      { from: 5, to: 6, insert: "" },
      { from: 6, to: 6, insert: "\n" },
    ]);
    expect(tidyChanges("a\n  ", { trim: true, finalNewline: true })).toEqual([{ from: 2, to: 4, insert: "" }]);
    // Only the lines asked for; the blank lines at the end go, leaving one line feed.
    expect(tidyChanges("a \nb \nc \n", { trim: true, finalNewline: true, trimmed: (l) => l === 1 })).toEqual([
      { from: 4, to: 5, insert: "" },
    ]);
    expect(tidyChanges("a\nb  \n\n  \n\n", { trim: true, finalNewline: true, blankLinesAtEnd: true })).toEqual([
      { from: 3, to: 5, insert: "" },
      { from: 5, to: 11, insert: "\n" },
    ]);
    expect(tidyChanges("a\n", { trim: true, finalNewline: true, blankLinesAtEnd: true })).toEqual([]);
  });
});

describe("a language's code style beyond its indentation", () => {
  const prefs = resolvePrefs({
    settings: {
      editor: {
        codeStyle: {
          hardWrapAt: 100,
          languages: {
            python: { hardWrapAt: 79, lineCommentAddSpace: false },
            java: { lineCommentAtFirstColumn: false, hardWrapAt: "wide" },
          },
        },
      },
    },
  });

  test.each([
    ["python", { firstColumn: false, addSpace: false }, 79],
    ["go", { firstColumn: false, addSpace: true }, 100],
    ["java", { firstColumn: false, addSpace: false }, 100],
    ["typescript", { firstColumn: true, addSpace: false }, 100],
  ])("%s comments as %j and wraps at %d", (language, style, wrap) => {
    expect(lineCommentStyle(prefs, language)).toEqual(style);
    expect(hardWrapOf(prefs, language)).toBe(wrap);
  });
});

describe("viewers", () => {
  test("hex for too large or binary non-images, image for images that are not too large", () => {
    const probe = (size: number, binary: boolean) => ({ size, binary, tooLarge: false });
    expect(hexMatches("big.txt", probe(60 * 1024 * 1024, false))).toBe(true);
    expect(hexMatches("nul.txt", probe(1024, true))).toBe(true);
    expect(hexMatches("a.png", probe(1024, true))).toBe(false);
    expect(imageMatches("A.PNG", probe(1024, true))).toBe(true);
    expect(imageMatches("a.png", probe(60 * 1024 * 1024, true))).toBe(false);
    expect(hexMatches("a.txt", probe(10, false))).toBe(false);
  });

  test("a hex row and the size texts", () => {
    const bytes = new Uint8Array([0x41, 0x00, 0x7e, 0x7f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
    expect(hexRow(bytes, 16, 8)).toEqual({
      offset: "00000010",
      hex: "41 00 7e 7f 01 02 03 04  05 06 07 08 09 0a 0b 0c",
      text: "A.~.............",
    });
    expect(sizeText(1536)).toBe("1.5 KB (1,536 bytes)");
    expect(sizeText(60 * 1024 * 1024)).toBe("60.0 MB (62,914,560 bytes)");
    expect(sizeText(200 * 1024)).toBe("200 KB (204,800 bytes)");
  });

  test("zoom steps stop at 100% and stay within 1/32..64", () => {
    expect(zoomStep(0.9, true)).toBe(1);
    expect(zoomStep(1, true)).toBe(1.25);
    expect(zoomStep(1.1, false)).toBe(1);
    expect(zoomStep(64, true)).toBe(64);
    expect(zoomStep(1 / 32, false)).toBe(1 / 32);
  });
});
