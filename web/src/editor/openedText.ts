// A file's text made into the editor's document while it is read: each run of lines the answer is
// cut into becomes a piece of the document as it arrives. Gathered into one array and built at the
// end, a large file's million lines cost the page's thread a tree built in one go and its garbage
// collected after the last byte; piece by piece, that work falls between the body's pieces.
import { Text } from "@codemirror/state";
import type { LinesFold } from "../ipc/documents";
import { linesHoldStart } from "./diff/conflicts";
import { DETECT_LINES } from "./prefs";

export interface OpenedText {
  doc: Text;
  // The first lines, as many as the indentation is told from.
  head: string[];
  // Whether a line starts with a conflict region's first marker (conflicts.ts).
  holdsStart: boolean;
}

export function openedTextFold(): LinesFold<OpenedText> {
  let doc = Text.empty;
  let pieces = 0;
  const head: string[] = [];
  let holdsStart = false;
  return {
    add(lines) {
      if (head.length < DETECT_LINES) head.push(...lines.slice(0, DETECT_LINES - head.length));
      holdsStart ||= linesHoldStart(lines);
      // Each run ends at a line feed: the empty line after it is the one the next run's first line
      // fills as it is appended.
      lines.push("");
      const piece = Text.of(lines);
      doc = pieces++ === 0 ? piece : doc.append(piece);
    },
    // The line feed that ends the last run is the one before the answer's JSON, not the text's.
    done: () => ({ doc: pieces === 0 ? doc : doc.slice(0, doc.length - 1), head, holdsStart }),
  };
}
