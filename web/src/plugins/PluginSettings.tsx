// The Settings tab of an installed plugin: one row per declared setting, saved as it changes, and the
// projects an observer of usage is kept away from.
import { useEffect, useState } from "react";
import { Alert, Button, Checkbox, Input, Select, Switch, Text } from "../components";
import { showFailure } from "../floor/notifications";
import { useRead } from "../floor/useLoad";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { pickFolder } from "../ipc/pickers";
import { projectsRecent } from "../projects/api";
import { useStore } from "../state";
import { pluginSettingsGet, pluginSettingsSet, type PluginInfo, type SettingDecl } from "./api";
import { RESERVED_SETTING, rangeHint, storedFits, typedNumber } from "./model";
import { pluginState } from "./store";

type Values = Record<string, unknown>;

export function PluginSettingsTab({ plugin }: { plugin: PluginInfo }) {
  const [values, setValues] = useState<Values | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  useRead(
    () => pluginSettingsGet(plugin.id),
    (list) => setValues(Object.fromEntries((Array.isArray(list) ? list : []).map((s) => [s.key, s.value]))),
    (e) => setLoadError(errorText(e)),
    [plugin.id],
  );
  const save = (key: string, value: unknown, show = true) => {
    if (show) setValues((v) => ({ ...(v ?? {}), [key]: value }));
    pluginSettingsSet(plugin.id, key, value).then(
      () => setSaveError(null),
      (e: unknown) => setSaveError(errorText(e)),
    );
  };
  const decls = (plugin.settings ?? []).filter((d) => d.key !== RESERVED_SETTING);
  const observesUsage = plugin.permissions.includes("observe-usage");
  return (
    <div className="tk-plugin-settings" role="group" aria-label={text("plugins.observe.settingsLabel")}>
      {loadError && (
        <Alert tone="error" selectable>
          {loadError}
        </Alert>
      )}
      {saveError && (
        <Alert tone="error" selectable>
          {saveError}
        </Alert>
      )}
      {values &&
        decls.map((d) => <SettingRow key={d.key} plugin={plugin} decl={d} stored={values[d.key]} save={save} />)}
      {values && observesUsage && (
        <ExcludedProjects stored={values[RESERVED_SETTING]} save={(v) => save(RESERVED_SETTING, v)} />
      )}
    </div>
  );
}

interface RowProps {
  plugin: PluginInfo;
  decl: SettingDecl;
  stored: unknown;
  save(key: string, value: unknown, show?: boolean): void;
}

function SettingRow({ plugin, decl, stored, save }: RowProps) {
  const fits = storedFits(decl, stored);
  const value = stored === undefined || stored === null || !fits ? decl.default : stored;
  return (
    <div className="tk-plugin-setting">
      <SettingControl plugin={plugin} decl={decl} value={value} save={save} />
      {!fits && <Alert tone="warning">{text("plugins.observe.invalidStored", { title: decl.title })}</Alert>}
    </div>
  );
}

function SettingControl({
  plugin,
  decl,
  value,
  save,
}: {
  plugin: PluginInfo;
  decl: SettingDecl;
  value: unknown;
  save: RowProps["save"];
}) {
  const { statusLines } = useStore(pluginState);
  switch (decl.type) {
    case "toggle":
      return <Switch showLabel label={decl.title} checked={value === true} onChange={(on) => save(decl.key, on)} />;
    case "number":
      return <NumberSetting decl={decl} value={value} save={save} />;
    case "choice": {
      const options = decl.options ?? [];
      const valid = typeof value === "string" && options.includes(value);
      return (
        <label className="tk-plugin-setting-field">
          <span>{decl.title}</span>
          <Select value={valid ? (value as string) : ""} onChange={(e) => save(decl.key, e.target.value)}>
            {!valid && <option value="" />}
            {options.map((o) => (
              <option key={o} value={o}>
                {o}
              </option>
            ))}
          </Select>
        </label>
      );
    }
    case "folder":
      return (
        <div className="tk-plugin-setting-field">
          <span>{decl.title}</span>
          <code className="tk-mono">{typeof value === "string" ? value : text("plugins.observe.noFolder")}</code>
          <Button
            size="sm"
            onClick={() =>
              void pickFolder(text("plugins.observe.chooseFolderTitle")).then(
                (path) => path !== null && save(decl.key, path),
                (e: unknown) => showFailure(e),
              )
            }
          >
            {text("plugins.observe.choose")}
          </Button>
          <Button size="sm" onClick={() => save(decl.key, null)}>
            {text("plugins.observe.clear")}
          </Button>
        </div>
      );
    case "action":
      return (
        <Button size="sm" onClick={() => save(decl.key, null, false)}>
          {decl.title}
        </Button>
      );
    case "status": {
      const line = statusLines[plugin.id] ?? (typeof value === "string" ? value : "");
      return (
        <div className="tk-plugin-setting-field">
          <span>{decl.title}</span>
          <Text>{line}</Text>
        </div>
      );
    }
    default:
      return null;
  }
}

function NumberSetting({ decl, value, save }: { decl: SettingDecl; value: unknown; save: RowProps["save"] }) {
  const [typed, setTyped] = useState(typeof value === "number" ? String(value) : "");
  const hint = rangeHint(decl);
  const out = typed.trim() !== "" && typedNumber(decl, typed) === null;
  return (
    <label className="tk-plugin-setting-field">
      <span>{decl.title}</span>
      <Input
        inputMode="decimal"
        value={typed}
        aria-invalid={out || undefined}
        onChange={(e) => {
          setTyped(e.target.value);
          const n = typedNumber(decl, e.target.value);
          if (n !== null) save(decl.key, n);
        }}
      />
      {hint && (
        <Text variant="caption" className={out ? "tk-plugin-warning" : undefined} role={out ? "alert" : undefined}>
          {text(hint.key, hint.params)}
        </Text>
      )}
    </label>
  );
}

function ExcludedProjects({ stored, save }: { stored: unknown; save(value: string[]): void }) {
  const [recent, setRecent] = useState<{ root: string; name: string }[] | null>(null);
  const [excluded, setExcluded] = useState<string[]>(
    Array.isArray(stored) ? stored.filter((s): s is string => typeof s === "string") : [],
  );
  useEffect(() => {
    projectsRecent().then(
      (list) => setRecent(list.map((p) => ({ root: p.root, name: p.name || p.root }))),
      () => setRecent([]),
    );
  }, []);
  const toggle = (root: string, on: boolean) => {
    const next = on ? [...excluded.filter((r) => r !== root), root] : excluded.filter((r) => r !== root);
    setExcluded(next);
    save(next);
  };
  return (
    <fieldset className="tk-plugin-excluded">
      <legend>{text("plugins.observe.excludedProjects")}</legend>
      <Text variant="caption">{text("plugins.observe.excludedProjectsHint")}</Text>
      {recent !== null && recent.length === 0 && <Text>{text("plugins.observe.noRecentProjects")}</Text>}
      {(recent ?? []).map((p) => (
        <Checkbox
          key={p.root}
          label={p.name}
          checked={excluded.includes(p.root)}
          onChange={(e) => toggle(p.root, e.target.checked)}
        />
      ))}
    </fieldset>
  );
}
