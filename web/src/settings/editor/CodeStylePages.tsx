// Code Style: the scheme (the IDE's or the project's) shared by all its pages, the general and
// formatter tabs, Other File Types, and one page per language over `editor.codeStyle.languages`.
import { useId, useState } from "react";
import { Button, Checkbox, Input, Select, Tabs } from "../../components";
import { useSettingsPage, type SettingsScope } from "../../floor/settingsPages";
import { text } from "../../i18n";
import { typedNumber } from "../options";
import { label, OptionSections } from "../options";
import { pickXmlPath } from "./api";
import { K, LabelledField } from "./controls";
import { useEditorLanguages } from "./languages";
import {
  effectiveStyle,
  languageDefaults,
  languageStyles,
  mapOrNone,
  withLanguageStyle,
  type LanguageInfo,
  type LanguageStyle,
} from "./rules";
import { CODE_STYLE_FORMATTER, CODE_STYLE_GENERAL, CODE_STYLE_OTHER } from "./sections";

const CODE_STYLE_KEYS = [
  "editor.tabSize",
  "editor.insertSpaces",
  "editor.codeStyle.lineSeparator",
  "editor.codeStyle.hardWrapAt",
  "editor.codeStyle.visualGuides",
  "editor.codeStyle.detectIndents",
  "editor.codeStyle.editorconfig",
  "editor.codeStyle.languages",
  "editor.codeStyle.doNotFormat",
  "editor.codeStyle.formatterTagsEnabled",
  "editor.codeStyle.formatterOffTag",
  "editor.codeStyle.formatterOnTag",
  "editor.codeStyle.formatterTagsRegexp",
];

function SchemeChoice() {
  const page = useSettingsPage();
  const id = useId();
  const other: SettingsScope = page.scope === "global" ? "project" : "global";
  const copy = () => {
    for (const key of CODE_STYLE_KEYS) {
      const value = page.value(key, page.scope);
      if (value !== undefined && value !== null) page.set(key, value, other);
    }
    page.chooseScope(other);
  };
  return (
    <LabelledField
      labelKey={K("codeStyle.scheme")}
      hintKey={K(page.scope === "global" ? "codeStyle.storedIde" : "codeStyle.storedProject")}
      id={id}
    >
      <span className="tk-set-line">
        <Select id={id} value={page.scope} onChange={(e) => page.chooseScope(e.target.value as SettingsScope)}>
          <option value="global">{text(K("codeStyle.schemeDefault"))}</option>
          {page.projectScopeOffered && <option value="project">{text(K("codeStyle.schemeProject"))}</option>}
        </Select>
        {page.projectScopeOffered && (
          <Button onClick={copy}>
            {text(K(page.scope === "global" ? "codeStyle.copyToProject" : "codeStyle.copyToIde"))}
          </Button>
        )}
      </span>
    </LabelledField>
  );
}

export function CodeStylePage() {
  const [tab, setTab] = useState<"general" | "formatter">("general");
  return (
    <>
      <SchemeChoice />
      <Tabs
        label={text(K("page.codeStyle"))}
        tabs={[
          { id: "general", label: text(K("codeStyle.tabGeneral")) },
          { id: "formatter", label: text(K("codeStyle.tabFormatter")) },
        ]}
        selected={tab}
        onSelect={(id) => setTab(id as "general" | "formatter")}
      />
      <OptionSections sections={tab === "general" ? CODE_STYLE_GENERAL : CODE_STYLE_FORMATTER} />
    </>
  );
}

export function OtherFileTypesPage() {
  return (
    <>
      <SchemeChoice />
      <OptionSections sections={CODE_STYLE_OTHER} />
    </>
  );
}

function StyleNumber({
  labelKey,
  value,
  min,
  max,
  onChange,
}: {
  labelKey: string;
  value: number;
  min: number;
  max: number;
  onChange: (n: number) => void;
}) {
  const [typed, setTyped] = useState<string | null>(null);
  const id = useId();
  const invalid = typed !== null && typedNumber(typed, { min, max, integer: true }) === null;
  return (
    <div className="tk-set-row tk-set-line">
      <label htmlFor={id} className="tk-label">
        {label(labelKey)}
      </label>
      <Input
        id={id}
        inputMode="numeric"
        aria-invalid={invalid || undefined}
        value={typed ?? String(value)}
        onChange={(e) => {
          setTyped(e.target.value);
          const n = typedNumber(e.target.value, { min, max, integer: true });
          if (n !== null) onChange(n);
        }}
        onBlur={() => setTyped(null)}
      />
    </div>
  );
}

// A few indented lines drawn with the language's effective style.
function StylePreview({ useTab, indent, tabSize }: { useTab: boolean; indent: number; tabSize: number }) {
  const unit = useTab ? "\t" : " ".repeat(indent);
  const sample = ["if (ready) {", `${unit}for (item of items) {`, `${unit}${unit}use(item);`, `${unit}}`, "}"].join(
    "\n",
  );
  return (
    <pre className="tk-set-style-preview" aria-label={text(K("font.preview"))} style={{ tabSize }}>
      {sample}
    </pre>
  );
}

