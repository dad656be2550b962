// What the shell behind this page does with its window, asked once per page (`__shell_abilities`):
// whether its windows are browser tabs that the pages open and close themselves, and whether the
// window can be minimized and maximized from the page.
import { invoke } from "./invoke";

interface ShellAbilities {
  pagesOpenWindows: boolean;
  minimize: boolean;
  maximize: boolean;
}

// Until the shell answers, and from a shell that cannot say: a desktop window with its controls.
const DESKTOP: ShellAbilities = { pagesOpenWindows: false, minimize: true, maximize: true };

let abilities: ShellAbilities = DESKTOP;
let known = false;
let asked: Promise<ShellAbilities> | null = null;
const watchers = new Set<(abilities: ShellAbilities) => void>();

/** @testOnly */
export function abilitiesOf(answer: unknown): ShellAbilities {
  const a = (answer && typeof answer === "object" ? answer : {}) as Record<string, unknown>;
  return {
    pagesOpenWindows: a.pagesOpenWindows === true,
    minimize: a.minimize !== false,
    maximize: a.maximize !== false,
  };
}

export function shellAbilitiesNow(): ShellAbilities {
  return abilities;
}

// Whether the shell has answered (a failed ask counts: the page then keeps the desktop's).
export function shellAbilitiesKnown(): boolean {
  return known;
}

export function loadShellAbilities(): Promise<ShellAbilities> {
  asked ??= invoke("__shell_abilities").then(
    (answer) => {
      known = true;
      abilities = abilitiesOf(answer);
      for (const watcher of [...watchers]) watcher(abilities);
      return abilities;
    },
    () => {
      known = true;
      return abilities;
    },
  );
  return asked;
}
