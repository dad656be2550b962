// The editor's own modes, ahead of CodeMirror's list: CMake (with cmake.in), AsciiDoc, Batch, the
// shell with nested expansions, the C-like languages with string templates, and ERB.
import { LanguageDescription, LanguageSupport, StreamLanguage, type StreamParser } from "@codemirror/language";

const stream = <S>(parser: StreamParser<S>) => new LanguageSupport(StreamLanguage.define(parser));

export const OWN_LANGUAGES: LanguageDescription[] = [
  LanguageDescription.of({
    name: "CMake",
    extensions: ["cmake", "cmake.in"],
    filename: /^CMakeLists\.txt$/,
    load: () => import("@codemirror/legacy-modes/mode/cmake").then((m) => stream(m.cmake)),
  }),
  LanguageDescription.of({
    name: "AsciiDoc",
    alias: ["adoc"],
    extensions: ["adoc", "asciidoc"],
    load: () => import("./asciidoc").then((m) => stream(m.asciidoc)),
  }),
  LanguageDescription.of({
    name: "Batch",
    alias: ["bat", "cmd"],
    extensions: ["bat", "cmd"],
    load: () => import("./batch").then((m) => stream(m.batch)),
  }),
  LanguageDescription.of({
    name: "Shell",
    alias: ["bash", "sh", "zsh", "shellscript"],
    extensions: ["sh", "ksh", "bash", "zsh"],
    filename: /^(?:PKGBUILD|\.bashrc|\.bash_profile|\.profile|\.zshrc)$/,
    load: () => import("./shell").then((m) => stream(m.shell)),
  }),
  ...(
    [
      ["Kotlin", ["kt", "kts"], "kotlin"],
      ["Scala", ["scala", "sc"], "scala"],
      ["Dart", ["dart"], "dart"],
      ["Groovy", ["groovy", "gradle"], "groovy"],
      ["C#", ["cs"], "csharp"],
    ] as const
  ).map(([name, extensions, mode]) =>
    LanguageDescription.of({
      name,
      alias: name === "C#" ? ["csharp", "cs"] : [mode],
      extensions: [...extensions],
      filename: name === "Groovy" ? /^Jenkinsfile$/ : undefined,
      load: () => import("./templates").then((m) => stream(m[mode])),
    }),
  ),
  LanguageDescription.of({
    name: "ERB",
    alias: ["eruby", "rhtml"],
    extensions: ["erb", "rhtml"],
    load: () => import("./erb").then((m) => stream(m.erb)),
  }),
];
