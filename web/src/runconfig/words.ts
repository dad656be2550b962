// Command lines as the forms show them: a text split into words the way a POSIX shell groups them
// (quotes, backslashes), and words joined back so that splitting gives them again.

// The page runs on Windows when the user agent says so; the forms that differ take it as an argument.
export function onWindows(agent: string = typeof navigator === "undefined" ? "" : navigator.userAgent): boolean {
  return /windows/i.test(agent);
}

const SPACE = /\s/;

// In the Windows-aware mode a backslash outside quotes escapes only a quote, as paths are full of them.
export function splitWords(text: string, windows = false): string[] {
  const words: string[] = [];
  let word = "";
  let inWord = false;
  let quote: "'" | '"' | null = null;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quote === "'") {
      if (c === "'") quote = null;
      else word += c;
      continue;
    }
    if (quote === '"') {
      if (c === '"') quote = null;
      else if (c === "\\" && i + 1 < text.length && '"\\$`'.includes(text[i + 1])) word += text[++i];
      else word += c;
      continue;
    }
    if (SPACE.test(c)) {
      if (inWord) words.push(word);
      word = "";
      inWord = false;
      continue;
    }
    inWord = true;
    if (c === "'" || c === '"') quote = c;
    else if (c === "\\" && i + 1 < text.length && (!windows || text[i + 1] === '"' || text[i + 1] === "'"))
      word += text[++i];
    else word += c;
  }
  if (inWord) words.push(word);
  return words;
}

const NEEDS_QUOTES = /[\s'"\\$`]/;

export function quoteWord(word: string): string {
  if (word !== "" && !NEEDS_QUOTES.test(word)) return word;
  return `'${word.replace(/'/g, "'\\''")}'`;
}

export function joinWords(words: readonly string[]): string {
  return words.map(quoteWord).join(" ");
}

// The name a program is matched by: the last path part, without a Windows program extension.
export function programBaseName(path: string): string {
  const last = path.split(/[\\/]/).pop() ?? "";
  const m = /^(.*)\.(exe|cmd|bat|com)$/i.exec(last);
  return m ? m[1].toLowerCase() : last;
}
