// The Editor group's pages described as data: their sections and rows, each bound to its key of the
// settings layers. The defaults are the back end's; a row disabled by its parent keeps its value.
import type { Choice, Row, Section } from "../options";
import { text } from "../../i18n";
import {
  BoldWeight,
  CloseButtonPosition,
  FontFamily,
  FontPreview,
  GUTTER_KINDS,
  GutterIcons,
  InlineSelect,
  InvertedCheck,
  K,
  LanguageSwitches,
  ListField,
  PatternField,
  MainWeight,
  TabRows,
  VisualGuides,
} from "./controls";

type Values = (key: string) => unknown;
// Disabled while any of the keys is not on.
const unless =
  (...keys: string[]) =>
  (v: Values) =>
    keys.some((k) => v(k) !== true);

const choices = (prefix: string, pairs: readonly (readonly [string, string])[]): Choice[] =>
  pairs.map(([value, key]) => ({ value, labelKey: K(`${prefix}.${key}`) }));

const check = (key: string, labelKey: string, extra: Partial<Extract<Row, { kind: "check" }>> = {}): Row => ({
  kind: "check",
  key,
  labelKey: K(labelKey),
  ...extra,
});

// A check box with a number on its row, the number enabled only while the box is checked.
const checkWithNumber = (
  key: string,
  labelKey: string,
  number: { key: string; min: number; max: number; unitKey?: string },
  parent?: string,
): Row => ({
  kind: "line",
  rows: [
    check(key, labelKey, parent ? { disabled: unless(parent) } : {}),
    {
      kind: "number",
      key: number.key,
      labelKey: K(labelKey),
      min: number.min,
      max: number.max,
      integer: true,
      unitKey: number.unitKey,
      disabled: parent ? unless(parent, key) : unless(key),
    },
  ],
});

// A check box with a select on its row, the select enabled only while the box is checked.
const checkWithSelect = (key: string, labelKey: string, select: { key: string; choices: Choice[] }): Row => ({
  kind: "line",
  rows: [
    check(key, labelKey),
    {
      kind: "custom",
      labelKeys: select.choices.flatMap((c) => (c.labelKey ? [c.labelKey] : [])),
      View: () => (
        <InlineSelect settingKey={select.key} labelKey={K(labelKey)} choices={select.choices} enabledBy={key} />
      ),
    },
  ],
});

const custom = (labelKeys: string[], View: () => JSX.Element): Row => ({
  kind: "custom",
  labelKeys: labelKeys.map(K),
  View,
});

export const GENERAL: readonly Section[] = [
  {
    titleKey: K("general.markdownImages"),
    rows: [
      {
        kind: "text",
        key: "editor.general.markdownImageFolder",
        labelKey: K("general.imageFolder"),
        hintKey: K("general.imageFolderHint"),
      },
      {
        kind: "text",
        key: "editor.general.markdownImageNamePattern",
        labelKey: K("general.imageNamePattern"),
        hintKey: K("general.imageNameHint"),
      },
    ],
  },
  {
    titleKey: K("general.mouseControl"),
    rows: [
      check("editor.general.wheelZoom", "general.wheelZoom"),
      check("editor.general.dragAndDrop", "general.dragAndDrop"),
    ],
  },
  {
    titleKey: K("general.scrolling"),
    rows: [
      {
        kind: "radio",
        key: "editor.general.caretScroll",
        labelKey: K("general.caretScroll"),
        choices: choices("general", [
          ["center", "caretScrollCenter"],
          ["minimize", "caretScrollMinimize"],
        ]),
      },
    ],
  },
  {
    titleKey: K("general.softWraps"),
    rows: [
      check("editor.softWrap", "general.softWrap"),
      {
        kind: "text",
        key: "editor.general.softWrapFiles",
        labelKey: K("general.softWrapFiles"),
        hintKey: K("general.softWrapFilesHint"),
        placeholderKey: K("general.mdTxt"),
        disabled: unless("editor.softWrap"),
        indent: true,
      },
      check("editor.general.softWrapIndent", "general.softWrapIndent", {
        disabled: unless("editor.softWrap"),
        indent: true,
      }),
    ],
  },
  { titleKey: K("general.virtualSpace"), rows: [check("editor.general.scrollPastEnd", "general.scrollPastEnd")] },
  {
    titleKey: K("general.saveFiles"),
    rows: [
      checkWithSelect("files.trimTrailingWhitespace", "general.stripTrailing", {
        key: "editor.general.stripTrailingScope",
        choices: choices("general", [
          ["modified", "modifiedLines"],
          ["all", "allLines"],
        ]),
      }),
      check("editor.general.keepTrailingOnCaretLine", "general.keepTrailingOnCaretLine", {
        disabled: unless("files.trimTrailingWhitespace"),
        indent: true,
      }),
      check("editor.general.removeTrailingBlankLines", "general.removeTrailingBlankLines"),
      check("files.ensureFinalNewline", "general.ensureFinalNewline"),
      check("editor.formatOnSave", "general.formatOnSave", { hintKey: K("general.formatOnSaveHint") }),
    ],
  },
];

