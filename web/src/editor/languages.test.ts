import { javascript } from "@codemirror/lang-javascript";
import { ensureSyntaxTree } from "@codemirror/language";
import { EditorState, type Extension } from "@codemirror/state";
import { describe, expect, test } from "vitest";
import { highlightTree, tagHighlighter, tags } from "@lezer/highlight";
import { registerEditorLanguage } from "../floor/editorLanguages";
import { CompletionContext, type CompletionResult, type CompletionSource } from "@codemirror/autocomplete";
import { python } from "@codemirror/lang-python";
import { serverListed } from "./lsp/serverListed";
import { parsedWhole } from "./parsedTesting";
import {
  BUILT_IN,
  describeLanguage,
  loadLanguage,
  modeCompletionAfterServer,
  withoutModeCompletion,
} from "./languages";

describe("modes in long documents", () => {
  test("keep their syntax tree and leave out their own completion sources", () => {
    const doc = "const alpha = 1;\nal";
    const full = EditorState.create({ doc, extensions: javascript() });
    const light = EditorState.create({ doc, extensions: withoutModeCompletion(javascript()) });
    expect(full.languageDataAt("autocomplete", doc.length).length).toBeGreaterThan(0);
    expect(light.languageDataAt("autocomplete", doc.length)).toEqual([]);
    // Parsed to the end: a state's first parse has a time budget a loaded machine can run out of.
    const tree = (state: EditorState) => ensureSyntaxTree(state, doc.length, 10_000)?.toString();
    expect(tree(light)).toBe(tree(full));
    expect(light.languageDataAt("commentTokens", 0)).toEqual(full.languageDataAt("commentTokens", 0));
  });
});

describe("a mode's own completion beside a server", () => {
  test("leaves out the names the server lists at the caret, once the server has answered", async () => {
    const doc = "def greet():\n    pass\n\ngreeting = 1\ngre";
    const names = async (support: Extension) => {
      // The mode's names come from the tree: parsed whole, however long a loaded machine holds the parse.
      const state = parsedWhole(
        EditorState.create({ doc, extensions: [support, serverListed.of(async () => new Set(["greet"]))] }),
      );
      const found = new Set<string>();
      for (const source of state.languageDataAt<CompletionSource>("autocomplete", doc.length)) {
        const result = (await source(new CompletionContext(state, doc.length, false))) as CompletionResult | null;
        for (const o of result?.options ?? []) if (o.label.startsWith("gre")) found.add(o.label);
      }
      return [...found].sort();
    };
    const mode = python();
    expect(await names(mode)).toEqual(["greet", "greeting"]);
    expect(await names(modeCompletionAfterServer(mode))).toEqual(["greeting"]);
    // One wrapped mode for each: the completion knows its sources by identity.
    expect(modeCompletionAfterServer(mode)).toBe(modeCompletionAfterServer(mode));
  });
});

describe("a document's mode", () => {
  test.each([
    ["a CMake module template", null, "cmake/Config.cmake.in", "CMake"],
    ["CMakeLists.txt", null, "CMakeLists.txt", "CMake"],
    ["an AsciiDoc file", null, "docs/guide.adoc", "AsciiDoc"],
    ["a batch file", null, "build.CMD", "Batch"],
    ["an ERB template", null, "app/views/show.html.erb", "ERB"],
    ["the own Kotlin mode", null, "Main.kt", "Kotlin"],
    ["the UI mode's name first", "shellscript", "run.txt", "Shell"],
    ["CodeMirror's name matching", "typescript", "a.txt", "TypeScript"],
    ["a file name CodeMirror's list knows", null, "main.go", "Go"],
    ["nothing for an unknown name", null, "notes.unknownext", undefined],
  ])("%s", (_what, uiMode, path, name) => {
    expect(describeLanguage(uiMode, path)?.name).toBe(name);
  });

  test("every mode of the built-in table answers to its name", () => {
    const names = [
      "C",
      "C++",
      "CSS",
      "Clojure",
      "D",
      "Dockerfile",
      "Erlang",
      "F#",
      "Go",
      "HTML",
      "HTTP",
      "Haskell",
      "JSON",
      "Java",
      "JavaScript",
      "JSX",
      "Julia",
      "LESS",
      "LaTeX",
      "Lua",
      "Markdown",
      "OCaml",
      "Objective-C",
      "Objective-C++",
      "PHP",
      "Perl",
      "PowerShell",
      "Properties files",
      "ProtoBuf",
      "Python",
      "R",
      "Ruby",
      "Rust",
      "SCSS",
      "SQL",
      "Sass",
      "Swift",
      "TOML",
      "TSX",
      "TypeScript",
      "Vue",
      "XML",
      "YAML",
      "diff",
      "CMake",
      "AsciiDoc",
      "Batch",
      "Shell",
      "Kotlin",
      "Scala",
      "Dart",
      "Groovy",
      "C#",
      "Angular Template",
      "ERB",
    ];
    expect(names.filter((n) => describeLanguage(n, "x")?.name !== n)).toEqual([]);
  });

  test("a registered language wins over the built-in modes, by name and by extension, and has no mode without a load", async () => {
    const off = registerEditorLanguage({
      id: "plugin:p/pp",
      name: "Pretty Printer",
      aliases: ["pp"],
      extensions: ["pp", "kt"],
    });
    try {
      expect(describeLanguage(null, "src/Main.kt")?.name).toBe("Pretty Printer");
      expect(describeLanguage("pp", "x.txt")?.name).toBe("Pretty Printer");
      const d = describeLanguage(null, "a.pp")!;
      expect(await loadLanguage(d)).toBeNull();
    } finally {
      off();
    }
    expect(describeLanguage(null, "src/Main.kt")?.name).toBe("Kotlin");
  });

  test.each([
    ["JavaScript", "a?.b", "?.", tags.derefOperator],
    ["YAML", "name: x\n", "name", tags.keyword],
    ["CSS", "a[lang=en] {}", "en", tags.attributeValue],
    ["Java", "@Override class A {}", "Override", tags.annotation],
  ])("the style additions of %s", async (name, doc, piece, tag) => {
    const support = await loadLanguage(BUILT_IN.find((d) => d.name === name)!);
    const state = EditorState.create({ doc, extensions: support! });
    const at = doc.indexOf(piece) + 1;
    const tree = ensureSyntaxTree(state, doc.length, 10_000)!;
    const styled = tagHighlighter([{ tag, class: "hit" }]);
    const hits: string[] = [];
    highlightTree(tree, styled, (from, to, cls) => {
      if (from < at && at <= to && cls === "hit") hits.push(doc.slice(from, to));
    });
    expect(hits.join("")).toContain(piece);
  });
});
