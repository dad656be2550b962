// The Editor group's pages in the settings tree, one code-style page per language once the editor's
// languages are read (when a settings dialog first opens), and the window's editor colour scheme.
import { createElement } from "react";
import { registerSettingsPage, type SettingsPage } from "../../floor/settingsPages";
import { settingsDialog } from "../dialog";
import { labelKeysOf, optionPage, type Section } from "../options";
import { CodeStylePage, LanguageStylePage, OtherFileTypesPage } from "./CodeStylePages";
import { ColorSchemePage } from "./ColorSchemePage";
import { K } from "./controls";
import { FileTypesTable } from "./FileTypes";
import { editorLanguageList, loadEditorLanguages } from "./languages";
import { followEditorScheme } from "./schemeStyle";
import * as S from "./sections";
import "./editor.css";

const GROUP = "settings.group.editor";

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
    labelKeys: labelKeysOf(sections),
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
  labelKeys: [...SCHEME_CHOICE, ...labelKeysOf(S.CODE_STYLE_GENERAL), ...labelKeysOf(S.CODE_STYLE_FORMATTER)],
  component: CodeStylePage,
});
registerSettingsPage({
  id: "editor.codeStyle.other",
  titleKey: K("page.codeStyleOther"),
  order: 1000,
  ...CODE_STYLE,
  labelKeys: [...SCHEME_CHOICE, ...labelKeysOf(S.CODE_STYLE_OTHER)],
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
      id: `editor.codeStyle.${lang.id}`,
      title: lang.name,
      order: 100,
      ...CODE_STYLE,
      labelKeys: [...SCHEME_CHOICE, ...LANGUAGE_LABELS],
      component: () => createElement(LanguageStylePage, { languageId: lang.id }),
    });
}

settingsDialog.subscribe(() => {
  if (settingsDialog.get().open && !languagePages) void loadEditorLanguages().then(registerLanguagePages);
});

if (typeof document !== "undefined") followEditorScheme();
