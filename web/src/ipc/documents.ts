// The back end's open documents, which the editor, the project tree and the history's restore share:
// open, edit, save and close one, and read its outline.
import { invoke, invokeDone, invokeTextFirst, invokeTextLines, type LinesFold } from "./invoke";

export type { LinesFold } from "./invoke";

export interface OpenAnswer {
  id: number;
  path: string;
  text: string;
  version: number;
  language: string;
  encoding: string;
  lineEnding: "lf" | "crlf" | "cr";
  readOnly: boolean;
  dirty: boolean;
  conflict: boolean;
  deleted?: boolean;
  large: boolean;
  editorconfig?: Record<string, unknown>;
  uri?: string;
  uiMode?: string;
  // The version at which the text last became the file's new one while nothing was unsaved.
  diskVersion?: number;
}

export type SaveReason = "explicit" | "auto";

// Lines 0-based, columns in UTF-16 units.
export interface OutlineItem {
  name: string;
  kind: string;
  range: { start: { line: number; col: number }; end: { line: number; col: number } };
  selectionRange: { start: { line: number; col: number }; end: { line: number; col: number } };
  children: OutlineItem[];
}

// The text comes before the answer's JSON, as it stands: a large file's text is most of the answer,
// and read as JSON it would be scanned and copied once more.
export const docOpen = (threadId: string, root: string, path: string): Promise<OpenAnswer> =>
  invokeTextFirst<Omit<OpenAnswer, "text">>("doc_open", { threadId, root, path });
// The same with the text as its lines, as the editor takes it: the lines its view's text is made of,
// or what `fold` makes of them while the rest of the text is on its way.
export type OpenedLines<R = string[]> = Omit<OpenAnswer, "text"> & { lines: R };
export function docOpenLines(threadId: string, root: string, path: string): Promise<OpenedLines>;
export function docOpenLines<R>(
  threadId: string,
  root: string,
  path: string,
  fold: () => LinesFold<R>,
): Promise<OpenedLines<R>>;
export function docOpenLines<R>(threadId: string, root: string, path: string, fold?: () => LinesFold<R>) {
  return invokeTextLines<Omit<OpenAnswer, "text">, R>("doc_open", { threadId, root, path }, fold);
}
export const docClose = (doc: number) => invoke<void>("doc_close", { doc });
// `changes`: {from, to, insert} in UTF-16 offsets of the text before the list, ascending. `conflict`:
// they were typed before the file's new text, which the document then holds in conflict with them.
// Answers the new version. The back end takes a batch only at the version it was made on and counts
// each batch taken as one version, so the answer is the base's next and its body is left unread. Sent
// from a worker where the page can, each key's request then off the thread the keys are typed on.
export const docEdit = (
  doc: number,
  baseVersion: number,
  changes: { from: number; to: number; insert: string }[],
  conflict = false,
) =>
  invokeDone("doc_edit", conflict ? { doc, baseVersion, changes, conflict } : { doc, baseVersion, changes }, true).then(
    () => baseVersion + 1,
  );
export const docSave = (doc: number, reason: SaveReason) => invoke<void>("doc_save", { doc, reason });
// `version` as for the folds (editor/api).
export const docOutline = (doc: number, version?: number) => invoke<OutlineItem[]>("doc_outline", { doc, version });
