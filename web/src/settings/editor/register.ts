// The Editor group's pages in the settings tree, one code-style page per language once the editor's
// languages are read (when a settings dialog first opens), and the window's editor colour scheme.
import { createElement } from "react";
import { registerSettingsPage, type SettingsPage } from "../../floor/settingsPages";
import { settingsDialog } from "../dialog";
import { globalSettings } from "../store";
import { labelKeysOf, optionPage, type Row, type Section } from "../options";
import { CodeStylePage, LanguageStylePage, OtherFileTypesPage } from "./CodeStylePages";
import { ColorSchemePage } from "./ColorSchemePage";
import { K } from "./controls";
import { FileTypesTable } from "./FileTypes";
import { editorLanguageList, loadEditorLanguages } from "./languages";
import { languagePageId } from "./rules";
import { applySchemeOf, followEditorScheme } from "./schemeStyle";
import * as S from "./sections";
import "./editor.css";

const GROUP = "settings.group.editor";

// Words a search finds a page by that stand on no label of it.
const KEYWORDS: Record<string, string[]> = {
  general: ["mouse", "scroll", "wrap", "trailingSpaces", "save"],
  autoImport: ["import", "organizeImports", "unambiguous"],
  appearance: ["caret", "lineNumbers", "whitespace", "indentGuides", "distractionFree", "zen"],
  breadcrumbs: ["breadcrumbs", "navigationbar"],
  completion: ["autocomplete", "suggestions", "caseSensitive", "parameterInfo", "popup", "sort", "parentheses"],
  folding: ["fold", "collapse"],
  tabs: ["tabLimit", "previewTab", "closeButton", "pinned", "squeeze", "rows"],
  gutter: ["gutter", "icons"],
  inline: ["ghostText", "inlineSuggestions", "fullLineCompletion", "copilot"],
  richTextCopy: ["clipboard", "html"],
  smartKeys: ["brackets", "quotes", "home", "camelHumps", "paste", "indent"],
  sticky: ["stickyScroll"],
  codeEditing: ["highlight", "quickDocumentation", "hover", "error"],
  font: ["typeface", "monospace", "ligatures", "fontSize", "lineSpacing", "fontWeight", "bold"],
  scheme: ["colors", "syntaxHighlighting", "theme", "foreground", "background", "bold", "italic", "rainbow"],
  codeStyle: ["indent", "indentation", "tabs", "lineSeparator", "editorconfig", "rightMargin", "scheme", "formatter"],
  encodings: ["encoding", "charset", "utf8", "bom", "nativeToAscii", "properties"],
  inlay: ["hints", "codeVision", "usages", "parameterHints", "typeHints"],
  files: ["ignore", "ignored", "excluded", "glob", "excludePatterns", "associate", "association", "extension"],
};
const KEYWORD_SPACE: Record<string, string> = {
  "editor.general": "general",
  "editor.general.autoImport": "autoImport",
  "editor.general.appearance": "appearance",
  "editor.general.breadcrumbs": "breadcrumbs",
  "editor.general.codeCompletion": "completion",
  "editor.general.codeFolding": "folding",
  "editor.general.editorTabs": "tabs",
  "editor.general.gutterIcons": "gutter",
  "editor.general.inlineCompletion": "inline",
  "editor.general.richTextCopy": "richTextCopy",
  "editor.general.smartKeys": "smartKeys",
  "editor.general.stickyLines": "sticky",
  "editor.codeEditing": "codeEditing",
  "editor.font": "font",
  "editor.fileEncodings": "encodings",
  "editor.files": "files",
  "editor.inlayHints": "inlay",
};
const keywords = (ns: string) => (KEYWORDS[ns] ?? []).map((w) => K(`${ns}.keyword.${w}`));

// The option labels of the selects, which the search finds too.
function selectLabels(sections: readonly Section[]): string[] {
  const out: string[] = [];
  const walk = (row: Row) => {
    if (row.kind === "line") return row.rows.forEach(walk);
    if (row.kind === "columns") return row.columns.forEach((c) => c.forEach(walk));
    if (row.kind === "select") for (const c of row.choices(() => undefined)) if (c.labelKey) out.push(c.labelKey);
  };
  for (const s of sections) s.rows.forEach(walk);
  return out;
}

const searched = (sections: readonly Section[]) => [...labelKeysOf(sections), ...selectLabels(sections)];

function page(
  id: string,
  titleKey: string,
  order: number,
  sections: readonly Section[],
  extra: Partial<SettingsPage> = {},
): void {
  registerSettingsPage({
    id,
    titleKey: K(`page.${titleKey}`),
    order,
    keywordKeys: keywords(KEYWORD_SPACE[id] ?? ""),
    labelKeys: searched(sections),
    component: optionPage(sections),
    ...extra,
  });
}