export const AUTO_IMPORT: readonly Section[] = [
  {
    rows: [
      check("editor.autoImport.addUnambiguous", "autoImport.addUnambiguous", {
        hintKey: K("general_autoImport.appliesTheImportQuickFix"),
      }),
      check("editor.autoImport.optimizeOnTheFly", "autoImport.optimizeOnTheFly", {
        hintKey: K("general_autoImport.runsOptimizeImportsWhenThe"),
      }),
    ],
  },
];

const SHOW_WHITESPACE = "editor.showWhitespace";

export const APPEARANCE: readonly Section[] = [
  {
    rows: [
      checkWithNumber("editor.appearance.caretBlinking", "appearance.caretBlinking", {
        key: "editor.appearance.caretBlinkPeriod",
        min: 100,
        max: 2000,
      }),
      check("editor.appearance.smoothCaretBlinking", "appearance.smoothCaretBlinking"),
      check("editor.appearance.blockCaret", "appearance.blockCaret"),
      checkWithSelect("editor.appearance.smoothCaretMovement", "appearance.smoothCaretMovement", {
        key: "editor.appearance.caretMovementStyle",
        choices: choices("appearance", [
          ["snappy", "snappy"],
          ["gliding", "gliding"],
        ]),
      }),
      check("editor.appearance.hardWrapGuides", "appearance.hardWrapGuides"),
      check("editor.appearance.lineNumbers", "appearance.lineNumbers"),
      check("editor.appearance.methodSeparators", "appearance.methodSeparators"),
      check(SHOW_WHITESPACE, "appearance.showWhitespace"),
      ...(["Leading", "Inner", "Trailing"] as const).map((part) =>
        check(`editor.appearance.whitespace${part}`, `appearance.${part.toLowerCase()}`, {
          disabled: unless(SHOW_WHITESPACE),
          indent: true,
        }),
      ),
      check("editor.appearance.indentGuides", "appearance.indentGuides"),
      check("editor.appearance.intentionBulb", "appearance.intentionBulb"),
      {
        kind: "number",
        key: "editor.appearance.distractionFreeWidth",
        labelKey: K("appearance.distractionFreeWidth"),
        min: 20,
        max: 500,
        integer: true,
        unitKey: K("appearance.chars"),
      },
    ],
  },
];

export const BREADCRUMBS: readonly Section[] = [
  {
    rows: [
      check("editor.breadcrumbs.show", "breadcrumbs.show", {
        hintKey: K("general_breadcrumbs.theProjectPathIsAlways"),
      }),
      {
        kind: "radio",
        key: "editor.breadcrumbs.placement",
        labelKey: K("breadcrumbs.show"),
        choices: choices("breadcrumbs", [
          ["top", "top"],
          ["bottom", "bottom"],
        ]),
        disabled: unless("editor.breadcrumbs.show"),
        indent: true,
      },
      custom(["breadcrumbs.showFor"], () => (
        <LanguageSwitches
          settingKey="editor.breadcrumbs.disabledLanguages"
          enabledKey="editor.breadcrumbs.show"
          titleKey={K("breadcrumbs.showFor")}
          groupKey={K("general_breadcrumbs.languages")}
        />
      )),
    ],
  },
];

const MS = K("completion.ms");

