// The built-in en-US catalog: the merge of the namespace files in ./en, one flat map per file, so an
// area adds its texts by adding a file. A key given by two files is an error.
// The page's first script holds only the files the window's first screen shows (its frame with its
// menus, and the welcome screen, with the errors they may show): the rest, seven in eight of the texts
// (the governance dialogs, the keymaps and the settings among them, all drawn once the areas are in),
// comes with the areas (./whole), so the first screen does not wait on evaluating texts it does not
// show. The keys a language pack may give a text under (./partKeys) come with the whole too: no text
// of the first screen is known only by such a key.

export type Strings = Record<string, string>;

export interface MergedCatalog {
  strings: Strings;
  // "key (first file, second file)" for every key given twice; the first file's text is kept.
  duplicates: string[];
}

// `into`, empty, takes the merge itself: the page's first catalog is merged once rather than merged and
// then copied.
export function mergeNamespaceFiles(
  files: Record<string, { default: Strings }>,
  into: Strings = Object.create(null),
): MergedCatalog {
  const names = Object.keys(files).sort();
  // The page merges this at every start: when no key is given twice (the key counts say so), one
  // assign does it, the first file's texts laid last; a per-key walk is for naming the keys given twice.
  let given = 0;
  for (const name of names) given += Object.keys(files[name].default).length;
  const strings: Strings = Object.assign(into, ...names.map((name) => files[name].default).reverse());
  if (Object.keys(strings).length === given) return { strings, duplicates: [] };
  const from = new Map<string, string>();
  const duplicates: string[] = [];
  for (const file of names) {
    for (const key of Object.keys(files[file].default)) {
      const earlier = from.get(key);
      if (earlier !== undefined) duplicates.push(`${key} (${earlier}, ${file})`);
      else from.set(key, file);
    }
  }
  return { strings, duplicates };
}

export const EN_US = "en-US";
const strings: Strings = Object.create(null);
export const catalog: Readonly<Strings> = strings;
export const catalogDuplicates: string[] = [];

function take(merged: MergedCatalog, withAliases?: (map: Strings) => Strings): void {
  if (merged.strings !== strings) Object.assign(strings, merged.strings);
  withAliases?.(strings);
  catalogDuplicates.splice(0, catalogDuplicates.length, ...merged.duplicates);
  if (merged.duplicates.length > 0)
    console.error(`[i18n] keys given by two catalog files: ${merged.duplicates.join("; ")}`);
}

take(
  mergeNamespaceFiles(
    import.meta.glob<{ default: Strings }>(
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
    strings,
  ),
);

// The pairs of keys a language pack may give a text under, once the whole catalog has brought them.
let aliases: ((map: Strings) => Strings) | null = null;
export const packAliases = () => aliases;

const parts: Record<string, { default: Strings }>[] = [];

// The files of a part that comes with the views that show it (./settingsTexts), merged into the
// catalog whenever it comes, each text under its other key too once the whole catalog has brought the
// pairs (and with the whole, if that comes after). No key of a part is in another file (parts.test.ts).
export function takeCatalogPart(files: Record<string, { default: Strings }>): void {
  parts.push(files);
  const merged = mergeNamespaceFiles(files);
  Object.assign(strings, merged.strings);
  aliases?.(strings);
  if (merged.duplicates.length > 0) {
    catalogDuplicates.push(...merged.duplicates);
    console.error(`[i18n] keys given by two catalog files: ${merged.duplicates.join("; ")}`);
  }
}

// Every file merged (the first screen's again, so a key two files give is found across them all), each
// text under its other key too: what ./whole does when it is loaded.
export function takeWholeCatalog(
  files: Record<string, { default: Strings }>,
  withAliases: (map: Strings) => Strings,
): void {
  aliases = withAliases;
  take(mergeNamespaceFiles(Object.assign({}, files, ...parts)), withAliases);
}
