// Color Scheme: the scheme in use, the user's own schemes (copied, renamed, deleted, imported from
// IntelliJ .icls files), and per-role overrides of any scheme with a live preview. The three keys
// belong to the global layer, whatever scope another page shows.
import { useId, useState } from "react";
import { Alert, Button, Checkbox, Input, Select } from "../../components";
import { useSettingsPage } from "../../floor/settingsPages";
import { text } from "../../i18n";
import { errorText } from "../../ipc";
import { pickSavePath } from "../../ipc/pickers";
import { label, OptionSections, type Section } from "../options";
import { pickSchemeFile, schemeExport } from "./api";
import { K, LabelledField } from "./controls";
import { EDITOR_SCHEMES } from "../../view";
import { EXPORTED_VARIABLES, exportFileName, parseIcls, schemeAttributes, writeIcls, type IclsScheme } from "./icls";
import {
  BUILT_IN_SCHEMES,
  customSchemes,
  hexColour,
  keepBothName,
  mapOrNone,
  newSchemeId,
  roleOverrides,
  ROLES,
  schemeVariables,
  THEME_DEFAULT,
  withoutScheme,
  withRoleOverride,
  type CustomScheme,
  type Effect,
  type RoleOverride,
} from "./rules";
import { roleNameKey } from "./roleNames";

const SCHEME = "editor.colorScheme";
const CUSTOM = "editor.customSchemes";
const OVERRIDES = "editor.colorOverrides";

const OPTIONS: readonly Section[] = [
  {
    rows: [
      {
        kind: "check",
        key: "editor.semanticHighlighting",
        labelKey: K("scheme.semanticHighlighting"),
        hintKey: K("colorScheme.localVariablesAndParametersGet"),
        scope: "global",
      },
      {
        kind: "check",
        key: "editor.rainbowBrackets",
        labelKey: K("scheme.rainbowBrackets"),
        hintKey: K("colorScheme.colorAndByNestingDepth"),
        scope: "global",
      },
    ],
  },
];

const BUILT_IN_KEYS: Record<string, string> = {
  "dark-hc": "darkHc",
  "solarized-light": "solarizedLight",
  "solarized-dark": "solarizedDark",
  "one-light": "oneLight",
  "one-dark": "oneDark",
};

const roleName = (role: string) => text(roleNameKey(role));
const builtInName = (id: string) => text(`editor.scheme.${BUILT_IN_KEYS[id]}`);

// Nine lines of a small program, each token with its role; line 7 is the caret line.
const SAMPLE: [string, string | null][][] = [
  [["@Service", "decorator"]],
  [
    ["class", "keyword"],
    [" ", null],
    ["Counter", "type"],
    [" {", "punct"],
  ],
  [
    ["  ", null],
    ["/** The running total. */", "doc-comment"],
  ],
  [
    ["  ", null],
    ["private", "keyword"],
    [" ", null],
    ["total", "property"],
    [" = ", "punct"],
    ["0", "number"],
    [";", "punct"],
  ],
  [
    ["  ", null],
    ["add", "function"],
    ["(", "punct"],
    ["step", "variable"],
    [") {", "punct"],
  ],
  [
    ["    ", null],
    ["// counts up", "comment"],
  ],
  [
    ["    ", null],
    ["this", "self"],
    [".", "punct"],
    ["total", "property"],
    [" += ", "punct"],
    ["step", "variable"],
    [";", "punct"],
  ],
  [
    ["    ", null],
    ["log", "function-call"],
    ["(", "punct"],
    ['"total\\n"', "string"],
    [", ", "punct"],
    ["/t[0-9]+/", "regexp"],
    [");", "punct"],
  ],
  [["}", "punct"]],
];

function ColourField({
  labelKey,
  value,
  onChange,
}: {
  labelKey: string;
  value: string | undefined;
  onChange: (v: string | undefined) => void;
}) {
  const [typed, setTyped] = useState<string | null>(null);
  const on = value !== undefined;
  const invalid = typed !== null && hexColour(typed) === null;
  return (
    <div className="tk-set-row tk-set-line">
      <Checkbox
        label={label(labelKey)}
        checked={on}
        onChange={(e) => onChange(e.target.checked ? "#808080" : undefined)}
      />
      {on && (
        <>
          <input
            type="color"
            aria-label={text(labelKey)}
            title={text("settings.form.customColour")}
            value={value.length === 4 ? `#${[...value.slice(1)].map((c) => c + c).join("")}` : value}
            onChange={(e) => onChange(e.target.value.toLowerCase())}
          />
          <Input
            aria-label={text(K("scheme.hexOf"), { what: text(labelKey) })}
            aria-invalid={invalid || undefined}
            placeholder={text("settings.form.hexPlaceholder")}
            title={text("settings.form.customColourHex")}
            value={typed ?? value}
            onChange={(e) => {
              setTyped(e.target.value);
              const hex = hexColour(e.target.value);
              if (hex) onChange(hex);
            }}
            onBlur={() => setTyped(null)}
          />
        </>
      )}
    </div>
  );
}

