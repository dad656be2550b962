// Comment tokens from the back end's language definitions, ahead of the mode's own: the list is read
// once per page; when it cannot be read the modes' tokens stay, which is logged once.
import { language } from "@codemirror/language";
import { EditorState, Prec, type Extension } from "@codemirror/state";
import { editorLanguages } from "../floor/editorLanguages";
import { logFailure } from "../floor/notifications";
import { editorLanguageList } from "./api";

export interface CommentTokens {
  line?: string;
  block?: { open: string; close: string };
}

// By language id; only entries with a token of their own.
export function commentTokensOf(answer: unknown): Map<string, CommentTokens> {
  const out = new Map<string, CommentTokens>();
  if (!Array.isArray(answer)) return out;
  for (const l of answer.slice(0, 2000)) {
    if (!l || typeof l !== "object") continue;
    const { id, lineComment, blockComment } = l as Record<string, unknown>;
    if (typeof id !== "string" || !id) continue;
    const tokens: CommentTokens = {};
    if (typeof lineComment === "string" && lineComment.trim()) tokens.line = lineComment.trim();
    if (
      Array.isArray(blockComment) &&
      blockComment.length === 2 &&
      blockComment.every((t) => typeof t === "string" && t.trim() !== "")
    )
      tokens.block = { open: (blockComment[0] as string).trim(), close: (blockComment[1] as string).trim() };
    if (tokens.line || tokens.block) out.set(id, tokens);
  }
  return out;
}

let list: Promise<Map<string, CommentTokens> | null> | null = null;
// A plugin's languages change the back end's list too.
editorLanguages.subscribe(() => {
  list = null;
});

export function commentTokensFor(languageId: string): Promise<CommentTokens | null> {
  list ??= editorLanguageList().then(commentTokensOf, (e: unknown) => {
    logFailure("the Languages of the editor could not be read; comments use the tokens of the mode", e);
    return null;
  });
  return list.then((m) => m?.get(languageId) ?? null);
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
