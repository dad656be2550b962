// IntelliJ .icls colour schemes read into the editor's colour variables. The text is parsed as
// plain XML by the page's own parser: a document type (and so any entity) is refused before parsing,
// and nothing in the file is ever run or fetched.

// Real schemes are a few hundred kilobytes at most.
const ICLS_LIMIT = 2 * 1024 * 1024;

export interface IclsScheme {
  name: string;
  dark: boolean;
  // CSS variable → value.
  variables: Record<string, string>;
  applied: number;
  skipped: number;
}

type IclsResult = { ok: true; scheme: IclsScheme } | { ok: false; reason: "tooLarge" | "invalid" };

const COLOR_OPTIONS: Record<string, string> = {
  CARET_COLOR: "--tk-editor-caret",
  CARET_ROW_COLOR: "--tk-editor-current-line",
  SELECTION_BACKGROUND: "--tk-editor-selection",
  INACTIVE_SELECTION_BACKGROUND: "--tk-editor-selection-inactive",
  GUTTER_BACKGROUND: "--tk-editor-gutter-bg",
  LINE_NUMBERS_COLOR: "--tk-editor-line-number",
  LINE_NUMBER_ON_CARET_ROW_COLOR: "--tk-editor-line-number-current",
  INDENT_GUIDE: "--tk-editor-indent-guide",
};

// Editor attributes whose BACKGROUND is the variable (TEXT gives foreground and background).
const EDITOR_BACKGROUNDS: Record<string, string> = {
  SEARCH_RESULT_ATTRIBUTES: "--tk-editor-search",
  TEXT_SEARCH_RESULT_ATTRIBUTES: "--tk-editor-search-current",
  MATCHED_BRACE_ATTRIBUTES: "--tk-editor-brace",
  FOLDED_TEXT_ATTRIBUTES: "--tk-editor-fold-chip",
};

const DEFAULTS: Record<string, string> = {
  DEFAULT_KEYWORD: "keyword",
  DEFAULT_IDENTIFIER: "variable",
  DEFAULT_LOCAL_VARIABLE: "variable",
  DEFAULT_PARAMETER: "variable",
  DEFAULT_CONSTANT: "constant",
  DEFAULT_INSTANCE_FIELD: "property",
  DEFAULT_STATIC_FIELD: "property",
  DEFAULT_FUNCTION_DECLARATION: "function",
  DEFAULT_FUNCTION_CALL: "function-call",
  DEFAULT_PREDEFINED_SYMBOL: "builtin",
  DEFAULT_CLASS_NAME: "type",
  DEFAULT_INTERFACE_NAME: "type",
  DEFAULT_NUMBER: "number",
  DEFAULT_STRING: "string",
  DEFAULT_VALID_STRING_ESCAPE: "escape",
  DEFAULT_INVALID_STRING_ESCAPE: "invalid",
  DEFAULT_LINE_COMMENT: "comment",
  DEFAULT_BLOCK_COMMENT: "comment",
  DEFAULT_DOC_COMMENT: "doc-comment",
  DEFAULT_METADATA: "decorator",
  DEFAULT_OPERATION_SIGN: "punct",
  DEFAULT_BRACES: "punct",
  DEFAULT_BRACKETS: "punct",
  DEFAULT_PARENTHS: "punct",
  DEFAULT_DOT: "punct",
  DEFAULT_COMMA: "punct",
  DEFAULT_SEMICOLON: "punct",
  DEFAULT_MARKUP_TAG: "tag",
  DEFAULT_MARKUP_ATTRIBUTE: "attribute",
  BAD_CHARACTER: "invalid",
  PY_SELF_PARAMETER: "self",
  PY_DOC_STRING: "docstring",
  PY_BUILTIN_NAME: "builtin",
  PY_DECORATOR: "decorator",
  MARKDOWN_HEADER_LEVEL_1: "markup-heading",
  MARKDOWN_CODE_SPAN: "markup-code",
  MARKDOWN_LINK_TEXT: "link",
  REGEXP: "regexp",
};

// The language-prefixed names (JAVA_, KOTLIN_ and none) of these.
const PREFIXED: Record<string, string> = {
  KEYWORD: "keyword",
  NUMBER: "number",
  STRING: "string",
  VALID_STRING_ESCAPE: "escape",
  LINE_COMMENT: "comment",
  BLOCK_COMMENT: "comment",
  DOC_COMMENT: "doc-comment",
  CLASS_NAME: "type",
  INTERFACE: "type",
  ANNOTATION_NAME: "decorator",
  LOCAL_VARIABLE: "variable",
  PARAMETER: "variable",
  INSTANCE_FIELD: "property",
  STATIC_FIELD: "property",
  FUNCTION_DECLARATION: "function",
  METHOD_DECLARATION: "function",
  FUNCTION_CALL: "function-call",
  METHOD_CALL: "function-call",
  OPERATION_SIGN: "punct",
  BRACES: "punct",
  BRACKETS: "punct",
  PARENTHS: "punct",
};

