// Windows batch files: comments, labels, commands, variables and strings.
import type { StreamParser } from "@codemirror/language";

const KEYWORDS = new Set(
  "if else goto call exit for in do not exist defined errorlevel equ neq lss leq gtr geq set setlocal endlocal shift echo pause cls start cd chdir pushd popd title rem choice timeout del copy move mkdir md rmdir rd type ver".split(
    " ",
  ),
);

export const batch: StreamParser<{ lineStart: boolean }> = {
  name: "batch",
  startState: () => ({ lineStart: true }),
  token(stream, state) {
    if (stream.sol()) state.lineStart = true;
    if (stream.eatSpace()) return null;
    const first = state.lineStart;
    state.lineStart = false;
    if (first && stream.match(/^@?rem\b/i)) {
      stream.skipToEnd();
      return "comment";
    }
    if (first && stream.match("::")) {
      stream.skipToEnd();
      return "comment";
    }
    if (first && stream.match(/^:[\w.-]+/)) return "labelName";
    if (
      stream.match(/^%%~?[\w]/) ||
      stream.match(/^%~?[0-9*]/) ||
      stream.match(/^%[^%\s]+%/) ||
      stream.match(/^![^!\s]+!/)
    )
      return "variableName.special";
    if (stream.match(/^"[^"]*"?/)) return "string";
    if (stream.match(/^(?:==|\|\||&&|[|&<>()@])/)) return "operator";
    if (stream.match(/^\d+\b/)) return "number";
    const word = stream.match(/^[^\s|&<>()"%!=]+/) as RegExpMatchArray | null;
    if (word) return KEYWORDS.has(word[0].toLowerCase()) ? "keyword" : null;
    stream.next();
    return null;
  },
  languageData: { commentTokens: { line: "REM" } },
};
