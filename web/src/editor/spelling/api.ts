// The spell check's commands: the misspellings of an open document, and the corrections of a word.
import { invoke } from "../../ipc";

type TypoContext = "code" | "literal" | "comment" | "prose";

export interface Typo {
  start: number;
  end: number;
  word: string;
  context: TypoContext;
}

export interface SpellScope {
  code?: boolean;
  literals?: boolean;
  comments?: boolean;
}

export const spellCheck = (doc: number, scope: SpellScope, request: number) =>
  invoke<Typo[]>("spell_check", { doc, scope, request });
export const spellSuggest = (word: string, threadId: string | null) =>
  invoke<string[]>("spell_suggest", threadId ? { word, threadId } : { word });
