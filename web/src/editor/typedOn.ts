// Whether a text is an earlier one with only a word typed on at a caret: what the completion sources
// ask before they read or request again for a longer word. Text.eq skips the parts both texts share
// (an edit keeps every untouched chunk of the tree), so the check reads only around the caret, where
// reading the whole text of a large file at each key is what it saves.
import type { Text } from "@codemirror/state";

const WORD_CHARS = /^[\p{L}\p{N}_$]*$/u;

// `now` (its caret at `nowPos`) is `before` with word characters typed at `beforePos`.
export function typedOn(before: Text, beforePos: number, now: Text, nowPos: number): boolean {
  if (nowPos < beforePos || beforePos > before.length || nowPos > now.length) return false;
  if (now.length - nowPos !== before.length - beforePos) return false;
  if (now === before) return true;
  const typed = now.slice(beforePos, nowPos);
  if (typed.lines !== 1 || !WORD_CHARS.test(typed.toString())) return false;
  return before.replace(beforePos, beforePos, typed).eq(now);
}
