// Stream modes with code nested in strings: a base mode (a C-like one, the shell's) wrapped so that
// the strings a language interpolates are read here, their literal parts as strings, each hole as
// code of the base mode again, braces and parentheses counted until the hole closes.
import type { StreamParser, StringStream } from "@codemirror/language";

export interface StringFrame {
  kind: "string";
  // The closing run of quotes.
  close: string;
  escapes: boolean;
  // Doubled quotes inside stand for one (C# verbatim strings).
  doubledQuotes: boolean;
  // How a hole opens: "dollar" ($name, ${…}), "brace" (n braces, C#), or none.
  holes: "dollar" | "brace" | "shell" | null;
  braces: number;
  // A Groovy reference continues through dots; Scala writes a dollar as $$.
  dotted: boolean;
  dollarEscape: boolean;
  // Doubled braces are literal braces (one-quote C# strings).
  doubledBraces: boolean;
  multiline: boolean;
}

interface CodeFrame {
  kind: "code";
  close: string;
  depth: number;
}

type Frame = StringFrame | CodeFrame;

interface NestState<S> {
  base: S;
  frames: Frame[];
}

// What opens a string at the stream's position: the frame, after the opening was consumed; null
// when no string of this language starts there.
type StringOpener = (stream: StringStream) => StringFrame | null;

export function stringFrame(close: string, rest: Partial<StringFrame>): StringFrame {
  return {
    kind: "string",
    close,
    escapes: true,
    doubledQuotes: false,
    holes: null,
    braces: 1,
    dotted: false,
    dollarEscape: false,
    doubledBraces: false,
    multiline: close.length >= 3,
    ...rest,
  };
}

const HOLE = "meta";
const REFERENCE = "variableName.special";

function copyFrames(frames: Frame[]): Frame[] {
  return frames.map((f) => ({ ...f }));
}

function copyBase<S>(parser: StreamParser<S>, state: S): S {
  if (parser.copyState) return parser.copyState(state);
  if (typeof state !== "object" || state === null) return state;
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(state)) out[k] = Array.isArray(v) ? v.slice() : v;
  return out as S;
}

// The shell's own openings of nested code: $((…)), $(…), ${…} and backquotes; a plain reference
// ($name, $1, $?) is a token of its own.
function shellHole(stream: StringStream, frames: Frame[]): string | null {
  if (stream.match("$((")) frames.push({ kind: "code", close: "))", depth: 0 });
  else if (stream.match("$(")) frames.push({ kind: "code", close: ")", depth: 0 });
  else if (stream.match("${")) frames.push({ kind: "code", close: "}", depth: 0 });
  else if (stream.match("`")) frames.push({ kind: "code", close: "`", depth: 0 });
  else if (stream.match(/^\$(?:[A-Za-z_]\w*|[0-9#?@*!$-])/)) return REFERENCE;
  else return null;
  return HOLE;
}

function tokenString(stream: StringStream, f: StringFrame, frames: Frame[]): string {
  if (f.doubledQuotes && stream.match(`${f.close}${f.close}`)) return "string";
  if (stream.match(f.close)) {
    frames.pop();
    return "string";
  }
  if (f.escapes && stream.peek() === "\\") {
    stream.next();
    stream.next();
    return "escape";
  }
  if (f.holes === "shell") {
    const hole = shellHole(stream, frames);
    if (hole) return hole;
  } else if (f.holes === "dollar") {
    if (f.dollarEscape && stream.match("$$")) return "escape";
    if (stream.match("${")) {
      frames.push({ kind: "code", close: "}", depth: 0 });
      return HOLE;
    }
    if (stream.match(f.dotted ? /^\$[A-Za-z_]\w*(?:\.[A-Za-z_]\w*)*/ : /^\$[A-Za-z_]\w*/)) return REFERENCE;
  } else if (f.holes === "brace") {
    if (f.doubledBraces && (stream.match("{{") || stream.match("}}"))) return "escape";
    const open = "{".repeat(f.braces);
    if (stream.match(open)) {
      // More braces than the opening takes are literal ones before it.
      while (stream.peek() === "{") stream.next();
      frames.push({ kind: "code", close: "}".repeat(f.braces), depth: 0 });
      return HOLE;
    }
  }
  const stop = new Set([f.close[0], ...(f.escapes ? ["\\"] : []), ...(f.holes ? ["$", "{", "}", "`"] : [])]);
  // Always at least one character, so that a lone stop character moves on.
  stream.next();
  while (!stream.eol() && !stop.has(stream.peek()!)) stream.next();
  if (stream.eol() && !f.multiline) frames.pop();
  return "string";
}

// `base` with its strings read by `opener` and the code in their holes counted here.
export function nested<S>(base: StreamParser<S>, opener: StringOpener, shell = false): StreamParser<NestState<S>> {
  const codeToken = (stream: StringStream, state: NestState<S>): string | null => {
    const top = state.frames[state.frames.length - 1];
    if (top?.kind === "code") {
      if (top.depth === 0 && stream.match(top.close)) {
        state.frames.pop();
        return HOLE;
      }
      const ch = stream.peek();
      const opens = top.close === ")" || top.close === "))" ? "(" : top.close.startsWith("}") ? "{" : null;
      const closes = opens === "(" ? ")" : opens === "{" ? "}" : null;
      if (opens && ch === opens) {
        top.depth++;
        stream.next();
        return "punctuation";
      }
      if (closes && ch === closes && top.depth > 0) {
        top.depth--;
        stream.next();
        return "punctuation";
      }
    }
    if (stream.eatSpace()) return null;
    const frame = opener(stream);
    if (frame) {
      state.frames.push(frame);
      return "string";
    }
    if (shell) {
      const hole = shellHole(stream, state.frames);
      if (hole) return hole;
    }
    return base.token(stream, state.base);
  };
  return {
    name: base.name,
    startState: (indent) => ({ base: base.startState ? base.startState(indent) : (true as S), frames: [] }),
    copyState: (s) => ({ base: copyBase(base, s.base), frames: copyFrames(s.frames) }),
    token(stream, state) {
      let top = state.frames[state.frames.length - 1];
      // A one-line string does not reach into the next line.
      while (stream.sol() && top?.kind === "string" && !top.multiline) {
        state.frames.pop();
        top = state.frames[state.frames.length - 1];
      }
      if (top?.kind === "string") return tokenString(stream, top, state.frames);
      return codeToken(stream, state);
    },
    blankLine(state, indent) {
      if (state.frames.length === 0) base.blankLine?.(state.base, indent);
    },
    indent(state, textAfter, cx) {
      if (state.frames.length > 0 || !base.indent) return null;
      return base.indent(state.base, textAfter, cx);
    },
    languageData: base.languageData,
    tokenTable: base.tokenTable,
  };
}