/** @testOnly */
export function syntaxRole(option: string): string | null {
  if (option in DEFAULTS) return DEFAULTS[option];
  for (const prefix of ["JAVA_", "KOTLIN_", ""])
    if (option.startsWith(prefix) && option.slice(prefix.length) in PREFIXED)
      return PREFIXED[option.slice(prefix.length)];
  return null;
}

// 1 to 6 hex digits, zero-padded, lower-cased; null otherwise.
/** @testOnly */
export function iclsColour(v: string | null): string | null {
  if (v === null || !/^[0-9a-fA-F]{1,6}$/.test(v.trim())) return null;
  return `#${v.trim().padStart(6, "0").toLowerCase()}`;
}

const EFFECTS: Record<string, string> = { "0": "underline", "1": "wave", "3": "strikeout", "4": "underline" };

const children = (el: Element, tag: string) => [...el.children].filter((c) => c.tagName === tag);

const darkByLuminance = (hex: string) => {
  const n = parseInt(hex.slice(1), 16);
  return 0.299 * (n >> 16) + 0.587 * ((n >> 8) & 255) + 0.114 * (n & 255) < 128;
};

export function parseIcls(text: string, parse: (xml: string) => Document = defaultParse): IclsResult {
  if (text.length > ICLS_LIMIT) return { ok: false, reason: "tooLarge" };
  // No document type at all: no entity can be declared, expanded or fetched.
  if (/<!DOCTYPE/i.test(text) || /<!ENTITY/i.test(text)) return { ok: false, reason: "invalid" };
  const doc = parse(text);
  const root = doc.documentElement;
  if (!root || doc.doctype || doc.getElementsByTagName("parsererror").length > 0)
    return { ok: false, reason: "invalid" };
  const name = root.getAttribute("name")?.trim() ?? "";
  if (root.tagName !== "scheme" || name === "") return { ok: false, reason: "invalid" };

  const variables: Record<string, string> = {};
  let applied = 0;
  let skipped = 0;
  const put = (variable: string, value: string | null) => {
    if (value === null) return void skipped++;
    variables[variable] = value;
    applied++;
  };

  for (const colors of children(root, "colors"))
    for (const option of children(colors, "option")) {
      const variable = COLOR_OPTIONS[option.getAttribute("name") ?? ""];
      if (!variable) skipped++;
      else put(variable, iclsColour(option.getAttribute("value")));
    }

  for (const attributes of children(root, "attributes"))
    for (const option of children(attributes, "option")) {
      const optionName = option.getAttribute("name") ?? "";
      const values = new Map<string, string | null>();
      for (const value of children(option, "value"))
        for (const o of children(value, "option")) values.set(o.getAttribute("name") ?? "", o.getAttribute("value"));
      const colour = (key: string) => iclsColour(values.get(key) ?? null);
      if (optionName === "TEXT") {
        if (values.has("FOREGROUND")) put("--tk-editor-fg", colour("FOREGROUND"));
        if (values.has("BACKGROUND")) put("--tk-editor-bg", colour("BACKGROUND"));
        continue;
      }
      if (optionName in EDITOR_BACKGROUNDS) {
        if (values.has("BACKGROUND")) put(EDITOR_BACKGROUNDS[optionName], colour("BACKGROUND"));
        continue;
      }
      const role = syntaxRole(optionName);
      if (!role) {
        skipped++;
        continue;
      }
      const token = `--tk-syn-${role}`;
      for (const [key, raw] of values) {
        if (key === "FOREGROUND") put(token, colour(key));
        else if (key === "BACKGROUND") put(`${token}-bg`, colour(key));
        else if (key === "FONT_TYPE") {
          const n = Number(raw);
          if (!Number.isInteger(n) || n < 0 || n > 3) skipped++;
          else {
            variables[`${token}-bold`] = n & 1 ? "bold" : "normal";
            variables[`${token}-italic`] = n & 2 ? "italic" : "normal";
            applied++;
          }
        } else if (key === "EFFECT_TYPE") put(`${token}-effect`, EFFECTS[raw ?? ""] ?? null);
        else if (key === "EFFECT_COLOR") put(`${token}-effect-color`, colour(key));
        else skipped++;
      }
    }

  const parent = (root.getAttribute("parent_scheme") ?? "").toLowerCase();
  const background = variables["--tk-editor-bg"];
  const dark =
    parent === "darcula" || parent === "dark"
      ? true
      : parent === "default" || parent === "light"
        ? false
        : background
          ? darkByLuminance(background)
          : false;
  return { ok: true, scheme: { name, dark, variables, applied, skipped } };
}

