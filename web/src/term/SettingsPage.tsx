// The Terminal page of the settings window under Tools: the start folder and the environment of new
// sessions (kept globally unless the project's layer is chosen, where a trusted project's values
// count), the application's terminal options and the font.
import { useEffect, useId, useState } from "react";
import { Button, Select, TextArea } from "../components";
import { registerSettingsPage, useSettingsPage } from "../floor/settingsPages";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { pickFilePath } from "../ipc/pickers";
import { quoteWord } from "../runconfig/words";
import { label, labelKeysOf, optionPage, type Row, type Section } from "../settings/options";
import { Store } from "../state";
import { termAvailableShells } from "./api";
import { shellName } from "./store";

const T = "terminal.settings";

// One NAME=value a line: the name before the first "=" (trimmed), the value as typed.
/** @testOnly */
export function parseEnv(textValue: string): Record<string, string> {
  const env: Record<string, string> = {};
  for (const line of textValue.split(/\r?\n/)) {
    const at = line.indexOf("=");
    if (at < 0) continue;
    const name = line.slice(0, at).trim();
    if (name) env[name] = line.slice(at + 1);
  }
  return env;
}

/** @testOnly */
export function envText(value: unknown): string {
  if (!value || typeof value !== "object" || Array.isArray(value)) return "";
  return Object.entries(value as Record<string, unknown>)
    .filter(([, v]) => typeof v === "string")
    .map(([k, v]) => `${k}=${v as string}`)
    .join("\n");
}

function EnvRow() {
  const ctx = useSettingsPage();
  const id = useId();
  const stored = envText(ctx.value("terminal.env"));
  const [typed, setTyped] = useState<string | null>(null);
  return (
    <div className="tk-set-row">
      <label className="tk-label" htmlFor={id}>
        {label(`${T}.env`)}
      </label>
      <TextArea
        id={id}
        rows={4}
        placeholder="NAME=value"
        value={typed ?? stored}
        onChange={(e) => setTyped(e.target.value)}
        onBlur={() => {
          if (typed !== null && typed !== stored) ctx.set("terminal.env", parseEnv(typed));
          setTyped(null);
        }}
      />
      <div className="tk-hint">{text(`${T}.env.hint`)}</div>
    </div>
  );
}

function InstalledShells() {
  const ctx = useSettingsPage();
  const id = useId();
  const [shells, setShells] = useState<string[]>([]);
  useEffect(() => {
    termAvailableShells().then(setShells, () => setShells([]));
  }, []);
  return (
    <div className="tk-set-row tk-set-line">
      <label className="tk-label" htmlFor={id}>
        {label(`${T}.installedShells`)}
      </label>
      <Select
        id={id}
        disabled={shells.length === 0}
        value=""
        onChange={(e) => e.target.value && ctx.set("terminal.shellPath", e.target.value, "global")}
      >
        <option value="" />
        {shells.map((s) => (
          <option key={s} value={s}>
            {`${shellName(s)} (${s})`}
          </option>
        ))}
      </Select>
    </div>
  );
}

// A chosen program is one word of the shell-path command line.
function BrowseShell() {
  const ctx = useSettingsPage();
  const [failed, setFailed] = useState<string | null>(null);
  const browse = async () => {
    setFailed(null);
    try {
      const path = await pickFilePath(text(`${T}.browse.title`));
      if (path) ctx.set("terminal.shellPath", quoteWord(path), "global");
    } catch (e) {
      setFailed(errorText(e));
    }
  };
  return (
    <div className="tk-set-row tk-set-line">
      <Button onClick={() => void browse()}>{text(`${T}.browse`)}</Button>
      {failed && (
        <div className="tk-hint" role="alert">
          {failed}
        </div>
      )}
    </div>
  );
}

// The keymap group the Keymap page was asked to show from here.
const keymapGroupToShow = new Store<string | null>(null);

function KeybindingsLink() {
  const ctx = useSettingsPage();
  return (
    <div className="tk-set-row">
      <Button
        variant="link"
        onClick={() => {
          keymapGroupToShow.set("keymap.group.terminal");
          ctx.open("keymap");
        }}
      >
        {text(`${T}.keybindings`)}
      </Button>
    </div>
  );
}

