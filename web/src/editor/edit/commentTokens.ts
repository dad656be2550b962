// The comment tokens of a language: the back end's language list first (`editor_languages`, which
// also holds the plugins' languages), then the editor mode's, then the page's own table. Where the
// mode has another language embedded at the position (a script in HTML), that language's tokens.
import { language as languageFacet } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import { commentTokenList, knownCommentTokens } from "../commentTokens";

export interface BlockTokens {
  open: string;
  close: string;
}

// Reads the back end's list once for the page; until it is there the mode's tokens serve.
export function loadCommentTokens(): Promise<void> {
  return commentTokenList().then(() => undefined);
}

// Whether `pos` lies in a language embedded in the document's own.
function embeddedAt(state: EditorState, pos: number): boolean {
  const top = state.facet(languageFacet);
  return top !== null && !top.isActiveAt(state, pos);
}

function modeTokens(state: EditorState, pos: number): { line?: string; block?: BlockTokens } | undefined {
  return state.languageDataAt<{ line?: string; block?: BlockTokens }>("commentTokens", pos)[0];
}

// The embedded language's token first, then the list's, the mode's and the table's.
/** @testOnly */
export function pickToken<T>(
  embedded: boolean,
  mode: T | undefined,
  known: T | null | undefined,
  table: T | undefined,
): T | null {
  if (embedded && mode) return mode;
  return known ?? mode ?? table ?? null;
}

export function lineTokenOf(
  state: EditorState,
  pos: number,
  language: string,
  table: Record<string, string>,
): string | null {
  const known = knownCommentTokens(language)?.line;
  return pickToken(embeddedAt(state, pos), modeTokens(state, pos)?.line, known, table[language]);
}

export function blockTokensOf(
  state: EditorState,
  pos: number,
  language: string,
  table: Record<string, BlockTokens>,
): BlockTokens | null {
  const known = knownCommentTokens(language)?.block;
  return pickToken(embeddedAt(state, pos), modeTokens(state, pos)?.block, known, table[language]);
}
