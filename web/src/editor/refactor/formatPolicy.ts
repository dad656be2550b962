// What formatting leaves alone: files that match the "do not format" patterns, and the regions
// between the formatter's off and on tags.
import type { WireChange } from "../changes";

// A pattern ending in "/" holds everything below it; a leading "/" is ignored; a pattern with a "/"
// is matched against the path inside the root, else against the file name.
export function excludedFromFormatting(relative: string, patterns: readonly string[]): boolean {
  const name = relative.slice(relative.lastIndexOf("/") + 1);
  return patterns.some((raw) => {
    let p = raw.trim().replace(/^\/+/, "");
    if (!p) return false;
    if (p.endsWith("/")) p = `${p}**`;
    return globRegExp(p).test(p.includes("/") ? relative : name);
  });
}

function globRegExp(pattern: string): RegExp {
  let out = "";
  for (let i = 0; i < pattern.length; i++) {
    const c = pattern[i];
    if (c === "*" && pattern[i + 1] === "*") {
      if (pattern[i + 2] === "/") {
        out += "(?:.*/)?";
        i += 2;
      } else {
        out += ".*";
        i += 1;
      }
    } else if (c === "*") out += "[^/]*";
    else if (c === "?") out += "[^/]";
    else out += c.replace(/[.+^${}()|[\]\\]/g, "\\$&");
  }
  return new RegExp(`^${out}$`);
}

export interface FormatterTags {
  enabled: boolean;
  off: string;
  on: string;
  regexp: boolean;
}

// The protected regions as offsets: from the start of a line matching the off tag to the end of the
// next line matching the on tag, or to the end of the text.
export function protectedRegions(text: string, tags: FormatterTags): { from: number; to: number }[] {
  if (!tags.enabled || !tags.off) return [];
  const matcher = (tag: string) => {
    if (!tags.regexp) return (line: string) => line.includes(tag);
    try {
      const re = new RegExp(tag);
      return (line: string) => re.test(line);
    } catch {
      return () => false;
    }
  };
  const isOff = matcher(tags.off);
  const isOn = tags.on ? matcher(tags.on) : () => false;
  const regions: { from: number; to: number }[] = [];
  let start: number | null = null;
  let at = 0;
  for (const line of text.split("\n")) {
    const end = at + line.length;
    if (start === null && isOff(line)) start = at;
    else if (start !== null && isOn(line)) {
      regions.push({ from: start, to: end });
      start = null;
    }
    at = end + 1;
  }
  if (start !== null) regions.push({ from: start, to: text.length });
  return regions;
}

// The changes that touch no protected region.
export function outsideRegions(changes: WireChange[], regions: { from: number; to: number }[]): WireChange[] {
  return changes.filter((c) => !regions.some((r) => c.from <= r.to && c.to >= r.from));
}