function defaultParse(xml: string): Document {
  return new DOMParser().parseFromString(xml, "application/xml");
}

// The mapped colours as a custom scheme's attributes: the variable without "--tk-syn-" (a role) or
// without "--tk-" (an editor colour), each as its foreground.
export function schemeAttributes(variables: Record<string, string>): Record<string, { foreground: string }> {
  const out: Record<string, { foreground: string }> = {};
  for (const [name, value] of Object.entries(variables)) {
    if (!/^#[0-9a-f]{6}$/.test(value)) continue;
    const key = name.startsWith("--tk-syn-") ? name.slice("--tk-syn-".length) : name.slice("--tk-".length);
    out[key] = { foreground: value };
  }
  return out;
}

// ---- Export ----------------------------------------------------------------------------------

// One option name per variable, for writing a scheme back out.
const EXPORT_SYNTAX: Record<string, string> = {};
for (const [option, role] of Object.entries(DEFAULTS)) EXPORT_SYNTAX[role] ??= option;

const xmlAttr = (v: string) =>
  v.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
function iclsValue(colour: string | undefined): string | null {
  const c = colour?.trim() ?? "";
  if (/^#[0-9a-f]{6}$/i.test(c)) return c.slice(1).toUpperCase();
  if (/^#[0-9a-f]{3}$/i.test(c))
    return [...c.slice(1)]
      .map((d) => d + d)
      .join("")
      .toUpperCase();
  return null;
}

// The .icls text of a scheme: its name, light or dark, and the variables in effect (CSS variable →
// value) mapped back onto IntelliJ's option names.
export function writeIcls(name: string, dark: boolean, variables: Record<string, string>): string {
  const lines = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    `<scheme name="${xmlAttr(name)}" version="142" parent_scheme="${dark ? "Darcula" : "Default"}">`,
    "  <colors>",
  ];
  for (const [option, variable] of Object.entries(COLOR_OPTIONS)) {
    const v = iclsValue(variables[variable]);
    if (v) lines.push(`    <option name="${option}" value="${v}" />`);
  }
  lines.push("  </colors>", "  <attributes>");
  const attribute = (option: string, values: [string, string | null][]) => {
    const given = values.filter((e): e is [string, string] => e[1] !== null);
    if (given.length === 0) return;
    lines.push(`    <option name="${option}">`, "      <value>");
    for (const [key, value] of given) lines.push(`        <option name="${key}" value="${value}" />`);
    lines.push("      </value>", "    </option>");
  };
  attribute("TEXT", [
    ["FOREGROUND", iclsValue(variables["--tk-editor-fg"])],
    ["BACKGROUND", iclsValue(variables["--tk-editor-bg"])],
  ]);
  for (const [option, variable] of Object.entries(EDITOR_BACKGROUNDS))
    attribute(option, [["BACKGROUND", iclsValue(variables[variable])]]);
  for (const [role, option] of Object.entries(EXPORT_SYNTAX)) {
    const token = `--tk-syn-${role}`;
    const bold = variables[`${token}-bold`] === "bold";
    const italic = variables[`${token}-italic`] === "italic";
    attribute(option, [
      ["FOREGROUND", iclsValue(variables[token])],
      ["BACKGROUND", iclsValue(variables[`${token}-bg`])],
      ["FONT_TYPE", bold || italic ? String((bold ? 1 : 0) | (italic ? 2 : 0)) : null],
    ]);
  }
  lines.push("  </attributes>", "</scheme>", "");
  return lines.join("\n");
}

// The variables an export reads from the page, besides the roles' own.
export const EXPORTED_VARIABLES = [
  ...Object.values(COLOR_OPTIONS),
  "--tk-editor-fg",
  "--tk-editor-bg",
  ...Object.values(EDITOR_BACKGROUNDS),
  ...[...new Set(Object.values(DEFAULTS))].flatMap((r) => [
    `--tk-syn-${r}`,
    `--tk-syn-${r}-bg`,
    `--tk-syn-${r}-bold`,
    `--tk-syn-${r}-italic`,
  ]),
];

// The file name of an exported scheme: its name with the characters a file name cannot hold as "_".
export const exportFileName = (name: string) => `${name.replace(/[/\\:*?"<>|]/g, "_")}.icls`;