page("editor.general", "general", 20, S.GENERAL, { groupKey: GROUP, projectScope: true });
const GENERAL_CHILDREN: [string, string, readonly Section[]][] = [
  ["autoImport", "autoImport", S.AUTO_IMPORT],
  ["appearance", "appearance", S.APPEARANCE],
  ["breadcrumbs", "breadcrumbs", S.BREADCRUMBS],
  ["codeCompletion", "codeCompletion", S.CODE_COMPLETION],
  ["codeFolding", "codeFolding", S.CODE_FOLDING],
  ["editorTabs", "editorTabs", S.EDITOR_TABS],
  ["gutterIcons", "gutterIcons", S.GUTTER_ICONS],
  ["inlineCompletion", "inlineCompletion", S.INLINE_COMPLETION],
  ["richTextCopy", "richTextCopy", S.RICH_TEXT_COPY],
  ["smartKeys", "smartKeys", S.SMART_KEYS],
  ["stickyLines", "stickyLines", S.STICKY_LINES],
];
GENERAL_CHILDREN.forEach(([id, title, sections], order) => page(`editor.general.${id}`, title, order, sections));
page("editor.codeEditing", "codeEditing", 21, S.CODE_EDITING, { groupKey: GROUP });
page("editor.font", "font", 22, S.FONT, { groupKey: GROUP, projectScope: true });

const SCHEME_LABELS = [
  "scheme.scheme",
  "scheme.semanticHighlighting",
  "scheme.rainbowBrackets",
  "scheme.import",
  "scheme.delete",
  "scheme.attributes",
  "scheme.bold",
  "scheme.italic",
  "scheme.foreground",
  "scheme.background",
  "scheme.effects",
  "scheme.restoreDefaults",
].map(K);
registerSettingsPage({
  id: "editor.colorScheme",
  titleKey: K("page.colorScheme"),
  groupKey: GROUP,
  order: 23,
  keywordKeys: keywords("scheme"),
  labelKeys: SCHEME_LABELS,
  component: ColorSchemePage,
});

const CODE_STYLE = { projectScope: true, ownScopeSwitch: true, scopeGroup: "editor.codeStyle" } as const;
const SCHEME_CHOICE = ["codeStyle.scheme", "codeStyle.schemeDefault", "codeStyle.schemeProject"].map(K);
registerSettingsPage({
  id: "editor.codeStyle",
  titleKey: K("page.codeStyle"),
  groupKey: GROUP,
  order: 24,
  ...CODE_STYLE,
  keywordKeys: keywords("codeStyle"),
  labelKeys: [...SCHEME_CHOICE, ...searched(S.CODE_STYLE_GENERAL), ...searched(S.CODE_STYLE_FORMATTER)],
  component: CodeStylePage,
});
registerSettingsPage({
  id: "editor.codeStyle.other",
  titleKey: K("page.codeStyleOther"),
  order: 1000,
  ...CODE_STYLE,
  labelKeys: [...SCHEME_CHOICE, ...searched(S.CODE_STYLE_OTHER)],
  component: OtherFileTypesPage,
});
page("editor.fileEncodings", "fileEncodings", 27, S.FILE_ENCODINGS, { groupKey: GROUP, projectScope: true });

const FILE_SECTIONS: readonly Section[] = [
  {
    rows: [
      {
        kind: "custom",
        labelKeys: ["files.recognized", "files.patterns", "files.hashbangs", "files.filter"].map(K),
        View: FileTypesTable,
      },
    ],
  },
  ...S.FILES_IGNORED,
];
page("editor.files", "files", 29, FILE_SECTIONS, { groupKey: GROUP, projectScope: true });
page("editor.inlayHints", "inlayHints", 33, S.INLAY_HINTS, { groupKey: GROUP });

const LANGUAGE_LABELS = [
  "codeStyle.useTab",
  "codeStyle.tabSize",
  "codeStyle.indent",
  "codeStyle.tabsAndIndents",
  "codeStyle.hardWrapAt",
  "codeStyle.wrapping",
  "codeStyle.commentCode",
  "codeStyle.resetToDefaults",
].map(K);

let languagePages = false;
function registerLanguagePages(): void {
  if (languagePages) return;
  const { listed, loaded } = editorLanguageList.get();
  if (!loaded) return;
  languagePages = true;
  for (const lang of listed)
    registerSettingsPage({
      id: languagePageId(lang.id),
      title: lang.name,
      order: 100,
      ...CODE_STYLE,
      labelKeys: [...SCHEME_CHOICE, ...LANGUAGE_LABELS],
      component: () => createElement(LanguageStylePage, { languageId: lang.id }),
    });
}

settingsDialog.subscribe(() => {
  const s = settingsDialog.get();
  if (s.open && !languagePages) void loadEditorLanguages().then(registerLanguagePages);
  // A settings window reads no global settings of its own: it shows the scheme its layers hold.
  if (s.open && s.snapshot && globalSettings.get().answer === null)
    applySchemeOf({
      answer: { defaults: s.snapshot.defaults, global: { values: s.snapshot.global.values } },
      changed: new Map(),
    });
});

followEditorScheme();
