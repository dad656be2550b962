// The editor's languages as the pages list them, read once per window; a failed read is tried again
// the next time a page asks.
import { useEffect } from "react";
import { errorText } from "../../ipc";
import { Store, useStore } from "../../state";
import { editorLanguages } from "./api";
import { listedLanguages, readLanguages, type LanguageInfo } from "./rules";

interface LanguagesState {
  all: LanguageInfo[];
  listed: LanguageInfo[];
  loaded: boolean;
  error: string | null;
}

export const editorLanguageList = new Store<LanguagesState>({ all: [], listed: [], loaded: false, error: null });

let reading: Promise<void> | null = null;

export function loadEditorLanguages(): Promise<void> {
  if (editorLanguageList.get().loaded) return Promise.resolve();
  reading ??= editorLanguages().then(
    (answer) => {
      const all = readLanguages(answer);
      editorLanguageList.set({ all, listed: listedLanguages(all), loaded: true, error: null });
    },
    (e: unknown) => {
      reading = null;
      editorLanguageList.update((s) => ({ ...s, error: errorText(e) }));
    },
  );
  return reading;
}

export function useEditorLanguages(): LanguagesState {
  const state = useStore(editorLanguageList);
  useEffect(() => void loadEditorLanguages(), []);
  return state;
}
