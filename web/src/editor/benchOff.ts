// Parts of the editor switched off by name, for the typing benchmark's table of what each costs a
// key: `?editorOff=a,b` in the page's address, then `window.__tarnwickEditorOff(names)` to switch
// another set while the file stays open. Only a program started with --e2e-hooks answers e2e_echo,
// so in any other page every part stays on.
import type { Extension } from "@codemirror/state";
import { orAbsent } from "../floor/drops";
import { Store } from "../state";
import { e2eEcho } from "./api";

export const editorOff = new Store<ReadonlySet<string>>(new Set());
// The names the views have asked for, so the benchmark lists only parts that exist.
const named = new Set<string>();

export function part(name: string, ext: Extension): Extension {
  named.add(name);
  return editorOff.get().has(name) ? [] : ext;
}

declare global {
  interface Window {
    __tarnwickEditorOff?: (names: string[]) => string[];
  }
}

export function startEditorOff(): void {
  const asked = new URLSearchParams(globalThis.location?.search ?? "").get("editorOff");
  if (asked === null) return;
  // Any other program has no such command: its failure is the answer that nothing goes off.
  void e2eEcho()
    .then(() => true)
    .catch(orAbsent(false))
    .then((hooked) => {
      if (!hooked) return;
      const set = (names: string[]) => {
        editorOff.set(new Set(names));
        return [...named];
      };
      set(asked.split(",").filter((n) => n !== ""));
      window.__tarnwickEditorOff = set;
      document.documentElement.dataset.editorOff = asked;
    });
}