export const CODE_COMPLETION: readonly Section[] = [
  {
    rows: [
      checkWithSelect("editor.completion.matchCase", "completion.matchCase", {
        key: "editor.completion.caseSensitivity",
        choices: choices("completion", [
          ["first", "firstLetter"],
          ["all", "allLetters"],
        ]),
      }),
      check("editor.completion.autoInsertSingle", "completion.autoInsertSingle", {
        hintKey: K("general_codeCompletion.whenBasicCompletionSpaceFinds"),
      }),
      check("editor.completion.sortAlphabetically", "completion.sortAlphabetically", {
        hintKey: K("general_codeCompletion.alsoToggledBySortBy"),
      }),
      check("editor.completion.autoPopup", "completion.autoPopup"),
      check("editor.completion.insertOnSpecialKeys", "completion.insertOnSpecialKeys", {
        disabled: unless("editor.completion.autoPopup"),
        indent: true,
      }),
      checkWithNumber("editor.completion.showDocumentation", "completion.showDocumentation", {
        key: "editor.completion.documentationDelay",
        min: 0,
        max: 5000,
        unitKey: MS,
      }),
      check("editor.completion.insertParentheses", "completion.insertParentheses", {
        hintKey: K("general_codeCompletion.functionAndMethodSuggestionsGet"),
      }),
    ],
  },
  {
    titleKey: K("general_codeCompletion.parameterInfo"),
    rows: [
      checkWithNumber("editor.completion.parameterInfo", "completion.parameterInfo", {
        key: "editor.completion.parameterInfoDelay",
        min: 0,
        max: 5000,
        unitKey: MS,
      }),
    ],
  },
];

export const CODE_FOLDING: readonly Section[] = [
  { rows: [check("editor.folding.showOutline", "folding.showOutline")] },
  {
    titleKey: K("folding.foldByDefault"),
    rows: [
      check("editor.folding.fileHeader", "folding.fileHeader"),
      check("editor.folding.imports", "folding.imports"),
      check("editor.folding.docComments", "folding.docComments"),
    ],
  },
];

export const EDITOR_TABS: readonly Section[] = [
  {
    titleKey: K("tabs.appearance"),
    rows: [
      {
        kind: "select",
        key: "editor.tabs.placement",
        labelKey: K("tabs.placement"),
        choices: () =>
          choices(
            "tabs",
            ["top", "bottom", "left", "right", "none"].map((p) => [p, p] as const),
          ),
      },
      custom(
        ["general_editorTabs.showTabsIn", "tabs.oneRow", "tabs.scroll", "tabs.squeeze", "tabs.multipleRows"],
        TabRows,
      ),
      check("editor.tabs.pinnedSeparateRow", "tabs.pinnedSeparateRow"),
      check("editor.tabs.showFileIcon", "tabs.showFileIcon"),
      check("editor.tabs.showExtension", "tabs.showExtension"),
      check("editor.tabs.showDirectoryForNonUnique", "tabs.showDirectoryForNonUnique"),
      check("editor.tabs.markModified", "tabs.markModified"),
      check("editor.tabs.showFullPathOnHover", "tabs.showFullPathOnHover"),
      custom(["tabs.closeButtonPosition"], CloseButtonPosition),
    ],
  },
  {
    titleKey: K("tabs.tabOrder"),
    rows: [
      check("editor.tabs.sortAlphabetically", "tabs.sortAlphabetically"),
      check("editor.tabs.openAtEnd", "tabs.openAtEnd"),
    ],
  },
  { titleKey: K("tabs.openingPolicy"), rows: [check("editor.tabs.previewTab", "tabs.previewTab")] },
  {
    titleKey: K("tabs.closingPolicy"),
    rows: [
      { kind: "number", key: "editor.tabs.tabLimit", labelKey: K("tabs.tabLimit"), min: 1, max: 100, integer: true },
      {
        kind: "radio",
        key: "editor.tabs.closingPolicy",
        labelKey: K("tabs.whenLimit"),
        choices: choices("tabs", [
          ["unchanged", "closeUnchanged"],
          ["lru", "closeLru"],
        ]),
      },
      {
        kind: "radio",
        key: "editor.tabs.activateOnClose",
        labelKey: K("tabs.activateOnClose"),
        choices: choices("tabs", [
          ["left", "activateLeft"],
          ["right", "activateRight"],
          ["mru", "activateMru"],
        ]),
      },
    ],
  },
];

