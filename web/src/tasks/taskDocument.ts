// The task document reader's pure parts: the outline of a Markdown file read in chunks (headings with
// their byte ranges), the section a task's summary names, and the bytes of base64 answers.

export const CHUNK = 1_048_576;
export const SECTION_LIMIT = 2 * 1_048_576;

export interface Heading {
  number: string | null;
  title: string;
  level: number;
  start: number;
  end: number;
}

export function bytesOf(base64: string): Uint8Array {
  const raw = atob(base64);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

const decoder = new TextDecoder();
const HEADING = /^(#{1,6})[ \t]+(.*?)[ \t#]*$/;
const FENCE = /^ {0,3}(```|~~~)/;
const NUMBER = /^(\d+(?:\.\d+)*)\.?(?:[ \t]+|$)(.*)$/;

// Fed the file's bytes in order; lines cut between chunks are carried over.
export class OutlineReader {
  private carry: Uint8Array = new Uint8Array(0);
  private offset = 0;
  private fenced = false;
  readonly headings: Heading[] = [];

  feed(chunk: Uint8Array): void {
    const data = new Uint8Array(this.carry.length + chunk.length);
    data.set(this.carry);
    data.set(chunk, this.carry.length);
    let lineStart = 0;
    for (let i = 0; i < data.length; i++) {
      if (data[i] !== 10) continue;
      this.line(data.subarray(lineStart, i), this.offset + lineStart);
      lineStart = i + 1;
    }
    this.offset += lineStart;
    this.carry = data.slice(lineStart);
  }

  // The outline of the whole file, once every chunk was fed.
  finish(total: number): Heading[] {
    if (this.carry.length > 0) this.line(this.carry, this.offset);
    this.carry = new Uint8Array(0);
    for (let i = 0; i < this.headings.length; i++) {
      const h = this.headings[i];
      const next = this.headings.slice(i + 1).find((n) => n.level <= h.level);
      h.end = next ? next.start : total;
    }
    return this.headings;
  }

  private line(bytes: Uint8Array, start: number): void {
    // Only short lines can be headings worth decoding.
    if (bytes.length === 0 || bytes.length > 4096) return;
    const text = decoder.decode(bytes).replace(/\r$/, "");
    if (FENCE.test(text)) {
      this.fenced = !this.fenced;
      return;
    }
    if (this.fenced) return;
    const m = HEADING.exec(text);
    if (!m) return;
    const numbered = NUMBER.exec(m[2]);
    this.headings.push({
      number: numbered ? numbered[1] : null,
      title: m[2],
      level: m[1].length,
      start,
      end: start,
    });
  }
}

const NAMED = /(?:§|par\.)\s*(\d+(?:\.\d+)*)/g;
const IDENTIFIER_BEFORE = /(?:[A-Z0-9]+-)+[0-9]+$/;

// The section the summary names: the first "§" or "par." number not right after an identifier, a
// foundational-document name or a file name.
export function namedSection(summary: string): string | null {
  for (const m of summary.matchAll(NAMED)) {
    const before = summary.slice(0, m.index).replace(/[\s`'"«“(]+$/u, "");
    if (IDENTIFIER_BEFORE.test(before) || before.endsWith("FUNDACIONAL") || /\.(md|ya?ml)$/.test(before)) continue;
    return m[1];
  }
  return null;
}

// The headings inside a section that are deeper than it.
export function subsections(headings: readonly Heading[], section: Heading): Heading[] {
  return headings.filter((h) => h.start > section.start && h.start < section.end && h.level > section.level);
}