function AttributeEditor({
  role,
  override,
  onChange,
}: {
  role: string;
  override: RoleOverride;
  onChange: (o: RoleOverride) => void;
}) {
  const effectId = useId();
  const set = (patch: Partial<RoleOverride>) => onChange({ ...override, ...patch });
  return (
    <div className="tk-set-attributes" aria-label={text(K("scheme.attributesOf"), { role: roleName(role) })}>
      <div className="tk-set-row">
        <Checkbox
          label={label(K("scheme.bold"))}
          checked={override.bold === true}
          onChange={(e) => set({ bold: e.target.checked || undefined })}
        />
        <Checkbox
          label={label(K("scheme.italic"))}
          checked={override.italic === true}
          onChange={(e) => set({ italic: e.target.checked || undefined })}
        />
      </div>
      <ColourField
        labelKey={K("scheme.foreground")}
        value={override.foreground}
        onChange={(v) => set({ foreground: v })}
      />
      <ColourField
        labelKey={K("scheme.background")}
        value={override.background}
        onChange={(v) => set({ background: v })}
      />
      <div className="tk-set-row tk-set-line">
        <Checkbox
          label={label(K("scheme.effects"))}
          checked={override.effect !== undefined}
          onChange={(e) =>
            set(
              e.target.checked
                ? { effect: "underline", effectColor: "#808080" }
                : { effect: undefined, effectColor: undefined },
            )
          }
        />
        {override.effect && (
          <Select
            id={effectId}
            aria-label={text(K("ui.effect"))}
            value={override.effect}
            onChange={(e) => set({ effect: e.target.value as Effect })}
          >
            <option value="underline">{text(K("scheme.underscored"))}</option>
            <option value="wave">{text(K("scheme.underwaved"))}</option>
            <option value="strikeout">{text(K("scheme.strikeout"))}</option>
          </Select>
        )}
      </div>
      {override.effect && (
        <ColourField
          labelKey={K("scheme.effectColor")}
          value={override.effectColor}
          onChange={(v) => set({ effectColor: v ?? "#808080" })}
        />
      )}
      <p className="tk-hint">{text(K("scheme.inherited"))}</p>
    </div>
  );
}

type Notice = { tone: "info" | "error"; text: string } | null;
type Clash = { scheme: IclsScheme; customId: string | null } | null;