export const GUTTER_ICONS: readonly Section[] = [
  {
    rows: [
      check("editor.showGutterIcons", "gutter.show"),
      custom(["gutter.run", "gutter.bookmarks", "gutter.inheritors", "gutter.supers", ...GUTTER_KINDS], GutterIcons),
    ],
  },
];

export const INLINE_COMPLETION: readonly Section[] = [
  {
    hintKey: K("inline.note"),
    rows: [
      check("editor.inlineCompletion.enabled", "inline.enabled"),
      checkWithNumber(
        "editor.inlineCompletion.onlyOnPause",
        "inline.onlyOnPause",
        { key: "editor.inlineCompletion.pauseMs", min: 0, max: 3000, unitKey: MS },
        "editor.inlineCompletion.enabled",
      ),
      custom(["inline.showFor"], () => (
        <LanguageSwitches
          settingKey="editor.inlineCompletion.disabledLanguages"
          enabledKey="editor.inlineCompletion.enabled"
          titleKey={K("inline.showFor")}
          groupKey={K("general_inlineCompletion.languages")}
        />
      )),
    ],
  },
];

export const RICH_TEXT_COPY: readonly Section[] = [
  {
    rows: [
      check("editor.general.richTextCopy", "richTextCopy.byDefault", {
        hintKey: K("general_richTextCopy.copiedCodeKeepsTheEditor"),
      }),
    ],
  },
];

export const SMART_KEYS: readonly Section[] = [
  {
    rows: [
      check("editor.smartKeys.smartHome", "smartKeys.smartHome"),
      check("editor.smartKeys.camelHumps", "smartKeys.camelHumps", {
        hintKey: K("general_smartKeys.andStopAtHumpsOf"),
      }),
      check("editor.smartKeys.pairBrackets", "smartKeys.pairBrackets"),
      check("editor.smartKeys.pairQuotes", "smartKeys.pairQuotes"),
      check("editor.smartKeys.surroundSelection", "smartKeys.surroundSelection"),
      check("editor.smartKeys.tabOutOfPair", "smartKeys.tabOutOfPair"),
      {
        kind: "select",
        key: "editor.smartKeys.reformatOnPaste",
        labelKey: K("smartKeys.reformatOnPaste"),
        choices: () =>
          choices("smartKeys", [
            ["none", "none"],
            ["indentBlock", "indentBlock"],
            ["indentEachLine", "indentEachLine"],
          ]),
      },
    ],
  },
  { titleKey: K("smartKeys.enter"), rows: [check("editor.smartKeys.smartIndent", "smartKeys.smartIndent")] },
  {
    titleKey: K("smartKeys.backspace"),
    rows: [
      {
        kind: "select",
        key: "editor.smartKeys.backspaceUnindent",
        labelKey: K("smartKeys.unindent"),
        choices: () =>
          choices("smartKeys", [
            ["autoindent", "toProperIndent"],
            ["nearest", "toNearestIndent"],
            ["none", "disabled"],
          ]),
      },
    ],
  },
];

export const STICKY_LINES: readonly Section[] = [
  {
    rows: [
      check("editor.stickyScroll", "sticky.show"),
      {
        kind: "number",
        key: "editor.codeEditing.stickyLinesMax",
        labelKey: K("sticky.max"),
        min: 1,
        max: 20,
        integer: true,
        disabled: unless("editor.stickyScroll"),
        indent: true,
      },
    ],
  },
];

