// @vitest-environment happy-dom
import { CompletionContext, type Completion, type CompletionResult } from "@codemirror/autocomplete";
import { rust } from "@codemirror/lang-rust";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { BUILTIN_LIVE, BUILTIN_POSTFIX } from "./builtins";
import { expandAtCaret, templateCompletions } from "./expand";
import { applyDraft, draftOf, draftProblem, liveRows } from "./LiveTemplatesPage";
import { postfixRows } from "./PostfixTemplatesPage";
import {
  DEFAULT_TEMPLATE_SETTINGS,
  liveDescription,
  postfixDescription,
  readTemplateSettings,
  TEMPLATES_KEY,
  type TemplateSettings,
} from "./settings";

const base: TemplateSettings = { ...DEFAULT_TEMPLATE_SETTINGS };

describe("the Live Templates page", () => {
  it("says what a draft lacks", () => {
    const d = { ...draftOf(null), abbrev: "hey", body: "hi" };
    expect(draftProblem(d)).toBeNull();
    expect(draftProblem({ ...d, abbrev: "a b" })).toBe("abbrev");
    expect(draftProblem({ ...d, body: "" })).toBe("body");
    expect(draftProblem({ ...d, contexts: " , " })).toBe("contexts");
    expect(
      draftProblem({ ...d, variables: [{ name: "1x", expression: "", defaultValue: "", skipIfDefined: false }] }),
    ).toBe("variable");
  });

  it("adds a user template, replaces it, and records a built-in's change as its override", () => {
    const d = { ...draftOf(null), abbrev: "hey", body: "hi $X$", contexts: "rust, go", anyScope: true };
    let s = applyDraft(base, null, d);
    expect(s.userTemplates).toEqual([
      {
        id: "user.hey",
        abbrev: "hey",
        body: "hi $X$",
        group: "user",
        contexts: ["rust", "go"],
        description: "",
        variables: [],
        scope: "any",
      },
    ]);
    s = applyDraft(s, null, d);
    expect(s.userTemplates.map((t) => t.id)).toEqual(["user.hey", "user.hey.2"]);
    s = applyDraft(s, s.userTemplates[0], { ...d, body: "bye" });
    expect(s.userTemplates.map((t) => t.body)).toEqual(["bye", "hi $X$"]);
    const log = liveRows(s, "")
      .find(([g]) => g === "ts")![1]
      .find((t) => t.abbrev === "log")!;
    s = applyDraft(s, log, { ...draftOf(log), body: "console.info($END$);" });
    expect(s.liveOverrides["ts.log"]).toMatchObject({ body: "console.info($END$);", abbrev: "log" });
    // What is saved reads back the same.
    expect(readTemplateSettings(JSON.stringify(s))).toEqual(s);
  });

  it("describes every built-in from the catalog", () => {
    expect(BUILTIN_LIVE.filter((t) => !liveDescription(t)).map((t) => t.id)).toEqual([]);
    expect(liveDescription(BUILTIN_LIVE.find((t) => t.id === "surround.java.I")!)).toBe("Iterate Iterable or array");
    expect(BUILTIN_POSTFIX.filter((t) => !postfixDescription(t)).map((t) => t.id)).toEqual([]);
    expect(postfixDescription(BUILTIN_POSTFIX.find((t) => t.id === "rust.dbg")!)).toBe(
      "Prints and returns the expression with dbg!",
    );
  });

  it("filters the grouped list by abbreviation, description or group", () => {
    const rows = liveRows(base, "iferr");
    expect(rows.map(([g, ts]) => [g, ts.map((t) => t.abbrev)])).toEqual([["go", ["iferr"]]]);
    expect(liveRows(base, "kotlin").map(([g]) => g)).toEqual(["kt"]);
  });
});

describe("the Postfix Completion page", () => {
  it("lists the postfix templates by language, filtered by key or language", () => {
    expect(postfixRows("").map(([g]) => g)).toEqual(["ts", "rust", "py", "go", "java", "kt"]);
    expect(postfixRows("iflet").map(([g, ts]) => [g, ts.map((t) => t.key)])).toEqual([["rust", ["iflet"]]]);
    expect(postfixRows("kotlin")[0][1].length).toBe(17);
  });
});

describe("template completions", () => {
  afterEach(() => localStorage.removeItem(TEMPLATES_KEY));

  const complete = (doc: string, language: string) => {
    const state = EditorState.create({ doc });
    const result = templateCompletions(
      () => language,
      () => "a.ts",
    )(new CompletionContext(state, doc.length, false)) as CompletionResult | null;
    return result ? result.options.map((o: Completion) => o.label) : null;
  };

  it("offers live templates by the word before the caret and postfix keys after a dot", () => {
    expect(complete("for", "typescript")).toContain("fori");
    expect(complete("for", "rust")).not.toContain("fori");
    expect(complete("items.", "typescript")).toEqual(expect.arrayContaining(["for", "not", "log"]));
  });

  it("follows the switches", () => {
    localStorage.setItem(
      TEMPLATES_KEY,
      JSON.stringify({ liveShowInCompletion: false, postfixShowInCompletion: false }),
    );
    expect(complete("for", "typescript")).toBeNull();
    expect(complete("items.", "typescript")).toBeNull();
  });
});

describe("Tab in the editor", () => {
  afterEach(() => localStorage.removeItem(TEMPLATES_KEY));

  // The document's text after Tab at its end, or null when Tab expands nothing.
  const tab = (doc: string) => {
    const view = new EditorView({
      state: EditorState.create({ doc, selection: { anchor: doc.length }, extensions: [rust()] }),
      parent: document.body,
    });
    try {
      return expandAtCaret(view, { language: () => "rust", fileName: () => "lib.rs" })
        ? view.state.doc.toString()
        : null;
    } finally {
      view.destroy();
    }
  };

  it("expands a code template in code only, and one of scope any in a comment too", () => {
    expect(tab("fn")).toBe("fn () {\n  \n}");
    expect(tab("// fn")).toBeNull();
    const anywhere = { id: "me.fn2", abbrev: "fn", body: "FN", group: "me", contexts: ["rust"], scope: "any" };
    localStorage.setItem(TEMPLATES_KEY, JSON.stringify({ disabledLive: ["rust.fn"], userTemplates: [anywhere] }));
    expect(tab("// fn")).toBe("// FN");
  });

  it.each([
    ["w.get_size().let", "let size = w.get_size();"],
    ["xs.len().let", "let len1 = xs.len();"],
    ["value.let", "let value1 = value;"],
    ["let value1 = 2;\nvalue.let", "let value1 = 2;\nlet value2 = value;"],
  ])("names the binding of %j after its expression, never as a name the file has", (doc, want) => {
    // Rust's live `let` would take the word first.
    localStorage.setItem(TEMPLATES_KEY, JSON.stringify({ liveTemplates: false }));
    expect(tab(doc)).toBe(want);
  });
});
