// Comment tokens from the back end's language definitions, ahead of the mode's own: the list is read
// once per page; when it cannot be read the modes' tokens stay, which is logged once.
import { language } from "@codemirror/language";
import { EditorState, Prec, type Extension } from "@codemirror/state";
import { editorLanguages } from "../floor/editorLanguages";
import { logFailure } from "../floor/notifications";
import { editorLanguages as editorLanguageList } from "../settings/editor/api";

interface CommentTokens {
  line?: string;
  block?: { open: string; close: string };
}

// A longer token is not a comment token a language would have.
const MAX_TOKEN = 16;
const tokenOf = (v: unknown): string | null =>
  typeof v === "string" && v.trim() !== "" && v.trim().length <= MAX_TOKEN ? v.trim() : null;

// By language id (at most 2,000); only entries with a token of their own.
/** @testOnly */
export function commentTokensOf(answer: unknown): Map<string, CommentTokens> {
  const out = new Map<string, CommentTokens>();
  if (!Array.isArray(answer)) return out;
  for (const l of answer.slice(0, 2000)) {
    if (!l || typeof l !== "object") continue;
    const { id, lineComment, blockComment } = l as Record<string, unknown>;
    if (typeof id !== "string" || !id) continue;
    const tokens: CommentTokens = {};
    const line = tokenOf(lineComment);
    if (line) tokens.line = line;
    const [open, close] = Array.isArray(blockComment) && blockComment.length === 2 ? blockComment.map(tokenOf) : [];
    if (open && close) tokens.block = { open, close };
    if (tokens.line || tokens.block) out.set(id, tokens);
  }
  return out;
}

let list: Promise<Map<string, CommentTokens> | null> | null = null;
// A plugin's languages change the back end's list too.
editorLanguages.subscribe(() => {
  list = null;
});

let known: Map<string, CommentTokens> | null = null;

// The list by language id, read once for the page (again once a plugin changes the languages).
export function commentTokenList(): Promise<Map<string, CommentTokens> | null> {
  list ??= editorLanguageList().then(
    (answer) => (known = commentTokensOf(answer)),
    (e: unknown) => {
      logFailure("the Languages of the editor could not be read; comments use the tokens of the mode", e);
      return null;
    },
  );
  return list;
}

// The list's tokens of a language once it has been read; until then none.
export function knownCommentTokens(languageId: string): CommentTokens | undefined {
  return known?.get(languageId);
}

export function commentTokensFor(languageId: string): Promise<CommentTokens | null> {
  return commentTokenList().then((m) => m?.get(languageId) ?? null);
}

// The tokens where the document's own language is the one in effect (not inside code of another
// language embedded in it).
export function commentTokensExtension(tokens: CommentTokens | null): Extension {
  if (!tokens) return [];
  return Prec.highest(
    EditorState.languageData.of((state, pos, side) => {
      const top = state.facet(language);
      return !top || top.isActiveAt(state, pos, side) ? [{ commentTokens: tokens }] : [];
    }),
  );
}
