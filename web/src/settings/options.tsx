// One renderer for the plain option pages: a page is a list of sections, each a list of rows bound
// to dotted keys of the settings layers. The labels it shows are the page's searched labels, and the
// search words are highlighted in them.
import { createContext, useContext, useId, useState, type ComponentType, type ReactNode } from "react";
import { Checkbox, Fieldset, Input, Radio, Select } from "../components";
import { useSettingsPage, type SettingsScope } from "../floor/settingsPages";
import { text } from "../i18n";
import { highlightSegments } from "./tree";

// ---- Highlighting ----------------------------------------------------------------------------

export const SearchWords = createContext<readonly string[]>([]);

export function Marked({ children }: { children: string }) {
  const words = useContext(SearchWords);
  return (
    <>
      {highlightSegments(children, words).map((s, i) =>
        s.mark ? (
          <mark key={i} className="tk-set-mark">
            {s.text}
          </mark>
        ) : (
          s.text
        ),
      )}
    </>
  );
}

export const label = (key: string) => <Marked>{text(key)}</Marked>;

// ---- Rows ------------------------------------------------------------------------------------

export interface Choice {
  value: string | number;
  labelKey?: string;
  label?: string;
}

interface RowBase {
  key: string;
  labelKey: string;
  hintKey?: string;
  // The key belongs to the global layer whatever scope the page shows.
  scope?: SettingsScope;
  // Disabled while this holds of the page's values.
  disabled?: (value: (key: string) => unknown) => boolean;
  indent?: boolean;
}

export type Row =
  | (RowBase & { kind: "check" })
  | (RowBase & { kind: "select"; choices: (value: (key: string) => unknown) => readonly Choice[] })
  | (RowBase & { kind: "radio"; choices: readonly Choice[] })
  | (RowBase & { kind: "number"; min: number; max: number; step?: number; integer?: boolean; unitKey?: string })
  | (RowBase & { kind: "text"; placeholderKey?: string; blankRemoves?: boolean })
  | { kind: "line"; rows: readonly Row[] }
  | { kind: "columns"; columns: readonly (readonly Row[])[] }
  | { kind: "custom"; labelKeys: readonly string[]; View: ComponentType };

export interface Section {
  titleKey?: string;
  hintKey?: string;
  rows: readonly Row[];
}

// The catalog keys of every label, hint and choice of the sections: what the search looks in.
export function labelKeysOf(sections: readonly Section[]): string[] {
  const out: string[] = [];
  const walk = (row: Row) => {
    if (row.kind === "line") return row.rows.forEach(walk);
    if (row.kind === "columns") return row.columns.forEach((c) => c.forEach(walk));
    if (row.kind === "custom") return void out.push(...row.labelKeys);
    out.push(row.labelKey);
    if (row.hintKey) out.push(row.hintKey);
    if (row.kind === "radio") for (const c of row.choices) if (c.labelKey) out.push(c.labelKey);
    if (row.kind === "number" && row.unitKey) out.push(row.unitKey);
  };
  for (const s of sections) {
    if (s.titleKey) out.push(s.titleKey);
    if (s.hintKey) out.push(s.hintKey);
    s.rows.forEach(walk);
  }
  return out;
}

function useRowValue(row: RowBase): [unknown, (v: unknown) => void, (key: string) => unknown] {
  const page = useSettingsPage();
  return [page.value(row.key, row.scope), (v) => page.set(row.key, v, row.scope), (key) => page.value(key, row.scope)];
}

const Hint = ({ hintKey }: { hintKey?: string }) =>
  hintKey ? <div className="tk-field-hint tk-set-hint">{label(hintKey)}</div> : null;

// A label above or beside its field, and the row's hint.
function LabelledRow({ row, id, children }: { row: RowBase; id: string; children: ReactNode }) {
  return (
    <div className="tk-set-row tk-set-field" data-setting-keys={row.key}>
      <label htmlFor={id} className="tk-label">
        {label(row.labelKey)}
      </label>
      {children}
      <Hint hintKey={row.hintKey} />
    </div>
  );
}

function CheckRow({ row }: { row: RowBase }) {
  const [value, set, values] = useRowValue(row);
  return (
    <div className="tk-set-row" data-setting-keys={row.key}>
      <Checkbox
        label={label(row.labelKey)}
        checked={value === true}
        disabled={row.disabled?.(values)}
        onChange={(e) => set(e.target.checked)}
      />
      <Hint hintKey={row.hintKey} />
    </div>
  );
}

function SelectRow({ row }: { row: Extract<Row, { kind: "select" }> }) {
  const [value, set, values] = useRowValue(row);
  const id = useId();
  const choices = row.choices(values);
  return (
    <LabelledRow row={row} id={id}>
      <Select
        id={id}
        value={String(value)}
        disabled={row.disabled?.(values)}
        onChange={(e) => {
          const chosen = choices.find((c) => String(c.value) === e.target.value);
          if (chosen) set(chosen.value);
        }}
      >
        {choices.map((c) => (
          <option key={String(c.value)} value={String(c.value)}>
            {c.label ?? (c.labelKey ? text(c.labelKey) : String(c.value))}
          </option>
        ))}
      </Select>
    </LabelledRow>
  );
}

