import { describe, expect, it } from "vitest";
import { catalog } from "../../i18n";
import { exportFileName, iclsColour, schemeAttributes, syntaxRole } from "./icls";
import {
  addPattern,
  customSchemes,
  effectiveStyle,
  hexColour,
  keepBothName,
  languagePageId,
  languageDefaults,
  listedLanguages,
  newSchemeId,
  parseGuides,
  removePattern,
  schemeVariables,
  shownPatterns,
  snapWeight,
  withLanguageStyle,
  withRoleOverride,
  ROLES,
  type LanguageInfo,
} from "./rules";
import { roleNameKey } from "./roleNames";

const lang = (
  id: string,
  extensions: string[],
  filenames: string[] = [],
  extra: Partial<LanguageInfo> = {},
): LanguageInfo => ({
  id,
  name: id.toUpperCase(),
  extensions,
  filenames,
  firstLine: null,
  lineComment: null,
  indent: null,
  ...extra,
});

describe("visual guides", () => {
  it.each([
    ["80 100", [80, 100]],
    ["80, 100", [80, 100]],
    ["  ", []],
    ["80, 100, 1000", null],
    ["0", null],
    ["80.5", null],
    ["eighty", null],
  ])("%j reads as %j", (typed, guides) => expect(parseGuides(typed)).toEqual(guides));
});

describe("font weights", () => {
  it.each([
    [430, 450],
    [420, 400],
    [40, 100],
    [1200, 900],
    ["650", 650],
    ["bold", 700],
    [null, 700],
  ])("%j snaps to %j", (v, w) => expect(snapWeight(v, 700)).toBe(w));
});

describe("custom schemes", () => {
  it("names an id from the name and numbers it past the ids taken", () => {
    expect(newSchemeId("My Theme!", [])).toBe("custom-my-theme");
    expect(newSchemeId("My Theme!", ["custom-my-theme"])).toBe("custom-my-theme-2");
    expect(newSchemeId("My Theme!", ["custom-my-theme", "custom-my-theme-2"])).toBe("custom-my-theme-3");
    expect(newSchemeId("★", [])).toBe("custom-scheme");
  });

  it("keeps both with the first free number in parentheses", () => {
    expect(keepBothName("Dusk", ["Dusk"])).toBe("Dusk (2)");
    expect(keepBothName("Dusk", ["Dusk", "Dusk (2)"])).toBe("Dusk (3)");
  });

  it("leaves out malformed entries and colours", () => {
    const read = customSchemes({
      good: {
        name: "Good",
        parent: "dark",
        attributes: { keyword: { foreground: "#ABC" }, bad: { foreground: "red" } },
      },
      noName: { parent: "dark", attributes: {} },
      badParent: { name: "X", parent: "blue", attributes: {} },
      notObject: 3,
    });
    expect(read).toEqual({ good: { name: "Good", parent: "dark", attributes: { keyword: { foreground: "#abc" } } } });
  });

  it("accepts # with 3 or 6 hex digits only, in lower case", () => {
    expect([hexColour("#A0B"), hexColour("#AABBCC"), hexColour("#abcd"), hexColour("abc")]).toEqual([
      "#a0b",
      "#aabbcc",
      null,
      null,
    ]);
  });

  it("names every role by a catalog text of its own, not by its id", () => {
    const names = ROLES.map((role) => catalog[roleNameKey(role)]);
    expect(ROLES.filter((role, i) => names[i] === undefined || names[i] === role)).toEqual([]);
    expect(new Set(names).size).toBe(ROLES.length);
    expect(roleNameKey("function-call")).toBe("editorPages.ui.role.functionCall");
  });

  it("drops an emptied role and an emptied scheme from the overrides", () => {
    const one = withRoleOverride({}, "one-dark", "keyword", { bold: true, foreground: "#112233" });
    expect(one).toEqual({ "one-dark": { keyword: { bold: true, foreground: "#112233" } } });
    expect(withRoleOverride(one, "one-dark", "keyword", { bold: undefined, foreground: undefined })).toEqual({});
  });

  it("turns a scheme and its overrides into variables, refusing other names", () => {
    const vars = schemeVariables(
      {
        name: "S",
        parent: "light",
        attributes: { keyword: { foreground: "#010203" }, "editor-bg": { foreground: "#ffffff" } },
      },
      { string: { italic: true, background: "#000" }, "Bad Role": { foreground: "#111111" } },
    );
    expect(vars).toEqual([
      ["--tk-syn-keyword", "#010203"],
      ["--tk-editor-bg", "#ffffff"],
      ["--tk-syn-string-bg", "#000"],
      ["--tk-syn-string-italic", "italic"],
    ]);
  });
});

