import { StringStream, type StreamParser } from "@codemirror/language";
import { expect, test } from "vitest";
import { asciidoc } from "./asciidoc";
import { batch } from "./batch";
import { erb } from "./erb";
import { shell } from "./shell";
import { csharp, dart, groovy, kotlin, scala } from "./templates";

// The text as [piece, style] runs, with neighbouring runs of one style joined.
function tokens<S>(mode: StreamParser<S>, text: string): [string, string][] {
  const state = mode.startState!(2);
  const out: [string, string][] = [];
  for (const line of text.split("\n")) {
    const stream = new StringStream(line, 4, 2);
    while (!stream.eol()) {
      const style = mode.token(stream, state) ?? "";
      const piece = line.slice(stream.start, stream.pos);
      if (stream.pos === stream.start) throw new Error(`no progress at ${stream.pos} of ${line}`);
      const last = out[out.length - 1];
      if (last && last[1] === style) last[0] += piece;
      else out.push([piece, style]);
      stream.start = stream.pos;
    }
  }
  return out.filter(([piece]) => piece.trim() !== "");
}

// The style of the first run holding `piece`.
const styleOf = (runs: [string, string][], piece: string) => runs.find(([p]) => p.includes(piece))?.[1];

test.each<[string, StreamParser<never>, string, [string, string | RegExp][]]>([
  [
    "Kotlin: a name and a brace open code in a string",
    kotlin as StreamParser<never>,
    'val s = "hi $name and ${a + f(b)} end"',
    [
      ["hi ", "string"],
      ["$name", "variableName.special"],
      ["${", "meta"],
      ["end", "string"],
    ],
  ],
  [
    "Kotlin: triple-quoted strings span lines and take no escapes",
    kotlin as StreamParser<never>,
    'val s = """a\\n\n$x b"""\nval y = 1',
    [
      ["a\\n", "string"],
      ["$x", "variableName.special"],
      ["val", "keyword"],
    ],
  ],
  [
    "Groovy: a dotted name continues",
    groovy as StreamParser<never>,
    'def s = "to $user.name!"',
    [["$user.name", "variableName.special"]],
  ],
  [
    "Dart: r-strings are not interpolated, single quotes are",
    dart as StreamParser<never>,
    "var a = r'$x'; var b = '$y';",
    [
      ["r'$x'", "string"],
      ["$y", "variableName.special"],
    ],
  ],
  [
    "Scala: only a prefixed string is interpolated, $$ is a dollar",
    scala as StreamParser<never>,
    'val a = "$x"; val b = s"$$ ${y} $z"',
    [
      ['"$x"', "string"],
      ["$$", "escape"],
      ["${", "meta"],
      ["$z", "variableName.special"],
    ],
  ],
  [
    "C#: $ interpolates, doubled braces are literal",
    csharp as StreamParser<never>,
    'var s = $"{{a}} {b + 1} c";',
    [
      ["{{", "escape"],
      ["b", "variable"],
      [" c", "string"],
    ],
  ],
  [
    "C#: a raw string with two dollars needs two braces",
    csharp as StreamParser<never>,
    'var s = $$"""{x} {{y}}""";',
    [
      ["{x}", "string"],
      ["{{", "meta"],
      ["y", /variable/],
    ],
  ],
  [
    "C#: verbatim interpolated, doubled quotes inside",
    csharp as StreamParser<never>,
    'var s = @$"a ""q"" {v}";',
    [
      ['""q""', "string"],
      ["{", "meta"],
    ],
  ],
  [
    "Shell: expansions nested in a double-quoted string",
    shell as StreamParser<never>,
    'echo "n=$n ${x:-y} $(ls "$d") $((1 + 2)) `pwd`"',
    [
      ["$n", "variableName.special"],
      ["${", "meta"],
      ["$(", "meta"],
      ["$d", "variableName.special"],
      ["$((", "meta"],
      ["`", "meta"],
    ],
  ],
  [
    "Batch: comments, labels, variables, keywords",
    batch as StreamParser<never>,
    '@echo off\nREM a note\n:start\nset X=%PATH%\nif exist "a b" goto start',
    [
      ["echo", "keyword"],
      ["REM a note", "comment"],
      [":start", "labelName"],
      ["%PATH%", "variableName.special"],
      ['"a b"', "string"],
    ],
  ],
  [
    "AsciiDoc: titles, attributes, marks, listings",
    asciidoc as StreamParser<never>,
    "= Title\n:toc: left\nSome *bold* and _em_ text.\n----\ncode here\n----\n// note",
    [
      ["= Title", "heading"],
      [":toc:", "attributeName"],
      ["*bold*", "strong"],
      ["_em_", "emphasis"],
      ["code here", "monospace"],
      ["// note", "comment"],
    ],
  ],
  [
    "ERB: Ruby between the marks, HTML around",
    erb as StreamParser<never>,
    '<p class="a"><%= user.name if true %></p><%# hidden %>',
    [
      ["p", "tag"],
      ["<%=", "meta"],
      ["if", "keyword"],
      ["%>", "meta"],
      ["<%# hidden %>", "comment"],
    ],
  ],
])("%s", (_what, mode, text, expected) => {
  const runs = tokens(mode, text);
  for (const [piece, style] of expected) {
    const got = styleOf(runs, piece);
    if (style instanceof RegExp) expect(got, piece).toMatch(style);
    else expect(got, `${piece} in ${JSON.stringify(runs)}`).toBe(style);
  }
});
