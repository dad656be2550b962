// clangd formats without a .clang-format in its fallback style, two spaces a level, and takes no
// indentation from the request. Its edits are put back into the document's own indentation: a line
// that starts a statement gets the document's unit for each of clangd's levels; a line that goes on
// with the one before (after a comma, an open bracket, an operator, a string) keeps, as spaces, what
// clangd put beyond its statement's first line, so an alignment under a bracket still lines up.
import { ChangeSet, type ChangeSpec, type Text } from "@codemirror/state";

// The fallback style's step.
const CLANGD_INDENT = 2;

interface Indentation {
  tabSize: number;
  insertSpaces: boolean;
}

const unitOf = (indent: Indentation) => (indent.insertSpaces ? " ".repeat(Math.max(1, indent.tabSize)) : "\t");

// clangd's `spaces` of a statement's first line in the document's indentation.
/** @testOnly */
export function reindented(spaces: number, indent: Indentation): string {
  const levels = Math.floor(spaces / CLANGD_INDENT);
  return unitOf(indent).repeat(levels) + " ".repeat(spaces - levels * CLANGD_INDENT);
}

// Whether the line after `line` goes on with its statement.
/** @testOnly */
export function goesOn(line: string): boolean {
  const code = line.trimEnd();
  if (code.endsWith("*/")) return false;
  return /[,([+\-*/%&|^=<>?!"]$/.test(code);
}

// `edits`: clangd's changes to `before`. Answers them with every line whose leading spaces they
// wrote indented as the document indents.
export function reindentEdits(before: Text, edits: ChangeSet, indent: Indentation): ChangeSet {
  if (indent.insertSpaces && indent.tabSize === CLANGD_INDENT) return edits;
  const after = edits.apply(before);
  const written: [number, number][] = [];
  edits.iterChangedRanges((_fa, _ta, fromB, toB) => written.push([fromB, toB]), true);
  if (written.length === 0) return edits;
  const fixes: ChangeSpec[] = [];
  let w = 0;
  // The statement's first line: clangd's spaces and what they became (null: not spaces).
  let start: { spaces: number; indent: string } | null = null;
  let continues = false;
  for (let n = 1; n <= after.lines; n++) {
    const line = after.line(n);
    if (line.text.trim() === "") continue;
    const lead = /^ */.exec(line.text)![0].length;
    while (w < written.length && written[w][1] < line.from) w++;
    const touched = w < written.length && written[w][0] <= line.from + lead;
    // Only clangd's spaces: a line that starts with a tab is as the document had it.
    const spaced = line.text[lead] !== "\t";
    let insert: string | null = null;
    if (spaced && touched && lead > 0)
      insert =
        continues && start && lead >= start.spaces
          ? start.indent + " ".repeat(lead - start.spaces)
          : reindented(lead, indent);
    if (!continues || !start) start = spaced ? { spaces: lead, indent: insert ?? line.text.slice(0, lead) } : null;
    if (insert !== null && insert !== line.text.slice(0, lead))
      fixes.push({ from: line.from, to: line.from + lead, insert });
    continues = goesOn(line.text);
  }
  return fixes.length === 0 ? edits : edits.compose(ChangeSet.of(fixes, after.length));
}
