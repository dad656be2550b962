// The built-in en-US catalog: the merge of the namespace files in ./en, one flat map per file, so an
// area adds its texts by adding a file. A key given by two files is an error.

export type Strings = Record<string, string>;

export interface MergedCatalog {
  strings: Strings;
  // "key (first file, second file)" for every key given twice; the first file's text is kept.
  duplicates: string[];
}

export function mergeNamespaceFiles(files: Record<string, { default: Strings }>): MergedCatalog {
  const names = Object.keys(files).sort();
  // The page merges this at every start: when no key is given twice (the key counts say so), one
  // assign does it, the first file's texts laid last; a per-key walk is for naming the keys given twice.
  let given = 0;
  for (const name of names) given += Object.keys(files[name].default).length;
  const strings: Strings = Object.assign(Object.create(null), ...names.map((name) => files[name].default).reverse());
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

const merged = mergeNamespaceFiles(import.meta.glob<{ default: Strings }>("./en/*.ts", { eager: true }));

if (merged.duplicates.length > 0) {
  console.error(`[i18n] keys given by two catalog files: ${merged.duplicates.join("; ")}`);
}

export const EN_US = "en-US";
export const catalog: Readonly<Strings> = merged.strings;
export const catalogDuplicates: readonly string[] = merged.duplicates;
