// A document's syntax mode: from its UI mode name (a language a plugin registered under it, the
// built-in table, then CodeMirror's name matching), else its file name, the same way. Loads are
// cached; a failed one is logged and tried again next time.
import { LanguageDescription, LanguageSupport, LRLanguage } from "@codemirror/language";
import { Facet, type Extension } from "@codemirror/state";
import { languages } from "@codemirror/language-data";
import { styleTags, tags as t } from "@lezer/highlight";
import { editorLanguages, type EditorLanguageEntry } from "../floor/editorLanguages";
import { logFailure } from "../floor/notifications";
import { modeSourceAfterServer } from "./lsp/serverListed";
import { OWN_LANGUAGES } from "./modes/own";

// What resolution answers: a mode to load, or (a registered language without one) null from `load`.
interface ModeDescription {
  readonly name: string;
  // A registered language's id in the back end, whose grammar colours a text without a mode.
  readonly languageId?: string;
  load(): Promise<LanguageSupport | null>;
}

// Settles once the editor has put in the mode it was loading when it opened (or found it has none).
// Until then a document the page will parse is not parsed yet, and what the page decides by its
// syntax tree waits for it rather than decide otherwise for the same text.
export const modeOnItsWay = Facet.define<Promise<void>, Promise<void> | null>({ combine: (all) => all[0] ?? null });

// The built-in table: the own modes come before CodeMirror's of the same name.
const own = new Set(OWN_LANGUAGES.map((d) => d.name.toLowerCase()));
/** @testOnly */
export const BUILT_IN: readonly LanguageDescription[] = [
  ...OWN_LANGUAGES,
  ...languages.filter((d) => !own.has(d.name.toLowerCase())),
];

const registered = new WeakMap<EditorLanguageEntry, ModeDescription>();

function registeredMode(entry: EditorLanguageEntry): ModeDescription {
  let d = registered.get(entry);
  if (!d) {
    const load = entry.load;
    d = {
      name: entry.name,
      languageId: entry.languageId,
      load: async () => {
        if (!load) return null;
        const support = await load();
        if (!(support instanceof LanguageSupport)) throw new Error(`${entry.name} gave no language support`);
        return support;
      },
    };
    registered.set(entry, d);
  }
  return d;
}

const lower = (s: string) => s.toLowerCase();

function registeredByName(name: string): EditorLanguageEntry | undefined {
  const n = lower(name);
  return editorLanguages
    .get()
    .find((e) => lower(e.name) === n || lower(e.id) === n || (e.aliases ?? []).some((a) => lower(a) === n));
}

// The longest extension of a file name that a list claims ("cmake.in" before "in").
function byExtension<T>(name: string, list: readonly T[], extensions: (d: T) => readonly string[]): T | undefined {
  const n = lower(name);
  let best: { d: T; len: number } | undefined;
  for (const d of list)
    for (const ext of extensions(d)) {
      const e = lower(ext);
      if (n.length > e.length + 1 && n.endsWith(`.${e}`) && (!best || e.length > best.len)) best = { d, len: e.length };
    }
  return best?.d;
}

export function describeLanguage(uiMode: string | null, path: string): ModeDescription | null {
  if (uiMode) {
    const plugin = registeredByName(uiMode);
    if (plugin) return registeredMode(plugin);
    const exact = BUILT_IN.find((d) => lower(d.name) === lower(uiMode));
    if (exact) return exact;
    const byName = LanguageDescription.matchLanguageName(BUILT_IN, uiMode, true);
    if (byName) return byName;
  }
  const file = path.split("/").pop() ?? path;
  const plugins = editorLanguages.get();
  const plugin =
    plugins.find((e) => (e.filenames ?? []).includes(file)) ?? byExtension(file, plugins, (e) => e.extensions ?? []);
  if (plugin) return registeredMode(plugin);
  return (
    BUILT_IN.find((d) => d.filename?.test(file)) ??
    byExtension(file, BUILT_IN, (d) => d.extensions) ??
    LanguageDescription.matchFilename(BUILT_IN, file)
  );
}

// The style additions of some languages: `?.` dereferences in JavaScript and TypeScript,
// annotations in Java, attribute names, values and tag names in the style sheets, keys in YAML.
const STYLE_ADDITIONS: [readonly string[], Parameters<typeof styleTags>[0]][] = [
  [["JavaScript", "TypeScript", "JSX", "TSX"], { "?.": t.derefOperator }],
  [["Java"], { "Annotation/Identifier MarkerAnnotation/Identifier Annotation/@ MarkerAnnotation/@": t.annotation }],
  [
    ["CSS", "SCSS", "Sass"],
    {
      AttributeName: t.attributeName,
      "AttributeSelector/String AttributeSelector/ValueName": t.attributeValue,
      TagName: t.tagName,
    },
  ],
  [["YAML"], { "Key/Literal Key/QuotedLiteral": t.keyword }],
];

function withStyleAdditions(name: string, support: LanguageSupport): LanguageSupport {
  const addition = STYLE_ADDITIONS.find(([names]) => names.includes(name))?.[1];
  if (!addition || !(support.language instanceof LRLanguage)) return support;
  return new LanguageSupport(support.language.configure({ props: [styleTags(addition)] }), support.support);
}

const loads = new Map<ModeDescription, Promise<LanguageSupport | null>>();

export function loadLanguage(description: ModeDescription): Promise<LanguageSupport | null> {
  let load = loads.get(description);
  if (!load) {
    load = description
      .load()
      .then((s) => (s ? withStyleAdditions(description.name, s) : null))
      .catch((e: unknown) => {
        logFailure(`language mode ${description.name} failed to load`, e);
        loads.delete(description);
        return null;
      });
    loads.set(description, load);
  }
  return load;
}

// Above this many characters a mode's own completion sources are left out: they read every
// declaration of the file (JavaScript's, Python's) and run again at every keystroke whose word
// matches none of them, which in a long file costs more than the frame the key is drawn in.
export const MODE_COMPLETION_LIMIT = 500_000;

function completionData(ext: Extension): boolean {
  const value = (ext as { facet?: unknown; value?: unknown }).value;
  return (
    (ext as { facet?: unknown }).facet !== undefined &&
    typeof value === "object" &&
    value !== null &&
    "autocomplete" in value
  );
}

function withoutCompletionData(ext: Extension): Extension {
  if (Array.isArray(ext)) return ext.map(withoutCompletionData);
  return completionData(ext) ? [] : ext;
}

// The mode with its supporting extensions but without the completion data it declares.
export function withoutModeCompletion(support: LanguageSupport): LanguageSupport {
  return new LanguageSupport(support.language, withoutCompletionData(support.support));
}

function completionAfterServer(ext: Extension): Extension {
  if (Array.isArray(ext)) return ext.map(completionAfterServer);
  if (!completionData(ext)) return ext;
  const { facet, value } = ext as unknown as { facet: Facet<unknown>; value: { autocomplete: unknown } };
  const source = modeSourceAfterServer(value.autocomplete);
  return source ? facet.of({ ...value, autocomplete: source }) : ext;
}

// The mode with the names its own completion finds left to the language server where that lists them.
const afterServer = new WeakMap<LanguageSupport, LanguageSupport>();
export function modeCompletionAfterServer(support: LanguageSupport): LanguageSupport {
  let s = afterServer.get(support);
  if (!s) afterServer.set(support, (s = new LanguageSupport(support.language, completionAfterServer(support.support))));
  return s;
}
