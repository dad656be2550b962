// The controls of the build, language and tool pages that the plain option rows do not have: text and
// path fields with the untrusted-project note, SDK and token selects, lists of texts, and the record
// list with its toolbar, table and form.
import { useId, useState, type ComponentType, type ReactNode } from "react";
import { Button, Input, Select } from "../../components";
import { useSettingsPage } from "../../floor/settingsPages";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { settingsDialog } from "../dialog";
import { stagedKey, valueAt } from "../staging";
import { LabelledField } from "../editor/controls";
import { label, type Row } from "../options";
import { copied, moved, newRecordId, records, removed, strings, textOf, type Rec } from "./rules";

export const I = (key: string) => `settings.inert.${key}`;

// Whether a program key (or a key below it) of the project layer is held back while the project is
// not trusted.
function isWithheld(withheld: readonly string[], key: string): boolean {
  return withheld.some((w) => w === key || w.startsWith(`${key}.`) || w.startsWith(`${key}[`));
}

// The page's values, where a project value that is held back shows as the project layer has it (the
// layers' merge leaves it out).
export function useShownValues(): (key: string) => unknown {
  const page = useSettingsPage();
  const s = useStore(settingsDialog);
  return (key) => {
    const withheld = s.snapshot?.withheld ?? [];
    if (page.scope !== "project" || !isWithheld(withheld, key) || s.staging.staged.has(stagedKey("project", key)))
      return page.value(key);
    return valueAt(s.snapshot?.project?.values, key);
  };
}

export function NotApplied({ settingKey }: { settingKey: string }) {
  const page = useSettingsPage();
  const withheld = useStore(settingsDialog).snapshot?.withheld ?? [];
  if (page.scope !== "project" || !isWithheld(withheld, settingKey)) return null;
  return <div className="tk-field-hint tk-set-tools-withheld">{text("settings.inert.notApplied")}</div>;
}

// A labelled field, with the note for a project value that is held back.
export function Field({
  settingKey,
  labelKey,
  hintKey,
  id,
  children,
}: {
  settingKey?: string;
  labelKey: string;
  hintKey?: string;
  id: string;
  children: ReactNode;
}) {
  return (
    <LabelledField settingKeys={settingKey} labelKey={labelKey} hintKey={hintKey} id={id}>
      <div className="tk-set-tools-control">{children}</div>
      {settingKey && <NotApplied settingKey={settingKey} />}
    </LabelledField>
  );
}

// A text input that keeps what is typed until it loses focus; `commit` gets each change.
export function TypedInput({
  id,
  value,
  commit,
  placeholder,
  disabled,
  label: ariaLabel,
}: {
  id?: string;
  value: string;
  commit: (typed: string) => void;
  placeholder?: string;
  disabled?: boolean;
  label?: string;
}) {
  const [typed, setTyped] = useState<string | null>(null);
  return (
    <Input
      id={id}
      aria-label={ariaLabel}
      value={typed ?? value}
      placeholder={placeholder}
      disabled={disabled}
      onChange={(e) => {
        setTyped(e.target.value);
        commit(e.target.value);
      }}
      onBlur={() => setTyped(null)}
    />
  );
}

const Disabled = ({ labelKey }: { labelKey: string }) => <Button disabled>{text(labelKey)}</Button>;

interface FieldSpec {
  key: string;
  labelKey: string;
  hintKey?: string;
  placeholderKey?: string;
  // An empty text takes the key out.
  blankRemoves?: boolean;
  // Shown only while this holds of the page's values; the stored value is kept meanwhile.
  shown?: (value: (key: string) => unknown) => boolean;
}

type CustomRow = Extract<Row, { kind: "custom" }>;

const custom = (spec: FieldSpec, View: ComponentType): CustomRow => ({
  kind: "custom",
  labelKeys: [spec.labelKey, ...(spec.hintKey ? [spec.hintKey] : [])],
  View: () => {
    const page = useSettingsPage();
    return spec.shown && !spec.shown((k) => page.value(k)) ? null : <View />;
  },
});

function TextControl({ spec, path }: { spec: FieldSpec; path?: boolean }) {
  const page = useSettingsPage();
  const shown = useShownValues();
  const id = useId();
  return (
    <Field settingKey={spec.key} labelKey={spec.labelKey} hintKey={spec.hintKey} id={id}>
      <TypedInput
        id={id}
        value={textOf(shown(spec.key))}
        placeholder={spec.placeholderKey ? text(spec.placeholderKey) : undefined}
        commit={(typed) => {
          const value = path ? typed.trim() : typed;
          page.set(spec.key, spec.blankRemoves && value.trim() === "" ? undefined : value);
        }}
      />
      {path && <Disabled labelKey={I("browse")} />}
    </Field>
  );
}

export const textRow = (spec: FieldSpec): Row => custom(spec, () => <TextControl spec={spec} />);
export const pathRow = (spec: FieldSpec): Row => custom(spec, () => <TextControl spec={spec} path />);