export function ColorSchemePage() {
  const page = useSettingsPage();
  const get = (key: string) => page.value(key, "global");
  const set = (key: string, value: unknown) => page.set(key, value, "global");
  const schemes = customSchemes(get(CUSTOM));
  const storedId = get(SCHEME);
  const selected =
    typeof storedId === "string" && (storedId === THEME_DEFAULT || storedId in BUILT_IN_KEYS || storedId in schemes)
      ? storedId
      : THEME_DEFAULT;
  const custom: CustomScheme | null = schemes[selected] ?? null;
  const overrides = roleOverrides(get(OVERRIDES), selected);
  const [role, setRole] = useState<string>("keyword");
  const [notice, setNotice] = useState<Notice>(null);
  const [clash, setClash] = useState<Clash>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [deleting, setDeleting] = useState(false);
  const selectId = useId();
  const dark = document.documentElement.dataset.theme === "dark";

  const allNames = () => [
    text("editor.scheme.default"),
    ...BUILT_IN_SCHEMES.map(([id]) => builtInName(id)),
    ...Object.values(schemes).map((s) => s.name),
  ];
  const addScheme = (scheme: CustomScheme, replacing: string | null = null) => {
    const id = replacing ?? newSchemeId(scheme.name, Object.keys(schemes));
    set(CUSTOM, { ...schemes, [id]: scheme });
    if (replacing) set(OVERRIDES, mapOrNone(withoutScheme(get(OVERRIDES), replacing)));
    set(SCHEME, id);
  };
  const store = (s: IclsScheme, name: string, replacing: string | null) => {
    addScheme({ name, parent: s.dark ? "dark" : "light", attributes: schemeAttributes(s.variables) }, replacing);
    setNotice({ tone: "info", text: text(K("scheme.applied"), { applied: s.applied, skipped: s.skipped }) });
  };

  const importScheme = async () => {
    setNotice(null);
    setClash(null);
    let file: { path: string; content: string } | null;
    try {
      file = await pickSchemeFile(text(K("scheme.import")));
    } catch (e) {
      setNotice({ tone: "error", text: errorText(e) });
      return;
    }
    if (!file) return;
    const result = parseIcls(file.content);
    if (!result.ok) {
      setNotice({
        tone: "error",
        text: text(result.reason === "tooLarge" ? K("scheme.tooLarge") : "editor.scheme.importError"),
      });
      return;
    }
    const name = result.scheme.name;
    if (allNames().includes(name)) {
      const customId = Object.entries(schemes).find(([, s]) => s.name === name)?.[0] ?? null;
      setClash({ scheme: result.scheme, customId });
      return;
    }
    store(result.scheme, name, null);
  };

  const shownName =
    custom?.name ?? (selected === THEME_DEFAULT ? text("editor.scheme.default") : builtInName(selected));
  const copy = () => {
    const base: CustomScheme = custom ?? { name: shownName, parent: dark ? "dark" : "light", attributes: {} };
    const name = text(K("scheme.copyName"), { name: base.name });
    addScheme({ ...base, name: allNames().includes(name) ? keepBothName(name, allNames()) : name });
  };

  // The scheme's colours as the window paints them, with the custom scheme's and the overrides over them.
  const exportScheme = async () => {
    setNotice(null);
    try {
      const path = await pickSavePath(text(K("scheme.export")), exportFileName(shownName), ["icls"]);
      if (!path) return;
      const style = getComputedStyle(document.documentElement);
      const variables: Record<string, string> = {};
      for (const name of EXPORTED_VARIABLES) {
        const value = style.getPropertyValue(name).trim();
        if (value) variables[name] = value;
      }
      Object.assign(variables, Object.fromEntries(schemeVariables(custom, overrides)));
      const kind = (EDITOR_SCHEMES as Record<string, string | null>)[selected];
      const isDark = custom ? custom.parent === "dark" : kind ? kind === "dark" : dark;
      await schemeExport(path, writeIcls(shownName, isDark, variables));
      setNotice({ tone: "info", text: text(K("scheme.exported")) });
    } catch (e) {
      setNotice({ tone: "error", text: errorText(e) });
    }
  };

  const preview = Object.fromEntries(schemeVariables(custom, overrides));
  return (
    <div className="tk-set-color-scheme">
      <p className="tk-hint tk-set-note">{text(K("scheme.globalOnly"))}</p>
      <LabelledField settingKeys={`${SCHEME} ${CUSTOM}`} labelKey={K("scheme.scheme")} id={selectId}>
        <span className="tk-set-line">
          <Select
            id={selectId}
            value={selected}
            onChange={(e) => {
              setDeleting(false);
              setRenaming(null);
              set(SCHEME, e.target.value);
            }}
          >
            <option value={THEME_DEFAULT}>{text("editor.scheme.default")}</option>
            {BUILT_IN_SCHEMES.map(([id]) => (
              <option key={id} value={id}>
                {builtInName(id)}
              </option>
            ))}
            {Object.entries(schemes)
              .sort(([, a], [, b]) => a.name.localeCompare(b.name))
              .map(([id, s]) => (
                <option key={id} value={id}>
                  {s.name}
                </option>
              ))}
          </Select>
          <Button onClick={copy}>{text(K("scheme.copy"))}</Button>
          <Button disabled={!custom} onClick={() => setRenaming(custom?.name ?? "")}>
            {text(K("scheme.rename"))}
          </Button>
          <Button disabled={!custom} onClick={() => setDeleting(true)}>
            {text(K("scheme.delete"))}
          </Button>
          <Button onClick={() => void importScheme()}>{text("editor.scheme.importAction")}</Button>
          <Button onClick={() => void exportScheme()}>{text(K("scheme.export"))}</Button>
        </span>
        {selected === THEME_DEFAULT && (
          <div className="tk-field-hint tk-set-hint">
            {text(K("scheme.followsTheme"), { name: text(K(dark ? "scheme.themeDark" : "scheme.themeLight")) })}
          </div>
        )}
      </LabelledField>
      {renaming !== null && custom && (
        <div className="tk-set-row tk-set-line">
          <Input
            aria-label={text(K("scheme.renameLabel"))}
            value={renaming}
            onChange={(e) => setRenaming(e.target.value)}
          />
          <Button
            variant="primary"
            disabled={
              renaming.trim() === "" || (renaming.trim() !== custom.name && allNames().includes(renaming.trim()))
            }
            onClick={() => {
              set(CUSTOM, { ...schemes, [selected]: { ...custom, name: renaming.trim() } });
              setRenaming(null);
            }}
          >
            {text(K("scheme.rename"))}
          </Button>
          <Button onClick={() => setRenaming(null)}>{text("common.cancel")}</Button>
        </div>
      )}
      {deleting && custom && (
        <div role="alertdialog" aria-label={text(K("scheme.delete"))} className="tk-set-question">
          <p>{text(K("scheme.deleteQuestion"), { name: custom.name })}</p>
          <Button
            variant="destructive"
            onClick={() => {
              set(CUSTOM, mapOrNone(withoutScheme(get(CUSTOM), selected)));
              set(OVERRIDES, mapOrNone(withoutScheme(get(OVERRIDES), selected)));
              set(SCHEME, THEME_DEFAULT);
              setDeleting(false);
            }}
          >
            {text(K("scheme.delete"))}
          </Button>
          <Button onClick={() => setDeleting(false)}>{text("common.cancel")}</Button>
        </div>
      )}
      {clash && (
        <div role="alertdialog" aria-label={text(K("scheme.import"))} className="tk-set-question">
          <p>{text(K("scheme.exists"), { name: clash.scheme.name })}</p>
          <Button
            variant="primary"
            onClick={() => {
              store(clash.scheme, keepBothName(clash.scheme.name, allNames()), null);
              setClash(null);
            }}
          >
            {text(K("scheme.keepBoth"))}
          </Button>
          {clash.customId && (
            <Button
              onClick={() => {
                store(clash.scheme, clash.scheme.name, clash.customId);
                setClash(null);
              }}
            >
              {text(K("scheme.overwrite"))}
            </Button>
          )}
          <Button onClick={() => setClash(null)}>{text("common.cancel")}</Button>
        </div>
      )}
      {notice && (
        <Alert tone={notice.tone} selectable>
          {notice.text}
        </Alert>
      )}
      <OptionSections sections={OPTIONS} />
      <span className="tk-label">{label(K("colorScheme.languageDefaults"))}</span>
      <div className="tk-set-scheme-editor">
        <ul role="listbox" aria-label={text(K("scheme.attributes"))} className="tk-set-roles">
          {ROLES.map((r) => (
            <li
              key={r}
              role="option"
              tabIndex={0}
              aria-selected={r === role}
              onClick={() => setRole(r)}
              onKeyDown={(e) => e.key === "Enter" && setRole(r)}
            >
              {roleName(r)}
              {overrides[r] && <span className="tk-set-modified"> {text(K("scheme.modified"))}</span>}
            </li>
          ))}
        </ul>
        <AttributeEditor
          role={role}
          override={overrides[role] ?? {}}
          onChange={(o) => set(OVERRIDES, mapOrNone(withRoleOverride(get(OVERRIDES), selected, role, o)))}
        />
      </div>
      <Button
        disabled={Object.keys(overrides).length === 0}
        onClick={() => set(OVERRIDES, mapOrNone(withoutScheme(get(OVERRIDES), selected)))}
      >
        {text(K("scheme.restoreDefaults"))}
      </Button>
      <pre
        className="tk-set-scheme-preview"
        aria-label={text(K("scheme.preview"))}
        style={preview as React.CSSProperties}
      >
        {SAMPLE.map((line, i) => (
          <div key={i} className={i === 6 ? "tk-set-caret-line" : undefined}>
            <span className="tk-set-preview-gutter" aria-hidden="true">
              {i + 1}
            </span>
            {line.map(([t, r], j) =>
              r ? (
                <span
                  key={j}
                  data-role={r}
                  onClick={() => setRole(r)}
                  style={{
                    color: `var(--tk-syn-${r})`,
                    backgroundColor: `var(--tk-syn-${r}-bg, transparent)`,
                    fontWeight: `var(--tk-syn-${r}-bold, normal)` as never,
                    fontStyle: `var(--tk-syn-${r}-italic, normal)` as never,
                  }}
                >
                  {t}
                </span>
              ) : (
                <span key={j}>{t}</span>
              ),
            )}
          </div>
        ))}
      </pre>
    </div>
  );
}
