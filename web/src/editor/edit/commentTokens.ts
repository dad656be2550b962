// The comment tokens of a language: the back end's language list first (`editor_languages`, which
// also holds the plugins' languages), then the editor mode's, then the page's own table. Where the
// mode has another language embedded at the position (a script in HTML), that language's tokens.
import { language as languageFacet } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import { invoke } from "../../ipc";
import { logFailure } from "../../floor/notifications";

export interface BlockTokens {
  open: string;
  close: string;
}

interface Tokens {
  line: string | null;
  block: BlockTokens | null;
}

// At most this many languages and this long a token are taken from the list.
const MAX_LANGUAGES = 2000;
const MAX_TOKEN = 16;

let listed: Map<string, Tokens> | null = null;
let loading: Promise<void> | null = null;

const token = (v: unknown): string | null =>
  typeof v === "string" && v.trim() !== "" && v.length <= MAX_TOKEN ? v : null;

// The list's tokens by language id; malformed rows are left out.
export function tokensOfList(answer: unknown): Map<string, Tokens> {
  const out = new Map<string, Tokens>();
  if (!Array.isArray(answer)) return out;
  for (const row of answer.slice(0, MAX_LANGUAGES)) {
    if (!row || typeof row !== "object") continue;
    const r = row as { id?: unknown; lineComment?: unknown; blockComment?: unknown };
    if (typeof r.id !== "string") continue;
    const b = Array.isArray(r.blockComment) ? r.blockComment : [];
    const open = token(b[0]);
    const close = token(b[1]);
    out.set(r.id, { line: token(r.lineComment), block: open && close ? { open, close } : null });
  }
  return out;
}

// Reads the list once for the page (again after a failure); until it is there the mode's tokens serve.
export function loadCommentTokens(): Promise<void> {
  if (listed) return Promise.resolve();
  loading ??= invoke<unknown>("editor_languages")
    .then((answer) => {
      listed = tokensOfList(answer);
    })
    .catch((e: unknown) => {
      logFailure("the languages' comment tokens could not be read", e);
    })
    .finally(() => {
      loading = null;
    });
  return loading;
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
  const known = listed?.get(language)?.line;
  return pickToken(embeddedAt(state, pos), modeTokens(state, pos)?.line, known, table[language]);
}

export function blockTokensOf(
  state: EditorState,
  pos: number,
  language: string,
  table: Record<string, BlockTokens>,
): BlockTokens | null {
  const known = listed?.get(language)?.block;
  return pickToken(embeddedAt(state, pos), modeTokens(state, pos)?.block, known, table[language]);
}
