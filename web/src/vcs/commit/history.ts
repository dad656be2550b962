// The commit messages used before in this project, newest first, kept in the page's local storage
// under the first repository root.
import { browserStorage } from "../../state";
import { logFailure } from "../../floor/notifications";

/** @testOnly */
export const HISTORY_PREFIX = "tarnwick.vcs.commitMessages:";
/** @testOnly */
export const HISTORY_LIMIT = 20;

// The list with `message` put first; a message already there moves to the front.
/** @testOnly */
export function withMessage(history: readonly string[], message: string): string[] {
  const trimmed = message.trim();
  if (trimmed === "") return [...history];
  return [trimmed, ...history.filter((m) => m !== trimmed)].slice(0, HISTORY_LIMIT);
}

export function readHistory(root: string | null): string[] {
  if (!root) return [];
  try {
    const value: unknown = JSON.parse(browserStorage()?.getItem(HISTORY_PREFIX + root) ?? "[]");
    if (!Array.isArray(value)) return [];
    const messages = value.filter((m): m is string => typeof m === "string" && m.trim() !== "");
    return [...new Set(messages)].slice(0, HISTORY_LIMIT);
  } catch {
    return [];
  }
}

export function rememberMessage(root: string | null, message: string): string[] {
  const next = withMessage(readHistory(root), message);
  if (!root) return next;
  try {
    browserStorage()?.setItem(HISTORY_PREFIX + root, JSON.stringify(next));
  } catch (error) {
    // A full or missing storage keeps the history of this session only.
    logFailure("the commit message history could not be stored", error);
  }
  return next;
}

// A message as the history menu shows it: its first line, at most 80 characters.
export function menuLabel(message: string): string {
  return message.split("\n", 1)[0].trim().slice(0, 80);
}