export const CODE_EDITING: readonly Section[] = [
  {
    titleKey: K("codeEditing.highlightOnCaret"),
    rows: [
      check("editor.codeEditing.highlightUsages", "codeEditing.highlightUsages"),
      check("editor.codeEditing.highlightBraces", "codeEditing.highlightBraces"),
      check("editor.codeEditing.highlightSelection", "codeEditing.highlightSelection"),
    ],
  },
  {
    titleKey: K("codeEditing.quickDocumentation"),
    rows: [
      check("editor.codeEditing.quickDocOnHover", "codeEditing.quickDocOnHover"),
      {
        kind: "number",
        key: "editor.codeEditing.quickDocDelay",
        labelKey: K("codeEditing.quickDocDelay"),
        min: 100,
        max: 5000,
        integer: true,
        unitKey: MS,
        disabled: unless("editor.codeEditing.quickDocOnHover"),
        indent: true,
      },
    ],
  },
  {
    titleKey: K("codeEditing.errorHighlighting"),
    rows: [check("editor.codeEditing.nextErrorErrorsOnly", "codeEditing.nextErrorErrorsOnly")],
  },
];

export const FONT: readonly Section[] = [
  {
    rows: [
      custom(["font.font", "font.monoOnly"], FontFamily),
      {
        kind: "number",
        key: "editor.fontSize",
        labelKey: K("font.size"),
        min: 6,
        max: 72,
        integer: true,
        unitKey: K("font.px"),
      },
      {
        kind: "number",
        key: "editor.lineHeight",
        labelKey: K("font.lineHeight"),
        min: 8,
        max: 120,
        integer: true,
        unitKey: K("font.px"),
      },
      check("editor.ligatures", "font.ligatures"),
    ],
  },
  {
    titleKey: K("font.typography"),
    rows: [
      custom(["font.mainWeight"], MainWeight),
      custom(["font.boldWeight", "font.boldHint"], BoldWeight),
      {
        kind: "text",
        key: "editor.fallbackFont",
        labelKey: K("font.fallback"),
        hintKey: K("font.fallbackHint"),
        placeholderKey: K("ui.optional"),
      },
    ],
  },
  { rows: [custom(["font.preview"], FontPreview)] },
];

// The encodings by value, each named by its catalog text.
const ENCODINGS: Choice[] = choices("fileEncodings", [
  ["utf-8", "utf8"],
  ["utf-16le", "utf16le"],
  ["utf-16be", "utf16be"],
  ["gbk", "gbk"],
  ["gb18030", "gb18030"],
  ["big5", "big5"],
  ["shift_jis", "shiftJis"],
  ["euc-kr", "eucKr"],
  ["windows-1252", "windows1252"],
  ["iso-8859-1", "iso88591"],
  ["koi8-r", "koi8R"],
]);

const encoding = (key: string, labelKey: string, hintKey?: string): Row => ({
  kind: "select",
  key,
  labelKey: K(labelKey),
  hintKey: hintKey && K(hintKey),
  choices: () => ENCODINGS,
});

export const FILE_ENCODINGS: readonly Section[] = [
  {
    rows: [
      encoding("editor.encodings.global", "encodings.global", "fileEncodings.decodesFilesOutsideTheProject"),
      encoding("editor.encodings.project", "encodings.project", "fileEncodings.encodingOfNewFilesDecodes"),
    ],
  },
  {
    titleKey: K("encodings.propertiesTitle"),
    rows: [
      encoding("editor.encodings.properties", "encodings.properties"),
      check("editor.encodings.nativeToAscii", "encodings.nativeToAscii"),
    ],
  },
  {
    hintKey: K("encodings.note"),
    rows: [
      {
        kind: "select",
        key: "editor.encodings.utf8Bom",
        labelKey: K("encodings.utf8Bom"),
        choices: () =>
          choices("encodings", [
            ["never", "noBom"],
            ["always", "withBom"],
            ["windows", "windowsBom"],
          ]),
      },
    ],
  },
];

export const INLAY_HINTS: readonly Section[] = [
  {
    rows: [
      check("editor.inlayHints", "inlay.show"),
      check("editor.inlay.types", "inlay.types", { disabled: unless("editor.inlayHints"), indent: true }),
      check("editor.inlay.parameters", "inlay.parameters", { disabled: unless("editor.inlayHints"), indent: true }),
      check("editor.inlay.other", "inlay.other", { disabled: unless("editor.inlayHints"), indent: true }),
      custom(["inlay.showFor"], () => (
        <LanguageSwitches
          settingKey="editor.inlay.disabledLanguages"
          enabledKey="editor.inlayHints"
          titleKey={K("inlay.showFor")}
          groupKey={K("inlayHints.languages")}
        />
      )),
    ],
  },
  {
    titleKey: K("inlay.codeVision"),
    rows: [
      check("editor.inlay.codeVisionUsages", "inlay.usages"),
      check("editor.inlay.codeVisionAuthor", "inlay.codeAuthor"),
    ],
  },
];

