// The values the version-control pages show and edit: the global layer read over the defaults (the
// pages write the global layer), re-read whenever the settings change, the newest read winning.
import { newestRead } from "../../../floor/newestRead";
import { errorText } from "../../../ipc";
import { Store } from "../../../state";
import { onSettingsChanged, settingsGet, vcsSettingSet } from "../api";
import { globalVcsSection } from "../reader";
import { DEFAULT_VCS_SETTINGS, readVcsSettings, type VcsSettingKey, type VcsSettings } from "../store";

interface VcsPagesState {
  values: VcsSettings;
  loaded: boolean;
  // Why the settings could not be read, or why the last change could not be saved.
  readError: string | null;
  saveError: string | null;
}

export const vcsPages = new Store<VcsPagesState>({
  values: DEFAULT_VCS_SETTINGS,
  loaded: false,
  readError: null,
  saveError: null,
});

const pagesRead = newestRead();
// Writes sent and not yet answered. A read answered meanwhile may predate them: shown, it would take
// back what was just typed, and the next edit would store the older value. Such reads are dropped, and
// the settings are read again once the last write is answered.
let writing = 0;

/** @testOnly */
export function reloadVcsPages(): void {
  const stands = pagesRead();
  settingsGet(null).then(
    (answer) => {
      if (!stands() || writing > 0) return;
      const global = globalVcsSection(answer);
      if (!global) {
        vcsPages.update((s) => ({ ...s, loaded: true, readError: "the global settings layer cannot be used" }));
        return;
      }
      vcsPages.update((s) => ({ ...s, values: readVcsSettings(global.vcs), loaded: true, readError: null }));
    },
    (e: unknown) => {
      if (stands() && writing === 0) vcsPages.update((s) => ({ ...s, loaded: true, readError: errorText(e) }));
    },
  );
}

export function startVcsPages(): () => void {
  reloadVcsPages();
  return onSettingsChanged(reloadVcsPages);
}

// Shows the value at once and writes it to the global layer; a failed write is shown on the page and
// the stored value comes back with the next read.
export async function setVcsPageValue<K extends VcsSettingKey>(key: K, value: VcsSettings[K]): Promise<void> {
  writing += 1;
  vcsPages.update((s) => ({ ...s, values: { ...s.values, [key]: value }, saveError: null }));
  try {
    await vcsSettingSet(key, value);
  } catch (e) {
    vcsPages.update((s) => ({ ...s, saveError: `vcs.${key}: ${errorText(e)}` }));
  } finally {
    writing -= 1;
    if (writing === 0) reloadVcsPages();
  }
}
