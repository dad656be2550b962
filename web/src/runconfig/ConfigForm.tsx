// The form of one configuration or template: name and file, the type's fields (or the plain command
// line when it does not fit them), working folder, environment, ".env" files, before-launch tasks and
// the options.
import { useRef, useState, type ReactNode } from "react";
import {
  Button,
  Checkbox,
  ContextMenu,
  Field,
  IconButton,
  Input,
  Select,
  TextArea,
  type MenuEntry,
} from "../components";
import { text } from "../i18n";
import { envRecord, envSummary, parseEnvSummary } from "./env";
import { EnvDialog } from "./EnvDialog";
import { applyForm, commandLineText, formValues } from "./model";
import type { BeforeLaunchTask, RunConfig } from "./record";
import { kindLabel, runConfigType, type TypeField, type Values } from "./types";
import { joinWords, onWindows, splitWords } from "./words";
import { BeforeLaunchList } from "./BeforeLaunchList";

interface ConfigFormProps {
  config: RunConfig;
  all: readonly RunConfig[];
  errors: Record<string, string>;
  template?: boolean;
  onChange: (next: RunConfig) => void;
}

const OPTIONS = ["allowParallel", "emulateTerminal", "openToolWindow", "focusToolWindow"] as const;
type OptionKey = (typeof OPTIONS)[number];
const OPTION_TEXT: Record<OptionKey, string> = {
  allowParallel: "run.option.allowParallel",
  emulateTerminal: "run.option.emulateTerminal",
  openToolWindow: "run.option.openToolWindow",
  focusToolWindow: "run.option.focusToolWindow",
};
const optionOn = (c: RunConfig, key: OptionKey) =>
  key === "openToolWindow" ? c.openToolWindow !== false : Boolean(c[key]);

function withOption(c: RunConfig, key: OptionKey, value: boolean): RunConfig {
  const next = { ...c };
  if (key === "openToolWindow") {
    if (value) delete next.openToolWindow;
    else next.openToolWindow = false;
  } else if (value) next[key] = true;
  else delete next[key];
  return next;
}

