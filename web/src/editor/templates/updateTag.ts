// "Update Tag": the tag at the caret rewritten from an Emmet abbreviation of one element: a leading
// name renames it (its closing tag too), classes are added to its class, other attributes replaced or
// added.
import type { AbbreviationNode } from "emmet";
import { loadedEmmet } from "./emmetLoad";

interface TagAt {
  name: string;
  // The opening tag's range, and the name's range in the closing tag (absent when there is none).
  open: { from: number; to: number };
  // How the opening tag ends: ">", "/>" or " />".
  ending: string;
  attrs: [string, string | null][];
  close?: { from: number; to: number };
}

export type UpdateProblem = "noTag" | "cannot" | "notOne";

const TAG = /<(\/?)([A-Za-z][\w:.-]*)((?:\s+[^\s=/>]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s"'>]+))?)*)\s*(\/?)>/g;
const ATTR = /([^\s=/>]+)(?:\s*=\s*("([^"]*)"|'([^']*)'|([^\s"'>]+)))?/g;
const VOID = new Set([
  "area",
  "base",
  "br",
  "col",
  "embed",
  "hr",
  "img",
  "input",
  "link",
  "meta",
  "source",
  "track",
  "wbr",
]);
const MAX_TEXT = 2_000_000;

function attributesOf(src: string): [string, string | null][] {
  const out: [string, string | null][] = [];
  for (const m of src.matchAll(ATTR)) out.push([m[1], m[2] === undefined ? null : (m[3] ?? m[4] ?? m[5] ?? "")]);
  return out;
}

// The innermost element whose tags hold `pos` (between its opening and closing tags, or on them).
export function tagAt(text: string, pos: number): TagAt | null {
  if (text.length > MAX_TEXT) return null;
  const stack: { name: string; from: number; to: number; attrs: string }[] = [];
  let best: TagAt | null = null;
  for (const m of text.matchAll(TAG)) {
    const from = m.index!;
    const to = from + m[0].length;
    if (from > pos && !stack.some((s) => s.from <= pos)) break;
    const [, closing, name, attrs, selfClosing] = m;
    if (!closing) {
      if (selfClosing || VOID.has(name.toLowerCase())) {
        const ending = selfClosing ? /\s*\/>$/.exec(m[0])![0] : ">";
        if (from <= pos && pos <= to) best = { name, open: { from, to }, ending, attrs: attributesOf(attrs) };
      } else stack.push({ name, from, to, attrs });
      continue;
    }
    const i = stack.map((s) => s.name.toLowerCase()).lastIndexOf(name.toLowerCase());
    if (i < 0) continue;
    const open = stack[i];
    stack.length = i;
    if (open.from <= pos && pos <= to) {
      const nameFrom = from + 2;
      const candidate: TagAt = {
        name: open.name,
        open: { from: open.from, to: open.to },
        ending: ">",
        attrs: attributesOf(open.attrs),
        close: { from: nameFrom, to: nameFrom + name.length },
      };
      // The innermost wins: a later-closing element that also holds pos is an outer one.
      if (!best || best.open.from < candidate.open.from) best = candidate;
    }
  }
  // An opening tag never closed, with the caret on it.
  for (const s of stack)
    if (s.from <= pos && pos <= s.to && (!best || best.open.from < s.from))
      best = { name: s.name, open: { from: s.from, to: s.to }, ending: ">", attrs: attributesOf(s.attrs) };
  return best;
}

const quoted = (v: string) => (v.includes('"') ? `'${v}'` : `"${v}"`);

// The changes that rewrite `tag` from `abbreviation`, or why it cannot be done.
export function updateTagChanges(
  tag: TagAt,
  abbreviation: string,
): { changes: { from: number; to: number; insert: string }[] } | { problem: UpdateProblem } {
  let parsed: { children: AbbreviationNode[] };
  const emmet = loadedEmmet();
  if (!emmet) return { problem: "cannot" };
  try {
    parsed = emmet.markupAbbreviation(abbreviation.trim());
  } catch {
    return { problem: "cannot" };
  }
  const [node, ...others] = parsed.children;
  if (!node) return { problem: "cannot" };
  if (others.length || node.children.length || node.repeat) return { problem: "notOne" };
  const name = node.name ?? tag.name;
  const given: [string, string | null][] = (node.attributes ?? []).flatMap((a) =>
    a.name ? [[a.name, a.value ? a.value.filter((v): v is string => typeof v === "string").join("") : null]] : [],
  );
  const attrs = tag.attrs.map(([k, v]) => [k, v] as [string, string | null]);
  for (const [k, v] of given) {
    const at = attrs.findIndex(([key]) => key === k);
    if (k === "class" && at >= 0) {
      const had = (attrs[at][1] ?? "").split(/\s+/).filter(Boolean);
      const added = (v ?? "").split(/\s+/).filter((c) => c && !had.includes(c));
      attrs[at] = [k, [...had, ...added].join(" ")];
    } else if (at >= 0) attrs[at] = [k, v];
    else attrs.push([k, v]);
  }
  const open = `<${name}${attrs.map(([k, v]) => (v === null ? ` ${k}` : ` ${k}=${quoted(v)}`)).join("")}${tag.ending}`;
  return {
    changes: [
      { ...tag.open, insert: open },
      ...(tag.close && name !== tag.name ? [{ ...tag.close, insert: name }] : []),
    ],
  };
}
