// Switching the UI language of this page: applying an id (loading its pack from the back end),
// choosing one (stored and announced to every window), and the list of packs the back end offers.
import { reportFailure } from "../floor/notifications";
import { EN_US, setLanguage, text, type Strings } from "../i18n";
import {
  announceLanguageChosen,
  languageGet,
  languageLoad,
  languageSet,
  languagesList,
  onLanguageChosenAnywhere,
  onLanguagesChanged,
} from "./api";

interface LanguagePackEntry {
  id: string;
  name: string;
  shipped?: boolean;
  // Present only when the pack cannot be read; such a pack cannot be chosen.
  problem?: string;
}

// Loads may overlap (two quick choices, a choice and a message from another window): only the answer
// to the latest one is applied.
let applySeq = 0;
// The id the latest apply is bringing in, so a window does not load the same pack twice.
let wantedId = EN_US;

function isStrings(value: unknown): value is Strings {
  return !!value && typeof value === "object" && !Array.isArray(value);
}

function onlyTexts(map: Record<string, unknown>): Strings {
  const out: Strings = Object.create(null);
  for (const [key, value] of Object.entries(map)) if (typeof value === "string") out[key] = value;
  return out;
}

// Shows the language `id`: English at once for an empty id or "en-US"; any other id once its pack is
// loaded, or with the English texts under that id when it cannot be.
/** @testOnly */
export async function applyLanguageId(id: string): Promise<void> {
  const seq = ++applySeq;
  if (id === "" || id === EN_US) {
    wantedId = EN_US;
    setLanguage(EN_US, null);
    return;
  }
  wantedId = id;
  let strings: Strings | null = null;
  try {
    const pack = await languageLoad(id);
    if (pack && isStrings(pack.strings)) strings = onlyTexts(pack.strings as Record<string, unknown>);
  } catch (e) {
    reportFailure(text("language.packNotLoaded", { id }), e);
  }
  if (seq !== applySeq) return;
  setLanguage(id, strings);
}

// The user's choice: applied here, stored on this machine, then announced to every window. Rejects
// with the failure of storing it (the page shows it); nothing is announced then.
export async function chooseLanguage(id: string): Promise<void> {
  const applied = applyLanguageId(id);
  await languageSet(id);
  announceLanguageChosen(id);
  await applied;
}

// A choice announced by some window (this one included).
/** @testOnly */
export function onLanguageChosen(payload: unknown): void {
  const raw = payload && typeof payload === "object" ? (payload as { id?: unknown }).id : undefined;
  const id = typeof raw === "string" && raw !== "" ? raw : EN_US;
  // Shown already, or on its way.
  if (id === wantedId) return;
  void applyLanguageId(id);
}

// The packs the back end lists, shared by every view of the page.
let packs: readonly LanguagePackEntry[] = [];
let packsSeq = 0;
const packSubscribers = new Set<() => void>();

function toEntries(value: unknown): LanguagePackEntry[] {
  if (!Array.isArray(value)) return [];
  const entries: LanguagePackEntry[] = [];
  for (const item of value) {
    if (!item || typeof item !== "object" || typeof item.id !== "string") continue;
    const entry: LanguagePackEntry = { id: item.id, name: typeof item.name === "string" ? item.name : "" };
    if (typeof item.shipped === "boolean") entry.shipped = item.shipped;
    if (typeof item.problem === "string") entry.problem = item.problem;
    entries.push(entry);
  }
  return entries;
}

function setPacks(next: readonly LanguagePackEntry[]): void {
  packs = next;
  for (const fn of [...packSubscribers]) fn();
}

export function languagePacks(): readonly LanguagePackEntry[] {
  return packs;
}

export function subscribePacks(fn: () => void): () => void {
  packSubscribers.add(fn);
  return () => {
    packSubscribers.delete(fn);
  };
}

// Reads the list again; a failure (reported) or an answer that is not a list shows an empty list.
export async function reloadLanguagePacks(): Promise<void> {
  const seq = ++packsSeq;
  let next: LanguagePackEntry[] = [];
  try {
    next = toEntries(await languagesList());
  } catch (e) {
    reportFailure(text("language.listUnreadable"), e);
    next = [];
  }
  if (seq === packsSeq) setPacks(next);
}

// Start-up of a root view: the pack list, the language chosen on this machine, and from then on the
// folder's changes and the choices made in other windows. Answers the teardown.
export function startLanguages(): () => void {
  const unlistenChanged = onLanguagesChanged(() => void reloadLanguagePacks());
  const unlistenChosen = onLanguageChosenAnywhere(onLanguageChosen);
  void reloadLanguagePacks();
  void (async () => {
    // A choice made while the stored one is being asked for wins over it.
    const before = applySeq;
    let id = EN_US;
    try {
      const chosen = await languageGet();
      if (chosen && typeof chosen.id === "string" && chosen.id !== "") id = chosen.id;
    } catch (e) {
      // The page keeps its current language.
      reportFailure(text("language.choiceUnreadable"), e);
      return;
    }
    if (applySeq === before) await applyLanguageId(id);
  })();
  return () => {
    unlistenChanged();
    unlistenChosen();
  };
}