export interface Token {
  value: string;
  labelKey?: string;
  label?: string;
}

function TokenSelect({
  id,
  value,
  tokens,
  choose,
}: {
  id: string;
  value: string;
  tokens: readonly Token[];
  choose: (value: string) => void;
}) {
  return (
    <Select id={id} value={value} onChange={(e) => choose(e.target.value)}>
      {tokens.map((t) => (
        <option key={t.value} value={t.value}>
          {t.label ?? (t.labelKey ? text(t.labelKey) : t.value)}
        </option>
      ))}
    </Select>
  );
}

function SelectControl({ spec, tokens, empty }: { spec: FieldSpec; tokens: readonly Token[]; empty?: Token }) {
  const page = useSettingsPage();
  const shown = useShownValues();
  const id = useId();
  const stored = textOf(shown(spec.key));
  const all = [...(empty ? [empty] : []), ...tokens];
  if (stored !== "" && !all.some((t) => t.value === stored)) all.push({ value: stored, label: stored });
  const value = stored === "" && !empty ? (tokens[0]?.value ?? "") : stored;
  return (
    <Field settingKey={spec.key} labelKey={spec.labelKey} hintKey={spec.hintKey} id={id}>
      <TokenSelect id={id} value={value} tokens={all} choose={(v) => page.set(spec.key, v)} />
    </Field>
  );
}

// A select of texts, with an optional first entry whose value is empty.
export const tokenRow = (spec: FieldSpec, tokens: readonly (string | Token)[], emptyKey?: string): Row => {
  const list = tokens.map((t) => (typeof t === "string" ? { value: t } : t));
  const empty = emptyKey ? { value: "", labelKey: emptyKey } : undefined;
  return {
    ...custom(spec, () => <SelectControl spec={spec} tokens={list} empty={empty} />),
    labelKeys: [spec.labelKey, ...(spec.hintKey ? [spec.hintKey] : []), ...(emptyKey ? [emptyKey] : [])],
  };
};

// An SDK: the empty entry (with its detail) and the stored value, beside buttons that would detect,
// browse or download and are drawn disabled.
export const sdkRow = (spec: FieldSpec & { emptyKey: string; detailKey?: string; jdk?: boolean }): Row =>
  custom(spec, () => {
    const empty = spec.detailKey ? `${text(spec.emptyKey)} - ${text(spec.detailKey)}` : text(spec.emptyKey);
    return (
      <span className="tk-set-tools-sdk">
        <SelectControl spec={spec} tokens={[]} empty={{ value: "", label: empty }} />
        <Disabled labelKey={I("detectAgain")} />
        <Disabled labelKey={I("browse")} />
        {spec.jdk && <Disabled labelKey={I("downloadJdk")} />}
      </span>
    );
  });

// A list of texts, one per row.
export function StringRows({
  labelKey,
  values,
  change,
  placeholder,
  emptyKey,
}: {
  labelKey: string;
  values: readonly string[];
  change: (next: string[]) => void;
  placeholder?: string;
  emptyKey?: string;
}) {
  const name = text(labelKey);
  return (
    <div className="tk-set-row tk-set-tools-strings" role="group" aria-label={name}>
      <span className="tk-label">{label(labelKey)}</span>
      {values.length === 0 && emptyKey && <p className="tk-hint">{text(emptyKey)}</p>}
      {values.map((v, i) => (
        <div key={i} className="tk-set-line">
          <TypedInput
            label={`${name} ${i + 1}`}
            value={v}
            placeholder={placeholder}
            commit={(typed) => change(values.map((old, j) => (j === i ? typed : old)))}
          />
          <Button onClick={() => change(values.filter((_, j) => j !== i))}>{text(I("remove"))}</Button>
        </div>
      ))}
      <Button onClick={() => change([...values, ""])}>{text(I("add"))}</Button>
    </div>
  );
}

export const stringListRow = (spec: FieldSpec): Row =>
  custom(spec, () => {
    const page = useSettingsPage();
    return (
      <div data-setting-keys={spec.key}>
        <StringRows
          labelKey={spec.labelKey}
          values={strings(page.value(spec.key))}
          change={(next) => page.set(spec.key, next)}
        />
      </div>
    );
  });

// ---- Record lists ----------------------------------------------------------------------------

export interface RecordFormProps {
  record: Rec;
  // Merges into the selected record; an undefined member is taken out.
  change: (patch: Rec) => void;
}

export interface RecordListSpec {
  key: string;
  listLabelKey: string;
  toolbarLabelKey: string;
  emptyKey: string;
  // Shown while no list is stored.
  defaults?: () => Rec[];
  make: (list: readonly Rec[]) => Rec;
  // New records and copies get an id with this prefix.
  idPrefix?: string;
  copy?: boolean;
  move?: boolean;
  title: (record: Rec) => string;
  detail?: (record: Rec, value: (key: string) => unknown) => string;
  Form: ComponentType<RecordFormProps>;
  // Buttons of the toolbar that act on the selected record.
  extra?: ComponentType<{ record: Rec | undefined }>;
}

