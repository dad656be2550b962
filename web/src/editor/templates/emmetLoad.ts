// Emmet (a tenth of a megabyte of script) is fetched once an editor opens a file of a language it
// expands in, so it is there at that file's first Tab; a window that opens none does not keep it.
import type * as Emmet from "emmet";
import { ViewPlugin } from "@codemirror/view";
import { dropped } from "../../floor/drops";
import { onEditorEvent } from "../service";

export const MARKUP = new Set(["html", "xml", "vue", "svelte", "javascriptreact", "typescriptreact", "php"]);
export const STYLES = new Set(["css", "scss", "sass", "less"]);

let emmet: typeof Emmet | null = null;
let emmetLoad: Promise<typeof Emmet> | null = null;

export function loadEmmet(): Promise<typeof Emmet> {
  emmetLoad ??= import("emmet").then((m) => (emmet = m));
  return emmetLoad;
}

// Emmet when its script is in; otherwise its fetch begins and the caller does without it this once
// (a Tab pressed before the script, asked for at the file's opening or first edit, came).
export function loadedEmmet(): typeof Emmet | null {
  if (!emmet) loadEmmet().catch(dropped("the fetch of Emmet's script"));
  return emmet;
}

export function followEmmetLanguages(): () => void {
  return onEditorEvent((e) => {
    if (e.kind === "docOpened" && (MARKUP.has(e.language) || STYLES.has(e.language)))
      loadEmmet().catch(dropped("the fetch of Emmet's script"));
  });
}

// An editor whose file was given one of Emmet's languages after it opened (a file type mapped, the
// back end's language changed) asks for the script at its first edit, before the abbreviation's Tab.
export function emmetForLanguage(language: () => string, load: () => Promise<unknown> = loadEmmet) {
  return ViewPlugin.define(() => {
    let asked = false;
    const ask = () => {
      if (asked) return;
      const lang = language();
      if (!MARKUP.has(lang) && !STYLES.has(lang)) return;
      asked = true;
      load().catch(dropped("the fetch of Emmet's script"));
    };
    ask();
    return {
      update(u) {
        if (u.docChanged) ask();
      },
    };
  });
}
