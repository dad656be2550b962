// The spelling dictionaries of the settings: a word saved to the project's list (the project layer)
// or the application's (the global layer), lower-cased, sorted and once.
import { errorText } from "../../ipc";
import { editorSettingsGet } from "../../settings/api";
import { editorSettingsSet } from "../api";

export type DictionaryLayer = "project" | "global";
const WORDS_KEY: Record<DictionaryLayer, string> = {
  project: "spelling.projectWords",
  global: "spelling.ideWords",
};

const record = (v: unknown): Record<string, unknown> =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};

// The list with the word added: lower-cased, sorted, without duplicates (compared lower-cased).
export function withWord(list: readonly unknown[], word: string): string[] {
  const words = new Set(list.filter((w): w is string => typeof w === "string").map((w) => w.toLowerCase()));
  words.add(word.toLowerCase());
  return [...words].sort();
}

// Reads the layer's own list first: a layer that cannot be read fails with its error.
export async function saveWord(threadId: string, word: string, layer: DictionaryLayer): Promise<void> {
  const answer = record(await editorSettingsGet(threadId));
  const view = record(answer[layer]);
  if (view.readable === false) throw new Error(typeof view.error === "string" ? view.error : errorText(view));
  const [group, key] = WORDS_KEY[layer].split(".");
  const list = record(record(view.values)[group])[key];
  await editorSettingsSet(threadId, WORDS_KEY[layer], withWord(Array.isArray(list) ? list : [], word), layer);
}