function merged(record: Rec, patch: Rec): Rec {
  const out: Rec = { ...record };
  for (const [k, v] of Object.entries(patch)) {
    if (v === undefined) delete out[k];
    else out[k] = v;
  }
  return out;
}

export function RecordList({ spec }: { spec: RecordListSpec }) {
  const page = useSettingsPage();
  const stored = useShownValues()(spec.key);
  const list = Array.isArray(stored) ? records(stored) : (spec.defaults?.() ?? []);
  const [picked, setPicked] = useState(0);
  const selected = list.length === 0 ? -1 : Math.min(Math.max(picked, 0), list.length - 1);
  const record = selected >= 0 ? list[selected] : undefined;
  const store = (next: Rec[], select: number) => {
    page.set(spec.key, next);
    setPicked(select);
  };
  const withId = (r: Rec): Rec => (spec.idPrefix ? { ...r, id: newRecordId(spec.idPrefix) } : r);
  const Form = spec.Form;
  const Extra = spec.extra;
  return (
    <div className="tk-set-tools-records" data-setting-keys={spec.key}>
      <div className="tk-set-tools-toolbar" role="toolbar" aria-label={text(spec.toolbarLabelKey)}>
        <Button onClick={() => store([...list, withId(spec.make(list))], list.length)}>{text(I("add"))}</Button>
        <Button
          disabled={!record}
          onClick={() => {
            const next = removed(list, selected);
            store(next.list, next.selected);
          }}
        >
          {text(I("remove"))}
        </Button>
        {spec.copy && (
          <Button
            disabled={!record}
            onClick={() =>
              record &&
              store(
                [
                  ...list,
                  copied(record, spec.idPrefix ? newRecordId(spec.idPrefix) : undefined, (name) =>
                    text(I("copyName"), { name }),
                  ),
                ],
                list.length,
              )
            }
          >
            {text(I("copy"))}
          </Button>
        )}
        {spec.move && (
          <>
            <Button disabled={selected <= 0} onClick={() => store(moved(list, selected, -1), selected - 1)}>
              {text(I("moveUp"))}
            </Button>
            <Button
              disabled={selected < 0 || selected >= list.length - 1}
              onClick={() => store(moved(list, selected, 1), selected + 1)}
            >
              {text(I("moveDown"))}
            </Button>
          </>
        )}
        {Extra && <Extra record={record} />}
      </div>
      {list.length === 0 ? (
        <p className="tk-hint tk-set-tools-empty">{text(spec.emptyKey)}</p>
      ) : (
        <table className="tk-set-tools-table" aria-label={text(spec.listLabelKey)}>
          <tbody>
            {list.map((r, i) => (
              <tr
                key={i}
                aria-selected={i === selected}
                className={i === selected ? "tk-set-tools-selected" : undefined}
                onClick={() => setPicked(i)}
              >
                <td>{spec.title(r)}</td>
                {spec.detail && <td className="tk-hint">{spec.detail(r, (k) => page.value(k))}</td>}
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {record && (
        <div className="tk-set-tools-form">
          <Form
            key={`${selected}:${textOf(record.id)}`}
            record={record}
            change={(patch) =>
              page.set(
                spec.key,
                list.map((r, i) => (i === selected ? merged(r, patch) : r)),
              )
            }
          />
        </div>
      )}
    </div>
  );
}

// A text field of a record's form.
export function RecordText({
  record,
  change,
  field,
  labelKey,
  placeholder,
  hintKey,
  trim,
}: RecordFormProps & { field: string; labelKey: string; placeholder?: string; hintKey?: string; trim?: boolean }) {
  const id = useId();
  return (
    <Field labelKey={labelKey} hintKey={hintKey} id={id}>
      <TypedInput
        id={id}
        value={textOf(record[field])}
        placeholder={placeholder}
        commit={(typed) => change({ [field]: trim ? typed.trim() : typed })}
      />
    </Field>
  );
}

export function RecordSelect({
  record,
  change,
  field,
  labelKey,
  choices,
  fallback,
}: RecordFormProps & { field: string; labelKey: string; choices: readonly Token[]; fallback: string }) {
  const id = useId();
  const stored = textOf(record[field]) || fallback;
  const all = choices.some((c) => c.value === stored) ? choices : [...choices, { value: stored, label: stored }];
  return (
    <Field labelKey={labelKey} id={id}>
      <TokenSelect id={id} value={stored} tokens={all} choose={(v) => change({ [field]: v })} />
    </Field>
  );
}

export const boolOf = (v: unknown, fallback: boolean) => (typeof v === "boolean" ? v : fallback);
