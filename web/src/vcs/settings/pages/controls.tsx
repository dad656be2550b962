// The controls of the version-control pages. Each carries the setting keys it edits in
// data-setting-keys, so that the settings search can find and highlight it.
import { useEffect, useId, useState, type ReactNode } from "react";
import { Checkbox, Fieldset, Input, Select } from "../../../components";
import { text } from "../../../i18n";
import { useStore } from "../../../state";
import { typedWhole, type VcsSettingKey, type VcsSettings } from "../store";
import { setVcsPageValue, vcsPages } from "./pageStore";

type KeysOf<T> = { [K in VcsSettingKey]: VcsSettings[K] extends T ? K : never }[VcsSettingKey];

export const settingKeys = (...keys: VcsSettingKey[]) => keys.map((k) => `vcs.${k}`).join(" ");

export function useVcsValues(): VcsSettings {
  return useStore(vcsPages).values;
}

export function Section({ title, children }: { title: ReactNode; children: ReactNode }) {
  return (
    <Fieldset legend={title} className="vcs-set-section">
      {children}
    </Fieldset>
  );
}

export function Hint({ children }: { children: ReactNode }) {
  return <div className="tk-field-hint vcs-set-hint">{children}</div>;
}

export function SettingCheck({
  setting,
  label,
  hint,
  disabled,
}: {
  setting: KeysOf<boolean>;
  label: string;
  hint?: string;
  disabled?: boolean;
}) {
  const values = useVcsValues();
  return (
    <div className="vcs-set-row" data-setting-keys={settingKeys(setting)}>
      <Checkbox
        label={label}
        checked={values[setting]}
        disabled={disabled}
        onChange={(e) => void setVcsPageValue(setting, e.target.checked)}
      />
      {hint && <Hint>{hint}</Hint>}
    </div>
  );
}

// A whole number within its key's range: stored as soon as the typed text is one (its whole part),
// clamped into the range when the field is left.
function NumberSetting({ setting, name, disabled }: { setting: KeysOf<number>; name: string; disabled?: boolean }) {
  const stored = useVcsValues()[setting];
  const [typed, setTyped] = useState<string | null>(null);
  const commit = (clamp: boolean, value: string) => {
    const whole = typedWhole(setting, value, clamp);
    if (whole !== null && whole !== stored) void setVcsPageValue(setting, whole);
  };
  return (
    <Input
      className="vcs-set-number"
      inputMode="numeric"
      aria-label={text("vcs.settings.valueOf", { name })}
      data-setting-keys={settingKeys(setting)}
      disabled={disabled}
      value={typed ?? String(stored)}
      onChange={(e) => {
        setTyped(e.target.value);
        commit(false, e.target.value);
      }}
      onBlur={() => {
        if (typed !== null) commit(true, typed);
        setTyped(null);
      }}
      onKeyDown={(e) => {
        if (e.key === "Enter" && typed !== null) {
          commit(true, typed);
          setTyped(null);
        }
      }}
    />
  );
}

// A box that switches a limit, with the limit's number after it (enabled only while the box is on).
export function CheckedNumber({
  setting,
  number,
  label,
  unit,
  disabled,
}: {
  setting: KeysOf<boolean>;
  number: KeysOf<number>;
  label: string;
  unit?: string;
  disabled?: boolean;
}) {
  const values = useVcsValues();
  return (
    <div className="vcs-set-row vcs-set-inline" data-setting-keys={settingKeys(setting, number)}>
      <Checkbox
        label={label}
        checked={values[setting]}
        disabled={disabled}
        onChange={(e) => void setVcsPageValue(setting, e.target.checked)}
      />
      <NumberSetting setting={number} name={label} disabled={disabled || !values[setting]} />
      {unit && <span>{unit}</span>}
    </div>
  );
}

export function ChoiceSetting<K extends KeysOf<string>>({
  setting,
  label,
  options,
  hint,
}: {
  setting: K;
  label: string;
  options: readonly { value: VcsSettings[K]; label: string }[];
  hint?: string;
}) {
  const value = useVcsValues()[setting];
  const id = useId();
  return (
    <div className="vcs-set-row vcs-set-inline" data-setting-keys={settingKeys(setting)}>
      <label htmlFor={id}>{label}</label>
      <Select id={id} value={value} onChange={(e) => void setVcsPageValue(setting, e.target.value as VcsSettings[K])}>
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </Select>
      {hint && <Hint>{hint}</Hint>}
    </div>
  );
}

// A text kept while typing and stored when the field is left or Enter is pressed.
export function TextSetting({
  setting,
  label,
  placeholder,
  hint,
  disabled,
  onTyped,
  after,
}: {
  setting: KeysOf<string>;
  label: string;
  placeholder?: string;
  hint?: string;
  disabled?: boolean;
  onTyped?: (value: string) => void;
  after?: ReactNode;
}) {
  const stored = useVcsValues()[setting];
  const [typed, setTyped] = useState<string | null>(null);
  const id = useId();
  useEffect(() => onTyped?.(typed ?? stored), [typed, stored, onTyped]);
  const commit = () => {
    if (typed !== null && typed !== stored) void setVcsPageValue(setting, typed);
    setTyped(null);
  };
  return (
    <div className="vcs-set-row" data-setting-keys={settingKeys(setting)}>
      <label htmlFor={id} className="tk-label">
        {label}
      </label>
      <div className="vcs-set-inline">
        <Input
          id={id}
          className="vcs-set-text"
          value={typed ?? stored}
          placeholder={placeholder}
          disabled={disabled}
          onChange={(e) => setTyped(e.target.value)}
          onBlur={commit}
          onKeyDown={(e) => {
            if (e.key === "Enter") commit();
          }}
        />
        {after}
      </div>
      {hint && <Hint>{hint}</Hint>}
    </div>
  );
}