describe("the .icls mapping", () => {
  it.each([
    ["DEFAULT_KEYWORD", "keyword"],
    ["JAVA_KEYWORD", "keyword"],
    ["KOTLIN_METHOD_CALL", "function-call"],
    ["PY_SELF_PARAMETER", "self"],
    ["KEYWORD", "keyword"],
    ["RUBY_KEYWORD", null],
  ])("%s is %s", (option, role) => expect(syntaxRole(option)).toBe(role));

  it("pads and lower-cases colours of 1 to 6 hex digits", () => {
    expect([iclsColour("ABC"), iclsColour("0"), iclsColour("1234567"), iclsColour("xyz")]).toEqual([
      "#000abc",
      "#000000",
      null,
      null,
    ]);
  });

  it("names an exported file after the scheme, without what a file name cannot hold", () => {
    expect(exportFileName('a/b\\c:d*e?f"g<h>i|j')).toBe("a_b_c_d_e_f_g_h_i_j.icls");
  });

  it("keeps the mapped colours as foregrounds, not the font styles", () => {
    expect(
      schemeAttributes({
        "--tk-syn-keyword": "#0000ff",
        "--tk-syn-keyword-bold": "bold",
        "--tk-editor-caret": "#ff0000",
      }),
    ).toEqual({ keyword: { foreground: "#0000ff" }, "editor-caret": { foreground: "#ff0000" } });
  });
});

describe("file types", () => {
  const html = lang("html", ["html", "htm"]);
  const go = lang("go", ["go", "tmpl"]);
  const all = [html, go];

  it("shows the built-in patterns not removed, then the added ones", () => {
    expect(shownPatterns(html, { html: { patterns: ["*.tmpl"], removedPatterns: ["*.HTM"], hashbangs: [] } })).toEqual([
      "*.html",
      "*.tmpl",
    ]);
  });

  it("takes an added pattern away from the language that showed it, and gives it back when removed", () => {
    const added = addPattern({}, html, all, " *.tmpl ");
    expect(added).toEqual({
      html: { patterns: ["*.tmpl"], removedPatterns: [], hashbangs: [] },
      go: { patterns: [], removedPatterns: ["*.tmpl"], hashbangs: [] },
    });
    const back = addPattern(removePattern(added, html, "*.tmpl"), go, all, "*.tmpl");
    expect(back).toEqual({});
  });

  it("records a removed built-in pattern and drops a removed added one", () => {
    expect(removePattern({}, html, "*.htm")).toEqual({
      html: { patterns: [], removedPatterns: ["*.htm"], hashbangs: [] },
    });
    expect(removePattern({ html: { patterns: ["x.t"], removedPatterns: [], hashbangs: [] } }, html, "x.t")).toEqual({});
  });
});

describe("code style per language", () => {
  const general = { insertSpaces: true, tabSize: 4, hardWrapAt: undefined };

  it("takes the definition's indent, else the general tabs, and comment defaults by language", () => {
    expect(languageDefaults(lang("go", [], [], { indent: { tabSize: 8, insertSpaces: false } }), general)).toEqual({
      useTab: true,
      tabSize: 8,
      indent: 8,
      hardWrapAt: 120,
      lineCommentAtFirstColumn: false,
      lineCommentAddSpace: true,
    });
    expect(languageDefaults(lang("java", []), { insertSpaces: false, tabSize: 2, hardWrapAt: 100 })).toMatchObject({
      useTab: true,
      tabSize: 2,
      hardWrapAt: 100,
      lineCommentAtFirstColumn: true,
      lineCommentAddSpace: false,
    });
  });

  it("lays a language's own values over its defaults and merges one language into the map", () => {
    const d = languageDefaults(lang("java", []), general);
    expect(effectiveStyle(d, { tabSize: 2 })).toMatchObject({ tabSize: 2, indent: 2, useTab: false });
    const map = withLanguageStyle({ python: { tabSize: 4 } }, "java", { tabSize: 2 });
    expect(map).toEqual({ python: { tabSize: 4 }, java: { tabSize: 2 } });
    expect(withLanguageStyle(map, "java", { tabSize: undefined })).toEqual({ python: { tabSize: 4 } });
  });

  it("gives a dotted language a page of its own, not a child of another", () => {
    expect([languagePageId("go.mod"), languagePageId("java")]).toEqual([
      "editor.codeStyle.go_mod",
      "editor.codeStyle.java",
    ]);
  });

  it("lists languages by name without the plain ones", () => {
    const listed = listedLanguages([lang("rust", []), lang("plaintext", []), lang("c", []), lang("diff", [])]);
    expect(listed.map((l) => l.id)).toEqual(["c", "rust"]);
  });
});
