// The editor pages' own controls, drawn where the generic rows cannot say it: a check box shown
// inverted, lists typed as text, visual guides, font weights, the font family, per-language
// switches, gutter icons, the tab rows and the close button.
import { useId, useState, type KeyboardEvent, type ReactNode } from "react";
import { Checkbox, Input, Radio, Select } from "../../components";
import { useSettingsPage } from "../../floor/settingsPages";
import { text } from "../../i18n";
import { label, type Choice } from "../options";
import { PatternList } from "../PatternList";
import { useEditorLanguages } from "./languages";
import { guidesText, isListedWeight, parseGuides, snapWeight, WEIGHTS } from "./rules";

export const K = (key: string) => `editorPages.${key}`;

// A row with its label (bound to the control `id`), the control and its hint.
export function LabelledField({
  settingKeys,
  labelKey,
  hintKey,
  id,
  children,
}: {
  settingKeys?: string;
  labelKey: string;
  hintKey?: string;
  id: string;
  children: ReactNode;
}) {
  return (
    <div className="tk-set-row tk-set-field" data-setting-keys={settingKeys}>
      <label htmlFor={id} className="tk-label">
        {label(labelKey)}
      </label>
      {children}
      {hintKey && <div className="tk-field-hint tk-set-hint">{label(hintKey)}</div>}
    </div>
  );
}

const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((s): s is string => typeof s === "string") : []);

// A select on the row of the check box that enables it; disabled it shows its value.
export function InlineSelect({
  settingKey,
  labelKey,
  choices,
  enabledBy,
}: {
  settingKey: string;
  labelKey: string;
  choices: readonly Choice[];
  enabledBy: string;
}) {
  const page = useSettingsPage();
  const value = page.value(settingKey);
  return (
    <Select
      aria-label={text(labelKey)}
      data-setting-keys={settingKey}
      value={String(value ?? choices[0]?.value ?? "")}
      disabled={page.value(enabledBy) !== true}
      onChange={(e) => {
        const chosen = choices.find((c) => String(c.value) === e.target.value);
        if (chosen) page.set(settingKey, chosen.value);
      }}
    >
      {choices.map((c) => (
        <option key={String(c.value)} value={String(c.value)}>
          {c.label ?? (c.labelKey ? text(c.labelKey) : String(c.value))}
        </option>
      ))}
    </Select>
  );
}

export function InvertedCheck({ settingKey, labelKey }: { settingKey: string; labelKey: string }) {
  const page = useSettingsPage();
  return (
    <div className="tk-set-row" data-setting-keys={settingKey}>
      <Checkbox
        label={label(labelKey)}
        checked={page.value(settingKey) === false}
        onChange={(e) => page.set(settingKey, !e.target.checked)}
      />
    </div>
  );
}

// A list of texts typed with ";" (or, for `comma`, "," too) between them.
export function ListField({
  settingKey,
  labelKey,
  hintKey,
  placeholder,
  titleKey,
  disabled,
}: {
  settingKey: string;
  labelKey: string;
  hintKey?: string;
  placeholder?: string;
  // What each entry is, shown on hover.
  titleKey?: string;
  disabled?: boolean;
}) {
  const page = useSettingsPage();
  const [typed, setTyped] = useState<string | null>(null);
  const id = useId();
  return (
    <LabelledField settingKeys={settingKey} labelKey={labelKey} hintKey={hintKey} id={id}>
      <Input
        id={id}
        value={typed ?? strings(page.value(settingKey)).join("; ")}
        placeholder={placeholder}
        title={titleKey && text(titleKey)}
        disabled={disabled}
        onChange={(e) => {
          setTyped(e.target.value);
          page.set(
            settingKey,
            e.target.value
              .split(";")
              .map((p) => p.trim())
              .filter((p) => p !== ""),
          );
        }}
        onBlur={() => setTyped(null)}
      />
    </LabelledField>
  );
}

// A list of patterns edited row by row.
export function PatternField({
  settingKey,
  labelKey,
  hintKey,
}: {
  settingKey: string;
  labelKey: string;
  hintKey?: string;
}) {
  const page = useSettingsPage();
  return (
    <div className="tk-set-row tk-set-field" data-setting-keys={settingKey}>
      <span className="tk-label">{label(labelKey)}</span>
      <PatternList
        label={text(labelKey)}
        patterns={strings(page.value(settingKey))}
        onChange={(next) => page.set(settingKey, next)}
      />
      {hintKey && <div className="tk-field-hint tk-set-hint">{label(hintKey)}</div>}
    </div>
  );
}

