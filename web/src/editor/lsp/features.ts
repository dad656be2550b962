// The language features' settings, each field over its default: a value of the wrong type, or a
// number that is not finite, keeps the default.
export interface LspFeatures {
  inlayHints: boolean;
  inlay: { types: boolean; parameters: boolean; other: boolean; disabledLanguages: string[] };
  completion: { autoPopup: boolean; parameterInfo: boolean; parameterInfoDelay: number };
  codeVision: { usages: boolean; author: boolean };
  highlightUsages: boolean;
  quickDocOnHover: boolean;
  quickDocDelay: number;
  inspections: unknown;
}

export const DEFAULT_FEATURES: LspFeatures = {
  inlayHints: true,
  inlay: { types: true, parameters: true, other: true, disabledLanguages: [] },
  completion: { autoPopup: true, parameterInfo: true, parameterInfoDelay: 1000 },
  codeVision: { usages: true, author: true },
  highlightUsages: true,
  quickDocOnHover: true,
  quickDocDelay: 500,
  inspections: null,
};

// Readers of settings by key, each answering its default for a value of another type.
export function typedSettings(get: (key: string) => unknown) {
  return {
    bool: (key: string, d: boolean) => {
      const v = get(key);
      return typeof v === "boolean" ? v : d;
    },
    num: (key: string, d: number) => {
      const v = get(key);
      return typeof v === "number" && Number.isFinite(v) ? v : d;
    },
    str: (key: string, d: string) => {
      const v = get(key);
      return typeof v === "string" ? v : d;
    },
  };
}

export function resolveFeatures(get: (key: string) => unknown): LspFeatures {
  const d = DEFAULT_FEATURES;
  const { bool, num } = typedSettings(get);
  const strings = (key: string) => {
    const x = get(key);
    return Array.isArray(x) ? x.filter((s): s is string => typeof s === "string") : [];
  };
  return {
    inlayHints: bool("editor.inlayHints", d.inlayHints),
    inlay: {
      types: bool("editor.inlay.types", d.inlay.types),
      parameters: bool("editor.inlay.parameters", d.inlay.parameters),
      other: bool("editor.inlay.other", d.inlay.other),
      disabledLanguages: strings("editor.inlay.disabledLanguages"),
    },
    completion: {
      autoPopup: bool("editor.completion.autoPopup", d.completion.autoPopup),
      parameterInfo: bool("editor.completion.parameterInfo", d.completion.parameterInfo),
      parameterInfoDelay: num("editor.completion.parameterInfoDelay", d.completion.parameterInfoDelay),
    },
    codeVision: {
      usages: bool("editor.inlay.codeVisionUsages", d.codeVision.usages),
      author: bool("editor.inlay.codeVisionAuthor", d.codeVision.author),
    },
    highlightUsages: bool("editor.codeEditing.highlightUsages", d.highlightUsages),
    quickDocOnHover: bool("editor.codeEditing.quickDocOnHover", d.quickDocOnHover),
    quickDocDelay: num("editor.codeEditing.quickDocDelay", d.quickDocDelay),
    inspections: get("inspections") ?? null,
  };
}

export const inlayHintsOn = (f: LspFeatures, language: string) =>
  f.inlayHints && !f.inlay.disabledLanguages.includes(language);

// Resting the mouse asks after this long; shorter settings are held to 100 ms.
export const hoverDelay = (f: LspFeatures) => Math.max(100, f.quickDocDelay);
