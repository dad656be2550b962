// The built-in en-US catalog: the merge of the namespace files in ./en, one flat map per file (made by
// the file's function), so an area adds its texts by adding a file. A key given by two files is an error.
// The page's first script holds only the files the window's first screen shows (its frame with its
// menus, and the welcome screen, with the errors they may show): the rest, seven in eight of the texts
// (the governance dialogs, the keymaps and the settings among them, all drawn once the areas are in),
// comes with the areas (./whole), so the first screen does not wait on evaluating texts it does not
// show. The keys a language pack may give a text under (./partKeys) come with the whole too: no text
// of the first screen is known only by such a key.

export type Strings = Record<string, string>;

// A namespace file gives its texts as a function, called once when they are merged: the map it makes
// is dropped with the merge, so the page holds each text in one map, the catalog, and not also in the
// file's own map, which its module would keep for as long as the page lives.
type NamespaceFiles = Record<string, { default: () => Strings }>;

interface MergedCatalog {
  strings: Strings;
  // "key (first file, second file)" for every key given twice; the first file's text is kept.
  duplicates: string[];
}

// `into`, empty, takes the merge itself: the page's first catalog is merged once rather than merged and
// then copied.
/** @testOnly */
export function mergeNamespaceFiles(files: NamespaceFiles, into: Strings = Object.create(null)): MergedCatalog {
  const names = Object.keys(files).sort();
  const maps = names.map((name) => files[name].default());
  // The page merges this at every start: when no key is given twice (the key counts say so), one
  // assign does it, the first file's texts laid last; a per-key walk is for naming the keys given twice.
  let given = 0;
  for (const map of maps) given += Object.keys(map).length;
  const strings: Strings = Object.assign(into, ...[...maps].reverse());
  if (Object.keys(strings).length === given) return { strings, duplicates: [] };
  const from = new Map<string, string>();
  const duplicates: string[] = [];
  names.forEach((file, i) => {
    for (const key of Object.keys(maps[i])) {
      const earlier = from.get(key);
      if (earlier !== undefined) duplicates.push(`${key} (${earlier}, ${file})`);
      else from.set(key, file);
    }
  });
  return { strings, duplicates };
}

export const EN_US = "en-US";

interface Catalog {
  strings: Readonly<Strings>;
  // The keys given twice among the files taken so far (see mergeNamespaceFiles).
  duplicates: string[];
  // Merges more files in (a file merged before, by its name, is not merged again: the whole's files
  // are the first screen's too); `withAliases` from then on gives each text its other key too.
  take(files: NamespaceFiles, withAliases?: (map: Strings) => Strings): void;
  aliases(): ((map: Strings) => Strings) | null;
}

// A catalog merged from files taken in turns. When the map grows by fewer keys than new files give, a
// key was there already: every file taken so far is merged again (their functions called again, only
// then) to name the keys given twice and keep the first file's text, as one merge of them all would.
/** @testOnly */
export function catalogOf(first: NamespaceFiles): Catalog {
  const strings: Strings = Object.create(null);
  const duplicates: string[] = [];
  const taken: NamespaceFiles[] = [];
  let aliases: ((map: Strings) => Strings) | null = null;
  const report = (found: string[]) => {
    duplicates.splice(0, duplicates.length, ...found);
    if (found.length > 0) console.error(`[i18n] keys given by two catalog files: ${found.join("; ")}`);
  };
  const take = (all: NamespaceFiles, withAliases?: (map: Strings) => Strings) => {
    if (withAliases) aliases = withAliases;
    const files: NamespaceFiles = {};
    for (const [name, file] of Object.entries(all)) if (!taken.some((t) => name in t)) files[name] = file;
    const before = Object.keys(strings).length;
    taken.push(files);
    // The first files merge into the map itself rather than merged and then copied.
    const merged = mergeNamespaceFiles(files, before === 0 ? strings : Object.create(null));
    const given = Object.keys(merged.strings).length;
    if (merged.strings !== strings) Object.assign(strings, merged.strings);
    if (merged.duplicates.length > 0 || Object.keys(strings).length !== before + given) {
      const again = mergeNamespaceFiles(Object.assign({}, ...taken));
      Object.assign(strings, again.strings);
      report(again.duplicates);
    }
    aliases?.(strings);
  };
  take(first);
  return { strings, duplicates, take, aliases: () => aliases };
}

const enUs = catalogOf(
  import.meta.glob<{ default: () => Strings }>(
    [
      "./en/boot.ts",
      "./en/components.ts",
      "./en/developments.ts",
      "./en/error.ts",
      "./en/frame.ts",
      "./en/language.ts",
      "./en/mcp.ts",
      "./en/plugins.ts",
      "./en/projects.ts",
      "./en/run.ts",
      "./en/threads.ts",
      "./en/toolWindows.ts",
      "./en/uistate.ts",
      "./en/welcome.ts",
    ],
    { eager: true },
  ),
);
export const catalog: Readonly<Strings> = enUs.strings;
/** @testOnly */
export const catalogDuplicates: string[] = enUs.duplicates;

// The pairs of keys a language pack may give a text under, once the whole catalog has brought them.
export const packAliases = () => enUs.aliases();

// The files of a part that comes with the views that show it (./settingsTexts), merged into the
// catalog whenever it comes, before or after the whole. No key of a part is in another file
// (parts.test.ts).
export function takeCatalogPart(files: NamespaceFiles): void {
  enUs.take(files);
}

// The rest of the catalog, each text under its other key too: what ./whole does when it is loaded.
export function takeWholeCatalog(files: NamespaceFiles, withAliases: (map: Strings) => Strings): void {
  enUs.take(files, withAliases);
}