export function VisualGuides() {
  const page = useSettingsPage();
  const key = "editor.codeStyle.visualGuides";
  const [typed, setTyped] = useState<string | null>(null);
  const id = useId();
  const invalid = typed !== null && parseGuides(typed) === null;
  return (
    <LabelledField settingKeys={key} labelKey={K("codeStyle.visualGuides")} hintKey={K("codeStyle.guidesHint")} id={id}>
      <Input
        id={id}
        aria-invalid={invalid || undefined}
        className={invalid ? "tk-input--invalid" : undefined}
        value={typed ?? guidesText(page.value(key))}
        onChange={(e) => {
          setTyped(e.target.value);
          const guides = parseGuides(e.target.value);
          if (guides) page.set(key, guides);
        }}
        onBlur={() => {
          if (!invalid) setTyped(null);
        }}
      />
    </LabelledField>
  );
}

function WeightField({
  settingKey,
  labelKey,
  fallback,
  hintKey,
}: {
  settingKey: string;
  labelKey: string;
  fallback: number;
  hintKey?: string;
}) {
  const page = useSettingsPage();
  const weight = snapWeight(page.value(settingKey), fallback);
  const [custom, setCustom] = useState(false);
  const [typed, setTyped] = useState<string | null>(null);
  const showsCustom = custom || !isListedWeight(weight);
  const id = useId();
  return (
    <LabelledField settingKeys={settingKey} labelKey={labelKey} hintKey={hintKey} id={id}>
      <span className="tk-set-line">
        <Select
          id={id}
          value={showsCustom ? "custom" : String(weight)}
          onChange={(e) => {
            if (e.target.value === "custom") return setCustom(true);
            setCustom(false);
            page.set(settingKey, Number(e.target.value));
          }}
        >
          {WEIGHTS.map((w) => (
            <option key={w} value={String(w)}>
              {`${w} ${text(K(`font.weight${w}`))}`}
            </option>
          ))}
          <option value="custom">{text(K("font.weightCustom"))}</option>
        </Select>
        {showsCustom && (
          <Input
            type="number"
            min={100}
            max={900}
            step={50}
            aria-label={text(K("font.customWeight"))}
            value={typed ?? String(weight)}
            onChange={(e) => {
              setTyped(e.target.value);
              const n = Number(e.target.value);
              if (e.target.value.trim() !== "" && Number.isFinite(n)) page.set(settingKey, snapWeight(n, fallback));
            }}
            onBlur={() => setTyped(null)}
          />
        )}
      </span>
    </LabelledField>
  );
}

export const MainWeight = () => (
  <WeightField settingKey="editor.fontWeight" labelKey={K("font.mainWeight")} fallback={400} />
);
export const BoldWeight = () => (
  <WeightField
    settingKey="editor.boldFontWeight"
    labelKey={K("font.boldWeight")}
    fallback={700}
    hintKey={K("font.boldHint")}
  />
);

// The fonts delivered with the page, both monospaced.
const FONTS = [
  { name: "JetBrains Mono", monospaced: true },
  { name: "IBM Plex Mono", monospaced: true },
];

