// AsciiDoc: titles, block delimiters and attributes, lists, comments, and the inline marks.
import type { StreamParser, StringStream } from "@codemirror/language";

interface AdocState {
  // The delimiter of the open comment or literal block.
  block: string | null;
  comment: boolean;
}

const DELIMITER = /^(-{4,}|\.{4,}|={4,}|\*{4,}|_{4,}|\+{4,}|\/{4,})\s*$/;

function inline(stream: StringStream): string | null {
  if (stream.match(/^\*[^*\s](?:[^*]*[^*\s])?\*/)) return "strong";
  if (stream.match(/^_[^_\s](?:[^_]*[^_\s])?_/)) return "emphasis";
  if (stream.match(/^`[^`]+`/)) return "monospace";
  if (stream.match(/^\{[\w-]+\}/)) return "variableName.special";
  if (stream.match(/^<<[^>]+>>/)) return "link";
  if (stream.match(/^(?:https?|ftp|mailto|link|xref|image|include):[^\s[]*(?:\[[^\]]*\])?/)) return "link";
  stream.next();
  while (!stream.eol() && !/[*_`{<hfmlxi]/.test(stream.peek()!)) stream.next();
  return null;
}

export const asciidoc: StreamParser<AdocState> = {
  name: "asciidoc",
  startState: () => ({ block: null, comment: false }),
  copyState: (s) => ({ ...s }),
  token(stream, state) {
    if (stream.sol()) {
      const d = stream.match(DELIMITER, false) as RegExpMatchArray | null;
      if (d) {
        const mark = d[1];
        stream.skipToEnd();
        if (state.block === mark) {
          const wasComment = state.comment;
          state.block = null;
          state.comment = false;
          return wasComment ? "comment" : "meta";
        }
        if (state.block === null && (mark[0] === "/" || mark[0] === "-" || mark[0] === "." || mark[0] === "+")) {
          state.block = mark;
          state.comment = mark[0] === "/";
          return state.comment ? "comment" : "meta";
        }
        return "meta";
      }
      if (state.block !== null) {
        stream.skipToEnd();
        return state.comment ? "comment" : "monospace";
      }
      if (stream.match(/^\/\/(?!\/).*/)) return "comment";
      if (stream.match(/^={1,6}\s+\S.*$/) || stream.match(/^#{1,6}\s+\S.*$/)) return "heading";
      if (stream.match(/^:!?[\w-]+!?:/)) return "attributeName";
      if (stream.match(/^\[[^\]]*\]\s*$/)) return "meta";
      if (stream.match(/^\.[^\s.].*$/)) return "strong";
      if (stream.match(/^\s*(?:[*-]+|\.+|\d+\.)\s+/)) return "keyword";
      if (stream.match(/^(?:NOTE|TIP|IMPORTANT|CAUTION|WARNING):\s/)) return "keyword";
    }
    if (state.block !== null) {
      stream.skipToEnd();
      return state.comment ? "comment" : "monospace";
    }
    return inline(stream);
  },
  languageData: { commentTokens: { line: "//" } },
};
