// File names as the back end sends them: a byte that is not UTF-8 comes as a code point of
// U+10FE80–U+10FEFF, which the page keeps as it is (it names the file when sent back) and shows as
// \xHH.
const FIRST = 0x10fe80;
const LAST = 0x10feff;

export function shownPath(text: string): string {
  let out = "";
  for (const ch of text) {
    const code = ch.codePointAt(0) ?? 0;
    out += code >= FIRST && code <= LAST ? `\\x${(code - FIRST + 0x80).toString(16)}` : ch;
  }
  return out;
}