export function FontFamily() {
  const page = useSettingsPage();
  const key = "editor.fontFamily";
  const stored = typeof page.value(key) === "string" ? (page.value(key) as string) : "";
  const [typed, setTyped] = useState<string | null>(null);
  const [open, setOpen] = useState(false);
  const [at, setAt] = useState(0);
  const [monoOnly, setMonoOnly] = useState(true);
  const shown = typed ?? stored;
  const listed = FONTS.filter(
    (f) => (!monoOnly || f.monospaced) && (typed === null || f.name.toLowerCase().includes(typed.toLowerCase())),
  );
  const id = useId();
  const take = (name: string) => {
    setTyped(null);
    setOpen(false);
    if (name.trim() !== "") page.set(key, name.trim());
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      setOpen(true);
      setAt((i) => Math.max(0, Math.min(listed.length - 1, i + (e.key === "ArrowDown" ? 1 : -1))));
    } else if (e.key === "Enter") {
      e.preventDefault();
      take(open && listed[at] ? listed[at].name : shown);
    } else if (e.key === "Escape" && open) {
      e.preventDefault();
      e.stopPropagation();
      setOpen(false);
    }
  };
  const unknown = stored !== "" && !FONTS.some((f) => f.name.toLowerCase() === stored.toLowerCase());
  const cleared = typed !== null && typed.trim() === "";
  return (
    <LabelledField settingKeys={key} labelKey={K("font.font")} id={id}>
      <span className="tk-set-combo">
        <Input
          id={id}
          role="combobox"
          aria-expanded={open}
          value={shown}
          onChange={(e) => {
            setTyped(e.target.value);
            setOpen(true);
            setAt(0);
          }}
          onFocus={() => setOpen(true)}
          onBlur={() => {
            if (typed !== null) take(typed);
            setOpen(false);
          }}
          onKeyDown={onKey}
        />
        {open && listed.length === 0 && typed !== null && !cleared && (
          <div className="tk-set-combo-list" role="status">
            {text("settings.font.noMatch", { name: typed.trim() })}
          </div>
        )}
        {open && listed.length > 0 && (
          <ul role="listbox" className="tk-set-combo-list">
            {listed.map((f, i) => (
              <li
                key={f.name}
                role="option"
                aria-selected={i === at}
                onMouseDown={(e) => {
                  e.preventDefault();
                  take(f.name);
                }}
              >
                {f.name}
                <span className="tk-hint">
                  {" "}
                  {text(f.monospaced ? "settings.font.monospaced" : "settings.font.proportional")}
                </span>
              </li>
            ))}
          </ul>
        )}
      </span>
      <Checkbox label={label(K("font.monoOnly"))} checked={monoOnly} onChange={(e) => setMonoOnly(e.target.checked)} />
      <div className="tk-field-hint tk-set-hint">{text("settings.font.hint")}</div>
      {unknown && <div className="tk-field-hint tk-set-hint">{text(K("font.notFound"))}</div>}
      {cleared && <div className="tk-field-hint tk-set-hint">{text("settings.font.empty")}</div>}
      {!cleared && shown === "" && <div className="tk-field-hint tk-set-hint">{text("settings.font.none")}</div>}
    </LabelledField>
  );
}