function RadioRow({ row }: { row: Extract<Row, { kind: "radio" }> }) {
  const [value, set, values] = useRowValue(row);
  const name = useId();
  return (
    <div className="tk-set-row" role="radiogroup" aria-label={text(row.labelKey)} data-setting-keys={row.key}>
      <span className="tk-label">{label(row.labelKey)}</span>
      {row.choices.map((c) => (
        <Radio
          key={String(c.value)}
          name={name}
          label={c.labelKey ? label(c.labelKey) : c.label}
          checked={value === c.value}
          disabled={row.disabled?.(values)}
          onChange={() => set(c.value)}
        />
      ))}
      <Hint hintKey={row.hintKey} />
    </div>
  );
}

const NUMBER = /^-?\d+(\.\d+)?$/;

// The typed text as a value within the limits, or null.
export function typedNumber(typed: string, limits: { min: number; max: number; integer?: boolean }): number | null {
  const t = typed.trim();
  if (!NUMBER.test(t)) return null;
  const n = Number(t);
  if (n < limits.min || n > limits.max) return null;
  if (limits.integer && !Number.isInteger(n)) return null;
  return n;
}

/** @testOnly */
export function steppedNumber(
  stored: number,
  direction: 1 | -1,
  limits: { min: number; max: number; step?: number },
): number {
  const next = stored + direction * (limits.step ?? 1);
  return Math.round(Math.min(limits.max, Math.max(limits.min, next)) * 10_000) / 10_000;
}

function NumberRow({ row }: { row: Extract<Row, { kind: "number" }> }) {
  const [value, set, values] = useRowValue(row);
  const [typed, setTyped] = useState<string | null>(null);
  const stored = typeof value === "number" ? value : row.min;
  const invalid = typed !== null && typedNumber(typed, row) === null;
  return (
    <span className="tk-set-number" data-setting-keys={row.key}>
      <Input
        inputMode="numeric"
        aria-label={text(row.labelKey)}
        aria-invalid={invalid || undefined}
        data-tooltip={invalid ? text("settings.form.enterBetween", { min: row.min, max: row.max }) : undefined}
        disabled={row.disabled?.(values)}
        value={typed ?? String(stored)}
        onChange={(e) => {
          setTyped(e.target.value);
          const n = typedNumber(e.target.value, row);
          if (n !== null) set(n);
        }}
        onKeyDown={(e) => {
          if (e.key !== "ArrowUp" && e.key !== "ArrowDown") return;
          e.preventDefault();
          const n = steppedNumber(stored, e.key === "ArrowUp" ? 1 : -1, row);
          setTyped(null);
          set(n);
        }}
        onBlur={() => setTyped(null)}
      />
      {row.unitKey && <span className="tk-set-unit">{label(row.unitKey)}</span>}
    </span>
  );
}

function TextRow({ row }: { row: Extract<Row, { kind: "text" }> }) {
  const [value, set, values] = useRowValue(row);
  const [typed, setTyped] = useState<string | null>(null);
  const id = useId();
  return (
    <LabelledRow row={row} id={id}>
      <Input
        id={id}
        value={typed ?? (typeof value === "string" ? value : "")}
        placeholder={row.placeholderKey ? text(row.placeholderKey) : undefined}
        disabled={row.disabled?.(values)}
        onChange={(e) => {
          setTyped(e.target.value);
          if (!row.blankRemoves || e.target.value.trim() !== "") set(e.target.value);
        }}
        onBlur={() => setTyped(null)}
      />
    </LabelledRow>
  );
}

function RowView({ row }: { row: Row }): ReactNode {
  switch (row.kind) {
    case "check":
      return <CheckRow row={row} />;
    case "select":
      return <SelectRow row={row} />;
    case "radio":
      return <RadioRow row={row} />;
    case "number":
      return (
        <div className="tk-set-row tk-set-line">
          <span className="tk-label">{label(row.labelKey)}</span>
          <NumberRow row={row} />
          <Hint hintKey={row.hintKey} />
        </div>
      );
    case "text":
      return <TextRow row={row} />;
    case "line":
      return (
        <div className="tk-set-line">
          {row.rows.map((r, i) => (r.kind === "number" ? <NumberRow key={i} row={r} /> : <RowView key={i} row={r} />))}
        </div>
      );
    case "columns":
      return (
        <div className="tk-set-columns">
          {row.columns.map((c, i) => (
            <div key={i}>
              {c.map((r, j) => (
                <RowView key={j} row={r} />
              ))}
            </div>
          ))}
        </div>
      );
    case "custom":
      return <row.View />;
  }
}

export function OptionSections({ sections }: { sections: readonly Section[] }) {
  return (
    <>
      {sections.map((s, i) => {
        const rows = s.rows.map((r, j) => (
          <div key={j} className={"indent" in r && r.indent ? "tk-set-indent" : undefined}>
            <RowView row={r} />
          </div>
        ));
        return s.titleKey ? (
          <Fieldset key={i} legend={label(s.titleKey)} className="tk-set-section">
            <Hint hintKey={s.hintKey} />
            {rows}
          </Fieldset>
        ) : (
          <div key={i} className="tk-set-section">
            {rows}
          </div>
        );
      })}
    </>
  );
}

// A page made of option sections alone.
export function optionPage(sections: readonly Section[]): ComponentType {
  return function OptionPage() {
    return <OptionSections sections={sections} />;
  };
}