const check = (name: string, labelKey: string, hintKey?: string): Row => ({
  kind: "check",
  key: `terminal.${name}`,
  labelKey: `${T}.${labelKey}`,
  hintKey: hintKey ? `${T}.${hintKey}` : undefined,
  scope: "global",
});

const onMac = () => typeof navigator !== "undefined" && /Mac OS X|Macintosh/i.test(navigator.userAgent);

const editorFont = (value: (key: string) => unknown) => value("terminal.useEditorFont") !== false;

const TERMINAL_SECTIONS: readonly Section[] = [
  {
    titleKey: `${T}.project`,
    rows: [
      {
        kind: "text",
        key: "terminal.startDirectory",
        labelKey: `${T}.startDirectory`,
        hintKey: `${T}.startDirectory.hint`,
        placeholderKey: `${T}.startDirectory.placeholder`,
      },
      { kind: "custom", labelKeys: [`${T}.env`, `${T}.env.hint`], View: EnvRow },
    ],
  },
  {
    titleKey: `${T}.application`,
    rows: [
      {
        kind: "text",
        key: "terminal.shellPath",
        labelKey: `${T}.shellPath`,
        hintKey: `${T}.shellPath.hint`,
        placeholderKey: `${T}.shellPath.placeholder`,
        scope: "global",
      },
      { kind: "custom", labelKeys: [`${T}.installedShells`], View: InstalledShells },
      { kind: "custom", labelKeys: [`${T}.browse`], View: BrowseShell },
      {
        kind: "text",
        key: "terminal.tabName",
        labelKey: `${T}.tabName`,
        placeholderKey: `${T}.tabName.placeholder`,
        scope: "global",
      },
      check("audibleBell", "audibleBell"),
      check("closeOnExit", "closeOnExit"),
      check("mouseReporting", "mouseReporting"),
      check("copyOnSelection", "copyOnSelection"),
      check("pasteOnMiddleClick", "pasteOnMiddleClick"),
      check("escapeToEditor", "escapeToEditor", "escapeToEditor.hint"),
      check("overrideIdeShortcuts", "overrideIdeShortcuts"),
      check("shellIntegration", "shellIntegration"),
      check("highlightHyperlinks", "highlightHyperlinks"),
      // Only a Mac keyboard has an Option key.
      ...(onMac() ? [check("optionAsMeta", "optionAsMeta")] : []),
      {
        kind: "select",
        key: "terminal.cursorShape",
        labelKey: `${T}.cursorShape`,
        scope: "global",
        choices: () =>
          ["Block", "Underline", "Vertical"].map((value) => ({ value, labelKey: `${T}.cursorShape.${value}` })),
      },
      check("cursorBlink", "cursorBlink"),
      { kind: "custom", labelKeys: [`${T}.keybindings`], View: KeybindingsLink },
    ],
  },
  {
    titleKey: `${T}.font`,
    rows: [
      check("useEditorFont", "useEditorFont", "useEditorFont.note"),
      {
        kind: "text",
        key: "terminal.fontFamily",
        labelKey: `${T}.fontFamily`,
        scope: "global",
        disabled: editorFont,
      },
      {
        kind: "number",
        key: "terminal.fontSize",
        labelKey: `${T}.fontSize`,
        min: 6,
        max: 72,
        step: 1,
        integer: true,
        scope: "global",
        disabled: editorFont,
      },
      {
        kind: "number",
        key: "terminal.lineHeight",
        labelKey: `${T}.lineHeight`,
        min: 0.5,
        max: 3,
        step: 0.1,
        scope: "global",
      },
      {
        kind: "text",
        key: "terminal.fallbackFontFamily",
        labelKey: `${T}.fallbackFont`,
        hintKey: `${T}.fallbackFont.hint`,
        scope: "global",
      },
      {
        kind: "number",
        key: "terminal.columnWidth",
        labelKey: `${T}.columnWidth`,
        min: 0.5,
        max: 2,
        step: 0.1,
        scope: "global",
      },
    ],
  },
];

registerSettingsPage({
  id: "tools.terminal",
  titleKey: `${T}.title`,
  groupKey: "settings.group.tools",
  order: 600,
  // The start folder and the environment are kept globally unless the project's layer is chosen.
  projectScope: true,
  defaultScope: "global",
  labelKeys: labelKeysOf(TERMINAL_SECTIONS),
  component: optionPage(TERMINAL_SECTIONS),
});