export function LanguageStylePage({ languageId }: { languageId: string }) {
  const page = useSettingsPage();
  const { all } = useEditorLanguages();
  const lang: LanguageInfo | undefined = all.find((l) => l.id === languageId);
  if (!lang) return <SchemeChoice />;
  const key = "editor.codeStyle.languages";
  const all_ = page.value(key);
  const own = languageStyles(all_)[lang.id];
  const defaults = languageDefaults(lang, {
    insertSpaces: page.value("editor.insertSpaces"),
    tabSize: page.value("editor.tabSize"),
    hardWrapAt: page.value("editor.codeStyle.hardWrapAt"),
  });
  const style = effectiveStyle(defaults, own);
  const change = (c: LanguageStyle) => page.set(key, mapOrNone(withLanguageStyle(page.value(key), lang.id, c)));
  const java = lang.id === "java";
  const formatter = own?.formatter ?? "default";
  return (
    <>
      <p className="tk-set-row tk-label">{text(K("ui.languageStyle"), { name: lang.name })}</p>
      <SchemeChoice />
      {java && (
        <fieldset className="tk-fieldset tk-set-section">
          <div className="tk-set-row tk-set-field">
            <label className="tk-label">
              {label(K("codeStyle.formattingProfile"))}
              <Select value={formatter} onChange={(e) => change({ formatter: e.target.value })}>
                <option value="default">{text(K("codeStyle.formatterDefault"))}</option>
                <option value="intellij">{text(K("codeStyle.formatterIntellij"))}</option>
                <option value="custom">{text(K("codeStyle.formatterCustom"))}</option>
              </Select>
            </label>
            <div className="tk-field-hint tk-set-hint">{label(K("codeStyle.formattingProfileHint"))}</div>
          </div>
          {formatter === "custom" && (
            <div className="tk-set-row tk-set-line">
              <label className="tk-label">
                {label(K("codeStyle.eclipseXml"))}
                <Input
                  value={own?.formatterPath ?? ""}
                  onChange={(e) => change({ formatterPath: e.target.value || undefined })}
                />
              </label>
              <Button
                onClick={() =>
                  void pickXmlPath(text(K("codeStyle.eclipseXml"))).then((p) => p && change({ formatterPath: p }))
                }
              >
                {text(K("codeStyle.browse"))}
              </Button>
              <div className="tk-field-hint tk-set-hint">{label(K("ui.eclipseXmlHint"))}</div>
            </div>
          )}
        </fieldset>
      )}
      <fieldset className="tk-fieldset tk-set-section">
        <legend>{label(K("codeStyle.tabsAndIndents"))}</legend>
        <div className="tk-set-row">
          <Checkbox
            label={label(K("codeStyle.useTab"))}
            checked={style.useTab}
            onChange={(e) => change({ useTab: e.target.checked })}
          />
        </div>
        <StyleNumber
          labelKey={K("codeStyle.tabSize")}
          value={style.tabSize}
          min={1}
          max={16}
          onChange={(n) => change({ tabSize: n })}
        />
        <StyleNumber
          labelKey={K("codeStyle.indent")}
          value={style.indent}
          min={1}
          max={16}
          onChange={(n) => change({ indent: n })}
        />
      </fieldset>
      <fieldset className="tk-fieldset tk-set-section">
        <legend>{label(K("codeStyle.wrapping"))}</legend>
        <StyleNumber
          labelKey={K("codeStyle.hardWrapAt")}
          value={style.hardWrapAt}
          min={1}
          max={999}
          onChange={(n) => change({ hardWrapAt: n })}
        />
        <div className="tk-field-hint tk-set-hint">{label(K("codeStyle.hardWrapHint"))}</div>
      </fieldset>
      {lang.lineComment && (
        <fieldset className="tk-fieldset tk-set-section">
          <legend>{label(K("codeStyle.commentCode"))}</legend>
          <div className="tk-set-row">
            <Checkbox
              label={label(K("codeStyle.lineCommentFirstColumn"))}
              checked={style.lineCommentAtFirstColumn}
              onChange={(e) => change({ lineCommentAtFirstColumn: e.target.checked })}
            />
          </div>
          <div className="tk-set-row">
            <Checkbox
              label={label(K("codeStyle.lineCommentAddSpace"))}
              checked={style.lineCommentAddSpace}
              onChange={(e) => change({ lineCommentAddSpace: e.target.checked })}
            />
          </div>
        </fieldset>
      )}
      <StylePreview useTab={style.useTab} indent={style.indent} tabSize={style.tabSize} />
      <div className="tk-set-row tk-set-line">
        <Button
          disabled={!own || Object.keys(own).length === 0}
          onClick={() => page.set(key, mapOrNone(withoutLanguage(page.value(key), lang.id)))}
        >
          {text(K("codeStyle.resetToDefaults"))}
        </Button>
        <span className="tk-hint">
          {defaults.useTab
            ? text(K("codeStyle.defaultsTab"), { name: lang.name })
            : text(K("codeStyle.defaultsSpaces"), { name: lang.name, size: defaults.tabSize })}
        </span>
      </div>
    </>
  );
}

function withoutLanguage(all: unknown, id: string): Record<string, LanguageStyle> {
  const out = { ...languageStyles(all) };
  delete out[id];
  return out;
}
