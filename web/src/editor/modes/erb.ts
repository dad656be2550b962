// ERB: HTML with Ruby between <% and %> (<%# … %> a comment).
import type { StreamParser, StringStream } from "@codemirror/language";
import { ruby } from "@codemirror/legacy-modes/mode/ruby";
import { html } from "@codemirror/legacy-modes/mode/xml";

interface ErbState {
  html: unknown;
  ruby: unknown;
  // Inside <% … %>, and whether as a comment.
  code: "ruby" | "comment" | null;
}

const htmlMode = html as StreamParser<unknown>;
const rubyMode = ruby as StreamParser<unknown>;

// The inner mode's token over the stream cut at `end`, where the other side begins.
function upTo(stream: StringStream, end: string, token: () => string | null): string | null {
  let at = stream.string.indexOf(end, stream.pos);
  // "-%>" closes too.
  if (end === "%>" && at > stream.pos && stream.string[at - 1] === "-") at--;
  if (at < 0 || at === stream.pos) return token();
  const whole = stream.string;
  stream.string = whole.slice(0, at);
  try {
    return token();
  } finally {
    stream.string = whole;
  }
}

export const erb: StreamParser<ErbState> = {
  name: "erb",
  startState: (indent) => ({ html: htmlMode.startState!(indent), ruby: rubyMode.startState!(indent), code: null }),
  copyState: (s) => ({ html: htmlMode.copyState!(s.html), ruby: rubyMode.copyState!(s.ruby), code: s.code }),
  token(stream, state) {
    if (state.code === null) {
      if (stream.match(/^<%(?:#)/)) {
        state.code = "comment";
        return "comment";
      }
      if (stream.match(/^<%[=-]?/)) {
        state.code = "ruby";
        return "meta";
      }
      return upTo(stream, "<%", () => htmlMode.token(stream, state.html));
    }
    if (stream.match(/^-?%>/)) {
      const was = state.code;
      state.code = null;
      return was === "comment" ? "comment" : "meta";
    }
    if (state.code === "comment") {
      const at = stream.string.indexOf("%>", stream.pos);
      if (at < 0) stream.skipToEnd();
      else stream.pos = Math.max(stream.pos + 1, at - (stream.string[at - 1] === "-" ? 1 : 0));
      return "comment";
    }
    if (stream.eatSpace()) return null;
    return upTo(stream, "%>", () => rubyMode.token(stream, state.ruby));
  },
  indent: (state, textAfter, cx) =>
    state.code === null ? (htmlMode.indent?.(state.html, textAfter, cx) ?? null) : null,
  languageData: { commentTokens: { block: { open: "<%#", close: "%>" } } },
};