// The general sections of Code Style (its "General" tab).
export const CODE_STYLE_GENERAL: readonly Section[] = [
  {
    rows: [
      {
        kind: "select",
        key: "editor.codeStyle.lineSeparator",
        labelKey: K("codeStyle.lineSeparator"),
        hintKey: K("codeStyle.usedForNewFiles"),
        choices: () =>
          choices("codeStyle", [
            ["system", "systemDependent"],
            ["lf", "lf"],
            ["crlf", "crlf"],
            ["cr", "cr"],
          ]),
      },
      {
        kind: "number",
        key: "editor.codeStyle.hardWrapAt",
        labelKey: K("codeStyle.hardWrapAt"),
        min: 1,
        max: 999,
        integer: true,
        unitKey: K("codeStyle.columns"),
      },
      custom(["codeStyle.visualGuides", "codeStyle.guidesHint"], VisualGuides),
    ],
  },
  {
    titleKey: K("codeStyle.indentsDetection"),
    rows: [check("editor.codeStyle.detectIndents", "codeStyle.detectIndents")],
  },
  {
    titleKey: K("codeStyle.editorconfigTitle"),
    rows: [
      check("editor.codeStyle.editorconfig", "codeStyle.editorconfig", {
        hintKey: K("codeStyle.editorconfigFilesOverrideIndentationLine"),
      }),
    ],
  },
];

const TAGS = "editor.codeStyle.formatterTagsEnabled";

export const CODE_STYLE_FORMATTER: readonly Section[] = [
  {
    titleKey: K("codeStyle.excludeFromFormatting"),
    rows: [
      custom(["codeStyle.doNotFormat", "codeStyle.doNotFormatHint"], () => (
        <ListField
          settingKey="editor.codeStyle.doNotFormat"
          labelKey={K("codeStyle.doNotFormat")}
          hintKey={K("codeStyle.doNotFormatHint")}
          placeholder={text(K("ui.doNotFormatPlaceholder"))}
          titleKey={K("codeStyle.glob")}
        />
      )),
    ],
  },
  {
    rows: [
      check(TAGS, "codeStyle.formatterTags"),
      {
        kind: "text",
        key: "editor.codeStyle.formatterOffTag",
        labelKey: K("codeStyle.off"),
        placeholderKey: K("codeStyle.formatterOff"),
        disabled: unless(TAGS),
        indent: true,
      },
      {
        kind: "text",
        key: "editor.codeStyle.formatterOnTag",
        labelKey: K("codeStyle.on"),
        placeholderKey: K("codeStyle.formatterOn"),
        disabled: unless(TAGS),
        indent: true,
      },
      check("editor.codeStyle.formatterTagsRegexp", "codeStyle.formatterRegexp", {
        disabled: unless(TAGS),
        indent: true,
      }),
    ],
  },
];

export const CODE_STYLE_OTHER: readonly Section[] = [
  {
    titleKey: K("codeStyle.tabsAndIndents"),
    rows: [
      custom(["codeStyle.useTab"], () => (
        <InvertedCheck settingKey="editor.insertSpaces" labelKey={K("codeStyle.useTab")} />
      )),
      { kind: "number", key: "editor.tabSize", labelKey: K("codeStyle.tabSize"), min: 1, max: 16, integer: true },
    ],
  },
];

export const FILES_IGNORED: readonly Section[] = [
  {
    titleKey: K("files.ignoreTitle"),
    rows: [
      custom(["files.ignoredNames", "files.ignoredNamesHint"], () => (
        <PatternField
          settingKey="files.ignoredNames"
          labelKey={K("files.ignoredNames")}
          hintKey={K("files.ignoredNamesHint")}
        />
      )),
      custom(["files.exclude", "files.excludeHint"], () => (
        <PatternField settingKey="files.exclude" labelKey={K("files.exclude")} hintKey={K("files.excludeHint")} />
      )),
    ],
  },
];
