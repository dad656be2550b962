// The language features' settings, each field over its default: a value of the wrong type, or a
// number that is not finite, keeps the default.
export interface LspFeatures {
  inlayHints: boolean;
  semanticHighlighting: boolean;
  inlay: { types: boolean; parameters: boolean; other: boolean; disabledLanguages: string[] };
  completion: {
    matchCase: boolean;
    caseSensitivity: "first" | "all";
    autoPopup: boolean;
    insertOnSpecialKeys: boolean;
    autoInsertSingle: boolean;
    sortAlphabetically: boolean;
    insertParentheses: boolean;
    showDocumentation: boolean;
    documentationDelay: number;
    parameterInfo: boolean;
    parameterInfoDelay: number;
  };
  inlineCompletion: { enabled: boolean; onlyOnPause: boolean; pauseMs: number; disabledLanguages: string[] };
  autoImport: { addUnambiguous: boolean; optimizeOnTheFly: boolean };
  codeVision: { usages: boolean; author: boolean };
  highlightUsages: boolean;
  quickDocOnHover: boolean;
  quickDocDelay: number;
  inspections: unknown;
}

export const DEFAULT_FEATURES: LspFeatures = {
  inlayHints: true,
  semanticHighlighting: false,
  inlay: { types: true, parameters: true, other: true, disabledLanguages: [] },
  completion: {
    matchCase: true,
    caseSensitivity: "first",
    autoPopup: true,
    insertOnSpecialKeys: false,
    autoInsertSingle: true,
    sortAlphabetically: false,
    insertParentheses: true,
    showDocumentation: false,
    documentationDelay: 500,
    parameterInfo: true,
    parameterInfoDelay: 1000,
  },
  inlineCompletion: { enabled: true, onlyOnPause: false, pauseMs: 500, disabledLanguages: [] },
  autoImport: { addUnambiguous: false, optimizeOnTheFly: false },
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
  const { bool, num, str } = typedSettings(get);
  const c = d.completion;
  const strings = (key: string) => {
    const x = get(key);
    return Array.isArray(x) ? x.filter((s): s is string => typeof s === "string") : [];
  };
  return {
    inlayHints: bool("editor.inlayHints", d.inlayHints),
    semanticHighlighting: bool("editor.semanticHighlighting", d.semanticHighlighting),
    inlay: {
      types: bool("editor.inlay.types", d.inlay.types),
      parameters: bool("editor.inlay.parameters", d.inlay.parameters),
      other: bool("editor.inlay.other", d.inlay.other),
      disabledLanguages: strings("editor.inlay.disabledLanguages"),
    },
    completion: {
      matchCase: bool("editor.completion.matchCase", c.matchCase),
      caseSensitivity: str("editor.completion.caseSensitivity", c.caseSensitivity) === "all" ? "all" : "first",
      autoPopup: bool("editor.completion.autoPopup", c.autoPopup),
      insertOnSpecialKeys: bool("editor.completion.insertOnSpecialKeys", c.insertOnSpecialKeys),
      autoInsertSingle: bool("editor.completion.autoInsertSingle", c.autoInsertSingle),
      sortAlphabetically: bool("editor.completion.sortAlphabetically", c.sortAlphabetically),
      insertParentheses: bool("editor.completion.insertParentheses", c.insertParentheses),
      showDocumentation: bool("editor.completion.showDocumentation", c.showDocumentation),
      documentationDelay: num("editor.completion.documentationDelay", c.documentationDelay),
      parameterInfo: bool("editor.completion.parameterInfo", c.parameterInfo),
      parameterInfoDelay: num("editor.completion.parameterInfoDelay", c.parameterInfoDelay),
    },
    inlineCompletion: {
      enabled: bool("editor.inlineCompletion.enabled", d.inlineCompletion.enabled),
      onlyOnPause: bool("editor.inlineCompletion.onlyOnPause", d.inlineCompletion.onlyOnPause),
      pauseMs: num("editor.inlineCompletion.pauseMs", d.inlineCompletion.pauseMs),
      disabledLanguages: strings("editor.inlineCompletion.disabledLanguages"),
    },
    // Off unless set true.
    autoImport: {
      addUnambiguous: get("editor.autoImport.addUnambiguous") === true,
      optimizeOnTheFly: get("editor.autoImport.optimizeOnTheFly") === true,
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

export const inlineCompletionOn = (f: LspFeatures, language: string) =>
  f.inlineCompletion.enabled && !f.inlineCompletion.disabledLanguages.includes(language);

export const inlayHintsOn = (f: LspFeatures, language: string) =>
  f.inlayHints && !f.inlay.disabledLanguages.includes(language);

// Resting the mouse asks after this long; shorter settings are held to 100 ms.
export const hoverDelay = (f: LspFeatures) => Math.max(100, f.quickDocDelay);