const stripFamily = (f: string) => f.replace(/["\\;{}]/g, "").trim();

// The sample drawn with the page's staged font values.
export function FontPreview() {
  const page = useSettingsPage();
  const [sample, setSample] = useState(() => text(K("font.previewSample")));
  const family = typeof page.value("editor.fontFamily") === "string" ? (page.value("editor.fontFamily") as string) : "";
  const fallback =
    typeof page.value("editor.fallbackFont") === "string" ? (page.value("editor.fallbackFont") as string) : "";
  const families = [family, fallback]
    .map(stripFamily)
    .filter((f) => f !== "")
    .map((f) => `"${f}"`);
  const num = (key: string, d: number) => (typeof page.value(key) === "number" ? (page.value(key) as number) : d);
  return (
    <div className="tk-set-row tk-set-field">
      <span className="tk-label">{label(K("font.preview"))}</span>
      <textarea
        aria-label={text(K("font.preview"))}
        className="tk-set-font-preview"
        value={sample}
        onChange={(e) => setSample(e.target.value)}
        rows={4}
        style={{
          fontFamily: [...families, "var(--tk-font-editor, monospace)"].join(", "),
          fontSize: `${num("editor.fontSize", 13)}px`,
          lineHeight: `${num("editor.lineHeight", 22)}px`,
          fontWeight: snapWeight(page.value("editor.fontWeight"), 400),
          fontVariantLigatures: page.value("editor.ligatures") === true ? "normal" : "none",
        }}
      />
    </div>
  );
}

// One check box per language, checked while the language is not in the list.
export function LanguageSwitches({
  settingKey,
  enabledKey,
  titleKey,
  groupKey,
}: {
  settingKey: string;
  enabledKey: string;
  titleKey: string;
  groupKey: string;
}) {
  const page = useSettingsPage();
  const { listed } = useEditorLanguages();
  const off = strings(page.value(settingKey));
  const disabled = page.value(enabledKey) !== true;
  return (
    <div className="tk-set-row" data-setting-keys={settingKey}>
      <span className="tk-label">{label(titleKey)}</span>
      <div className="tk-set-columns tk-set-columns--two" role="group" aria-label={text(groupKey)}>
        {listed.map((l) => (
          <Checkbox
            key={l.id}
            label={l.name}
            disabled={disabled}
            checked={!off.includes(l.id)}
            onChange={(e) => page.set(settingKey, e.target.checked ? off.filter((id) => id !== l.id) : [...off, l.id])}
          />
        ))}
      </div>
    </div>
  );
}

// What each switch's marks stand for, under its label.
const GUTTER_SHOWS: Record<string, readonly string[]> = {
  run: ["runConfigurations", "test"],
  bookmarks: [],
  inheritors: ["implementations", "subclasses"],
  supers: ["superMethod", "overrides", "implements"],
};
const GUTTER_IDS = Object.keys(GUTTER_SHOWS);
export const GUTTER_KINDS = Object.values(GUTTER_SHOWS).flatMap((kinds) =>
  kinds.map((k) => `general_gutterIcons.${k}`),
);

export function GutterIcons() {
  const page = useSettingsPage();
  const key = "editor.gutterIconsDisabled";
  const off = strings(page.value(key));
  const disabled = page.value("editor.showGutterIcons") !== true;
  return (
    <div className="tk-set-row tk-set-indent" data-setting-keys={key}>
      {GUTTER_IDS.map((id) => (
        <div key={id} data-gutter-kind={id}>
          <Checkbox
            label={label(K(`gutter.${id}`))}
            disabled={disabled}
            checked={!off.includes(id)}
            onChange={(e) => page.set(key, e.target.checked ? off.filter((o) => o !== id) : [...off, id])}
          />
          {GUTTER_SHOWS[id].length > 0 && (
            <div className="tk-field-hint tk-set-hint tk-set-indent">
              {GUTTER_SHOWS[id].map((k, i) => (
                <span key={k}>
                  {i > 0 && " · "}
                  {label(K(`general_gutterIcons.${k}`))}
                </span>
              ))}
            </div>
          )}
        </div>
      ))}
    </div>
  );
}

export function TabRows() {
  const page = useSettingsPage();
  const placement = page.value("editor.tabs.placement");
  const disabled = placement === "none" || placement === "left" || placement === "right";
  const multiple = page.value("editor.tabs.multipleRows") === true;
  const overflow = page.value("editor.tabs.oneRowOverflow") === "squeeze" ? "squeeze" : "scroll";
  const name = useId();
  return (
    <div
      className="tk-set-row"
      role="radiogroup"
      aria-label={text(K("general_editorTabs.showTabsIn"))}
      data-setting-keys="editor.tabs.multipleRows editor.tabs.oneRowOverflow"
    >
      <span className="tk-label">{label(K("general_editorTabs.showTabsIn"))}</span>
      <Radio
        name={name}
        label={label(K("tabs.oneRow"))}
        checked={!multiple}
        disabled={disabled}
        onChange={() => page.set("editor.tabs.multipleRows", false)}
      />
      <div className="tk-set-indent">
        {(["scroll", "squeeze"] as const).map((o) => (
          <Radio
            key={o}
            name={`${name}-overflow`}
            label={label(K(`tabs.${o}`))}
            checked={overflow === o}
            disabled={disabled || multiple}
            onChange={() => page.set("editor.tabs.oneRowOverflow", o)}
          />
        ))}
      </div>
      <Radio
        name={name}
        label={label(K("tabs.multipleRows"))}
        checked={multiple}
        disabled={disabled}
        onChange={() => page.set("editor.tabs.multipleRows", true)}
      />
    </div>
  );
}

export function CloseButtonPosition() {
  const page = useSettingsPage();
  const id = useId();
  const shown =
    page.value("editor.tabs.showCloseButton") === false
      ? "none"
      : page.value("editor.tabs.closeButtonPosition") === "left"
        ? "left"
        : "right";
  return (
    <LabelledField
      settingKeys="editor.tabs.showCloseButton editor.tabs.closeButtonPosition"
      labelKey={K("tabs.closeButtonPosition")}
      id={id}
    >
      <Select
        id={id}
        value={shown}
        onChange={(e) => {
          const v = e.target.value;
          page.set("editor.tabs.showCloseButton", v !== "none");
          if (v !== "none") page.set("editor.tabs.closeButtonPosition", v);
        }}
      >
        <option value="right">{text(K("tabs.right"))}</option>
        <option value="left">{text(K("tabs.left"))}</option>
        <option value="none">{text(K("tabs.none"))}</option>
      </Select>
    </LabelledField>
  );
}
