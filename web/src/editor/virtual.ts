// Documents the thread's roots do not hold (a library file a server pointed to, a class file, a
// server's own `jdt:` contents): their tabs and targets carry the URI where a file carries its path.
import { text } from "../i18n";

const URI = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//;
const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;

export const isVirtualPath = (path: string): boolean => URI.test(path);

function decoded(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

// The URI's path segments joined with " › " (nested schemes such as "jar:file:" and an archive's
// "!" count as separators; a `jdt` URI's leading "contents" is left out).
export function virtualName(uri: string): string {
  const jdt = /^jdt:/i.test(uri);
  let rest = uri.replace(/[?#].*$/s, "");
  while (SCHEME.test(rest)) rest = rest.replace(SCHEME, "");
  const segments = rest
    .split(/[/!]/)
    .filter((s) => s !== "")
    .map(decoded);
  if (jdt && segments[0] === "contents") segments.shift();
  return segments.length > 0 ? segments.join(text("editor.navigation.virtualSeparator")) : uri;
}

// A class file's URI, whose source or decompiled contents the Java server resolves.
export function classFilePath(uri: string): string | null {
  if (!/^file:\/\//i.test(uri) || !/\.class$/i.test(uri.replace(/[?#].*$/s, ""))) return null;
  try {
    return decodeURIComponent(new URL(uri).pathname);
  } catch {
    return null;
  }
}