function TypeFieldControl({
  field,
  values,
  error,
  others,
  onValue,
}: {
  field: TypeField;
  values: Values;
  error?: string;
  others: readonly RunConfig[];
  onValue: (value: string) => void;
}) {
  const id = `run-field-${field.key}`;
  const value = values[field.key] ?? "";
  if (field.control === "checkbox")
    return (
      <Checkbox
        id={id}
        label={field.label}
        checked={value === "true"}
        onChange={(e) => onValue(e.currentTarget.checked ? "true" : "")}
      />
    );
  const suggestions = field.suggestions?.(others) ?? [];
  let control: ReactNode;
  if (field.control === "select")
    control = (
      <Select id={id} value={value} onChange={(e) => onValue(e.currentTarget.value)} aria-invalid={Boolean(error)}>
        {(field.options ?? []).map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </Select>
    );
  else if (field.control === "textarea")
    control = (
      <TextArea
        id={id}
        className={field.mono ? "run-mono" : undefined}
        value={value}
        placeholder={field.placeholder}
        aria-invalid={Boolean(error)}
        onChange={(e) => onValue(e.currentTarget.value)}
      />
    );
  else
    control = (
      <Input
        id={id}
        className={field.mono ? "run-mono" : undefined}
        value={value}
        placeholder={field.placeholder}
        list={suggestions.length > 0 ? `${id}-list` : undefined}
        aria-invalid={Boolean(error)}
        onChange={(e) => onValue(e.currentTarget.value)}
      />
    );
  return (
    <Field label={field.label} htmlFor={id} error={error} hint={field.hint}>
      {control}
      {suggestions.length > 0 && (
        <datalist id={`${id}-list`}>
          {suggestions.map((s) => (
            <option key={s} value={s} />
          ))}
        </datalist>
      )}
    </Field>
  );
}

export function ConfigForm({ config, all, errors, template, onChange }: ConfigFormProps) {
  const windows = onWindows();
  const type = runConfigType(config.kind);
  const values = type ? formValues(config, type, windows) : null;
  const shownValues = type && values ? { ...type.defaults, ...values } : null;
  const compound = config.kind === "compound";
  // Texts kept as typed: splitting and joining them back on every key would eat a trailing space.
  const [argsText, setArgsText] = useState(() => joinWords(config.args));
  const [envText, setEnvText] = useState(() => envSummary(config.env));
  const [envFilesText, setEnvFilesText] = useState(() => (config.envFiles ?? []).join(";"));
  const [showEnvFiles, setShowEnvFiles] = useState((config.envFiles ?? []).length > 0);
  const [showBefore, setShowBefore] = useState((config.beforeLaunch ?? []).length > 0);
  const [menu, setMenu] = useState<{ x: number; y: number; items: MenuEntry[] } | null>(null);
  const [envOpen, setEnvOpen] = useState(false);
  const others = all.filter((c) => c.id !== config.id);

  const setValue = (key: string, value: string) => {
    if (!type || !values) return;
    onChange(applyForm(config, type, { ...values, [key]: value }, windows));
  };
  const setEnv = (env: Record<string, string>, includeSystemEnv = config.includeSystemEnv !== false) => {
    const next = { ...config, env };
    if (includeSystemEnv) delete next.includeSystemEnv;
    else next.includeSystemEnv = false;
    onChange(next);
  };
  const tasks = config.beforeLaunch ?? [];
  const setTasks = (list: BeforeLaunchTask[]) => onChange({ ...config, beforeLaunch: list });

  const opener = useRef<HTMLElement | null>(null);
  const openMenu = (e: React.MouseEvent<HTMLElement>, items: MenuEntry[]) => {
    opener.current = e.currentTarget;
    const r = e.currentTarget.getBoundingClientRect();
    setMenu({ x: r.left, y: r.bottom, items });
  };
  // A closed menu gives the focus back to the button that opened it, while it is still there.
  const closeMenu = () => {
    setMenu(null);
    if (opener.current?.isConnected) opener.current.focus();
  };
  const chips = (compound ? (["openToolWindow", "focusToolWindow"] as OptionKey[]) : [...OPTIONS]).filter((key) =>
    optionOn(config, key),
  );
  const options = () =>
    optionsMenu(config, type?.terminal ?? true, onChange, {
      envFiles: showEnvFiles,
      setEnvFiles: (shown) => {
        setShowEnvFiles(shown);
        if (!shown) setEnvFilesText("");
      },
      beforeLaunch: showBefore,
      setBeforeLaunch: setShowBefore,
    });

  return (
    <div className="run-form" data-config-id={config.id}>
      {template && <p className="run-note">{text("run.edit.templatesNote")}</p>}
      {!template && <NameAndFile config={config} error={errors.name} onChange={onChange} />}
      <fieldset className="run-group">
        <legend>{kindLabel(config.kind)}</legend>
        <Button
          size="sm"
          variant="ghost"
          className="run-modify"
          aria-haspopup="menu"
          onClick={(e) => openMenu(e, options())}
        >
          {text("run.form.modifyOptions")}
        </Button>
        {compound ? (
          <CompoundMembers config={config} all={all} error={errors.compound} onChange={onChange} openMenu={openMenu} />
        ) : type && shownValues ? (
          type.fields
            .filter((f) => !f.visible || f.visible(shownValues))
            .map((f) => (
              <TypeFieldControl
                key={f.key}
                field={f}
                values={shownValues}
                error={errors[f.key]}
                others={others}
                onValue={(v) => setValue(f.key, v)}
              />
            ))
        ) : (
          <PlainCommand
            config={config}
            error={errors.command}
            argsText={argsText}
            onArgsText={(typed) => {
              setArgsText(typed);
              onChange({ ...config, args: splitWords(typed, windows) });
            }}
            onChange={onChange}
          />
        )}
      </fieldset>
      {!compound && (
        <>
          {!type?.ownsWorkingDirectory && <WorkingDirectory config={config} error={errors.cwd} onChange={onChange} />}
          <Field label={text("run.form.env")} htmlFor="run-env" error={errors.env} hint={text("run.form.envHint")}>
            <div className="run-env">
              <Input
                id="run-env"
                className="run-mono"
                value={envText}
                onChange={(e) => {
                  setEnvText(e.currentTarget.value);
                  setEnv(envRecord(parseEnvSummary(e.currentTarget.value)));
                }}
              />
              <IconButton icon="edit" label={text("run.form.editEnv")} onClick={() => setEnvOpen(true)} />
            </div>
          </Field>
          {config.includeSystemEnv === false && <p className="run-note">{text("run.form.noSystemEnv")}</p>}
          {showEnvFiles && (
            <EnvFiles config={config} typed={envFilesText} onTyped={setEnvFilesText} onChange={onChange} />
          )}
        </>
      )}
      {showBefore && (
        <BeforeLaunchList
          tasks={tasks}
          all={all}
          error={errors.beforeLaunch}
          onTasks={setTasks}
          onAdd={(e) => openMenu(e, addTaskMenu(others, tasks, setTasks))}
        />
      )}
      {chips.length > 0 && <OptionChips chips={chips} onRemove={(key) => onChange(withOption(config, key, false))} />}
      {!template && !compound && (
        <Field label={text("run.form.commandLine")}>
          <code className="run-mono run-commandline" data-command-line="">
            {commandLineText(config) || "—"}
          </code>
        </Field>
      )}
      {menu && <ContextMenu at={menu} items={menu.items} onClose={closeMenu} />}
      {envOpen && (
        <EnvDialog
          env={config.env}
          includeSystemEnv={config.includeSystemEnv !== false}
          onClose={() => setEnvOpen(false)}
          onOk={(env, include) => {
            setEnvOpen(false);
            setEnvText(envSummary(env));
            setEnv(env, include);
          }}
        />
      )}
    </div>
  );
}

// Which of the fields the options menu shows or hides are shown, and how they are set.
interface ShownFields {
  envFiles: boolean;
  setEnvFiles: (shown: boolean) => void;
  beforeLaunch: boolean;
  setBeforeLaunch: (shown: boolean) => void;
}

// The "Modify options" menu: the options, and the ".env" and before-launch fields.
function optionsMenu(
  config: RunConfig,
  terminal: boolean,
  onChange: (next: RunConfig) => void,
  shown: ShownFields,
): MenuEntry[] {
  const compound = config.kind === "compound";
  const items: MenuEntry[] = [];
  // The ".env" and before-launch items show or hide their field; hiding clears it.
  const shownField = (
    label: string,
    key: "envFiles" | "beforeLaunch",
    isShown: boolean,
    setShown: (shown: boolean) => void,
  ): MenuEntry => ({
    label: text(label),
    checked: isShown,
    action: () => {
      if (isShown) {
        const next = { ...config };
        delete next[key];
        onChange(next);
      }
      setShown(!isShown);
    },
  });
  const toggle = (key: OptionKey): MenuEntry => ({
    label: text(OPTION_TEXT[key]),
    checked: optionOn(config, key),
    action: () => onChange(withOption(config, key, !optionOn(config, key))),
  });
  if (!compound) {
    items.push({ label: text("run.option.groupOs"), disabled: true });
    items.push(toggle("allowParallel"));
    items.push(shownField("run.option.envFiles", "envFiles", shown.envFiles, shown.setEnvFiles));
    if (terminal || config.emulateTerminal) items.push(toggle("emulateTerminal"));
  }
  items.push({ label: text("run.option.groupBeforeLaunch"), disabled: true });
  items.push(shownField("run.option.beforeLaunch", "beforeLaunch", shown.beforeLaunch, shown.setBeforeLaunch));
  if (!compound) items.push(toggle("openToolWindow"), toggle("focusToolWindow"));
  return items;
}

// The tasks a before-launch list can add: building the project, or running another configuration.
function addTaskMenu(
  others: readonly RunConfig[],
  tasks: BeforeLaunchTask[],
  setTasks: (list: BeforeLaunchTask[]) => void,
): MenuEntry[] {
  return [
    { label: text("run.form.buildProject"), action: () => setTasks([...tasks, { kind: "build", target: null }]) },
    ...others
      .filter((c) => c.kind !== "compound")
      .map((c) => ({
        label: text("run.form.runTask", { name: c.name }),
        action: () => setTasks([...tasks, { kind: "run" as const, target: c.id }]),
      })),
  ];
}

// What each part of the form is given: the configuration, the error of its field, and the change.
interface PartProps {
  config: RunConfig;
  error: string | undefined;
  onChange: (next: RunConfig) => void;
}

// The configuration's name, and whether it is stored as a file of the project.
function NameAndFile({ config, error, onChange }: PartProps) {
  return (
    <>
      {config.detected && <p className="run-note">{text("run.form.detectedNotice")}</p>}
      <Field label={text("run.form.name")} htmlFor="run-name" error={error}>
        <Input
          id="run-name"
          value={config.name}
          aria-invalid={Boolean(error)}
          onChange={(e) => onChange({ ...config, name: e.currentTarget.value })}
        />
      </Field>
      <Checkbox
        label={text("run.form.storeAsFile")}
        checked={!config.local}
        onChange={(e) => {
          const next = { ...config };
          if (e.currentTarget.checked) delete next.local;
          else next.local = true;
          onChange(next);
        }}
      />
    </>
  );
}

// A compound's members, each removable, and the configurations that can join it without a cycle.
function CompoundMembers({
  config,
  all,
  error,
  onChange,
  openMenu,
}: PartProps & {
  all: readonly RunConfig[];
  openMenu: (e: React.MouseEvent<HTMLElement>, items: MenuEntry[]) => void;
}) {
  const members = config.compound ?? [];
  const wouldCycle = (candidate: string): boolean => {
    const byId = new Map(all.map((c) => [c.id, c]));
    const seen = new Set<string>();
    const walk = (at: string): boolean =>
      at === config.id || (!seen.has(at) && (seen.add(at), (byId.get(at)?.compound ?? []).some(walk)));
    return walk(candidate);
  };
  return (
    <div className="run-compound" role="list" aria-label={text("run.form.compoundList")}>
      {members.map((id) => {
        const member = all.find((c) => c.id === id);
        return (
          <div role="listitem" key={id} className="run-compound-member">
            {!member && (
              <span className="run-warn" aria-hidden="true">
                !
              </span>
            )}
            <span>{member?.name ?? id}</span>
            <Button
              size="sm"
              variant="ghost"
              onClick={() => onChange({ ...config, compound: members.filter((m) => m !== id) })}
            >
              {text("run.form.remove")}
            </Button>
          </div>
        );
      })}
      {error && <p className="run-error">{error}</p>}
      <Button
        size="sm"
        onClick={(e) =>
          openMenu(
            e,
            all
              .filter((c) => c.id !== config.id && !members.includes(c.id) && !wouldCycle(c.id))
              .map((c) => ({
                label: c.name,
                action: () => onChange({ ...config, compound: [...members, c.id] }),
              })),
          )
        }
      >
        {text("run.form.addConfiguration")}
      </Button>
    </div>
  );
}

// The plain command line of a configuration whose type has no fields for it.
function PlainCommand({
  config,
  error,
  argsText,
  onArgsText,
  onChange,
}: PartProps & { argsText: string; onArgsText: (typed: string) => void }) {
  return (
    <>
      <p className="run-note">{text("run.form.fallbackNotice")}</p>
      <Field label={text("run.field.command")} htmlFor="run-command" error={error}>
        <Input
          id="run-command"
          className="run-mono"
          value={config.command}
          onChange={(e) => onChange({ ...config, command: e.currentTarget.value })}
        />
      </Field>
      <Field label={text("run.field.arguments")} htmlFor="run-arguments">
        <Input
          id="run-arguments"
          className="run-mono"
          value={argsText}
          onChange={(e) => onArgsText(e.currentTarget.value)}
        />
      </Field>
    </>
  );
}

function WorkingDirectory({ config, error, onChange }: PartProps) {
  return (
    <Field label={text("run.form.workingDirectory")} htmlFor="run-cwd" error={error}>
      <Input
        id="run-cwd"
        className="run-mono"
        value={config.cwd ?? ""}
        placeholder={text("run.form.workingDirectoryPlaceholder")}
        onChange={(e) => onChange({ ...config, cwd: e.currentTarget.value === "" ? null : e.currentTarget.value })}
      />
    </Field>
  );
}

// The ".env" files, typed as a list split by ";"; an empty list takes the key away.
function EnvFiles({
  config,
  typed,
  onTyped,
  onChange,
}: {
  config: RunConfig;
  typed: string;
  onTyped: (typed: string) => void;
  onChange: (next: RunConfig) => void;
}) {
  return (
    <Field label={text("run.form.envFiles")} htmlFor="run-env-files" hint={text("run.form.envFilesHint")}>
      <Input
        id="run-env-files"
        className="run-mono"
        placeholder=".env"
        value={typed}
        onChange={(e) => {
          onTyped(e.currentTarget.value);
          const files = e.currentTarget.value
            .split(";")
            .map((f) => f.trim())
            .filter(Boolean);
          const next: RunConfig = { ...config, envFiles: files };
          if (files.length === 0) delete next.envFiles;
          onChange(next);
        }}
      />
    </Field>
  );
}

// The options set on a configuration, each removable.
function OptionChips({ chips, onRemove }: { chips: readonly OptionKey[]; onRemove: (key: OptionKey) => void }) {
  return (
    <div className="run-chips">
      {chips.map((key) => (
        <span className="run-chip" key={key}>
          {text(OPTION_TEXT[key])}
          <IconButton
            icon="close"
            size="sm"
            label={text("run.form.removeOption", { name: text(OPTION_TEXT[key]) })}
            onClick={() => onRemove(key)}
          />
        </span>
      ))}
    </div>
  );
}
