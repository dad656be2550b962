// The C-like modes with string templates: Kotlin, Scala, Dart, Groovy and C#.
import type { StreamParser, StringStream } from "@codemirror/language";
import {
  csharp as csharpBase,
  dart as dartBase,
  kotlin as kotlinBase,
  scala as scalaBase,
} from "@codemirror/legacy-modes/mode/clike";
import { groovy as groovyBase } from "@codemirror/legacy-modes/mode/groovy";
import { nested, stringFrame, type StringFrame } from "./nesting";

// Only where a word starts: a quote after a letter is part of something else.
const atWordStart = (stream: StringStream) => stream.pos === 0 || !/\w/.test(stream.string[stream.pos - 1]);

function kotlinOpener(stream: StringStream): StringFrame | null {
  if (stream.match('"""')) return stringFrame('"""', { holes: "dollar", escapes: false });
  if (stream.match('"')) return stringFrame('"', { holes: "dollar" });
  return null;
}

function groovyOpener(stream: StringStream): StringFrame | null {
  if (stream.match('"""')) return stringFrame('"""', { holes: "dollar", dotted: true });
  if (stream.match('"')) return stringFrame('"', { holes: "dollar", dotted: true });
  if (stream.match("'''")) return stringFrame("'''", {});
  if (stream.match("'")) return stringFrame("'", {});
  return null;
}

function dartOpener(stream: StringStream): StringFrame | null {
  if (!atWordStart(stream)) return null;
  const m = stream.match(/^(r?)("""|'''|"|')/) as RegExpMatchArray | null;
  if (!m) return null;
  const raw = m[1] === "r";
  return stringFrame(m[2], raw ? { escapes: false } : { holes: "dollar" });
}

// Scala interpolates only strings with an identifier before them (s"…", f"…", raw"…").
function scalaOpener(stream: StringStream): StringFrame | null {
  if (!atWordStart(stream)) return null;
  const m = stream.match(/^([A-Za-z_]\w*)?("""|")/) as RegExpMatchArray | null;
  if (!m) return null;
  const triple = m[2] === '"""';
  return stringFrame(m[2], {
    holes: m[1] ? "dollar" : null,
    dollarEscape: true,
    escapes: !triple && m[1] !== "raw",
  });
}

// C#: $"…" interpolated, @"…" verbatim (either order with $), raw strings of three or more quotes
// whose holes open with as many braces as the string has dollars.
function csharpOpener(stream: StringStream): StringFrame | null {
  if (!atWordStart(stream) && stream.peek() !== "$" && stream.peek() !== "@") return null;
  const m = stream.match(/^(\$*)(@?)(\$*)("{3,}|")/) as RegExpMatchArray | null;
  if (!m) return null;
  const dollars = m[1].length + m[3].length;
  const quotes = m[4];
  if (quotes.length >= 3)
    return stringFrame(quotes, { escapes: false, holes: dollars ? "brace" : null, braces: Math.max(1, dollars) });
  const verbatim = m[2] === "@";
  if (!dollars && !verbatim) return stringFrame('"', {});
  return stringFrame('"', {
    escapes: !verbatim,
    doubledQuotes: verbatim,
    multiline: verbatim,
    holes: dollars ? "brace" : null,
    doubledBraces: true,
  });
}

export const kotlin = nested(kotlinBase as StreamParser<unknown>, kotlinOpener);
export const groovy = nested(groovyBase as StreamParser<unknown>, groovyOpener);
export const dart = nested(dartBase as StreamParser<unknown>, dartOpener);
export const scala = nested(scalaBase as StreamParser<unknown>, scalaOpener);
export const csharp = nested(csharpBase as StreamParser<unknown>, csharpOpener);
