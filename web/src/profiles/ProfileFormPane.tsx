// The Agent Profiles dialog's form of the selected profile: identity, launch, resumption, briefing,
// the watched files and the MCP servers, with the command line it makes.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { Alert, Button, ContextMenu, Field, Fieldset, Input, Repeatable, Select } from "../components";
import { text } from "../i18n";
import type { AgentProfile } from "./api";
import { commandLine, sameForm, type ProfileForm } from "./form";
import { McpPanel } from "./McpPanel";
import { WatchingPanel } from "./WatchingPanel";

export interface Entry {
  stored: AgentProfile | null;
  start: ProfileForm;
  form: ProfileForm;
  // A copy's original record less its identifier: what the form does not show goes with it.
  base?: AgentProfile;
}

function ListEditor({
  label,
  items,
  onChange,
}: {
  label: string;
  items: string[];
  onChange: (next: string[]) => void;
}) {
  return (
    <Field label={label}>
      <Repeatable
        rows={items}
        addLabel={text("profile.addItem")}
        removeLabel={text("profile.removeItem")}
        onAdd={() => onChange([...items, ""])}
        onRemove={(i) => onChange(items.filter((_, k) => k !== i))}
        render={(v, i) => (
          <Input
            aria-label={`${label} ${i + 1}`}
            value={v}
            onChange={(e) => onChange(items.map((x, k) => (k === i ? e.target.value : x)))}
          />
        )}
      />
    </Field>
  );
}

function TextField({
  label,
  value,
  onChange,
  hint,
  placeholder,
  readOnly,
}: {
  label: string;
  value: string;
  onChange: (v: string) => void;
  hint?: ReactNode;
  placeholder?: string;
  readOnly?: boolean;
}) {
  return (
    <Field label={label} hint={hint}>
      <Input
        aria-label={label}
        value={value}
        placeholder={placeholder}
        readOnly={readOnly}
        onChange={(e) => onChange(e.target.value)}
      />
    </Field>
  );
}

export function ProfileFormPane({
  entry,
  problems,
  update,
  shown,
  onShow,
  onNotice,
  onMcpSaved,
}: {
  entry: Entry;
  problems: readonly string[];
  update: (change: Partial<ProfileForm>) => void;
  // The optional groups shown though unset.
  shown: { resume: boolean; briefing: boolean };
  onShow: (part: "resume" | "briefing") => void;
  onNotice: (notice: string | null) => void;
  onMcpSaved: () => void;
}) {
  const f = entry.form;
  const showResume = f.resumeKind !== "none" || shown.resume;
  const showBriefing = f.briefingKind !== "none" || shown.briefing;
  const form = useRef<HTMLDivElement>(null);
  const modify = useRef<HTMLButtonElement>(null);
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  // The group a choice of the menu revealed takes the focus: the next key belongs to it.
  const [reveal, setReveal] = useState<"resume" | "briefing" | null>(null);
  useEffect(() => {
    if (!reveal) return;
    const label = text(reveal === "resume" ? "profile.field.resume" : "profile.field.briefing");
    form.current?.querySelector<HTMLElement>(`select[aria-label="${CSS.escape(label)}"]`)?.focus();
    setReveal(null);
  }, [reveal]);
  const choose = (part: "resume" | "briefing") => {
    onShow(part);
    setReveal(part);
  };
  return (
    <div className="profiles-form" ref={form}>
      <header className="profiles-header">
        <strong>{f.name || f.id || text("profile.unnamed")}</strong> <code>{f.id}</code> <span>{f.resumeKind}</span>
      </header>
      {problems.length > 0 && <Alert tone="error">{problems[0]}</Alert>}
      <Fieldset legend={text("profile.group.identity")}>
        <TextField
          label={text("profile.field.id")}
          value={f.id}
          placeholder={text("profile.placeholder.id")}
          readOnly={!!entry.stored}
          hint={
            entry.stored
              ? `${text("profile.idIsTheFileName")} ${text("profile.copy")} ${text("profile.idUseDuplicate")}`
              : undefined
          }
          onChange={(id) => update({ id })}
        />
        <TextField label={text("profile.field.name")} value={f.name} onChange={(name) => update({ name })} />
      </Fieldset>
      <Fieldset legend={text("profile.group.launch")}>
        <TextField
          label={text("profile.field.command")}
          value={f.command}
          hint={text("profile.commandHint")}
          onChange={(command) => update({ command })}
        />
        <ListEditor label={text("profile.field.args")} items={f.args} onChange={(args) => update({ args })} />
        <Field label={text("profile.environment")}>
          <Repeatable
            rows={f.env}
            addLabel={text("profile.addItem")}
            removeLabel={text("profile.removeItem")}
            onAdd={() => update({ env: [...f.env, { key: "", value: "" }] })}
            onRemove={(i) => update({ env: f.env.filter((_, k) => k !== i) })}
            render={(pair, i) => (
              <span className="profiles-env">
                <Input
                  aria-label={`${text("profile.envKey")} ${i + 1}`}
                  value={pair.key}
                  onChange={(e) => update({ env: f.env.map((x, k) => (k === i ? { ...x, key: e.target.value } : x)) })}
                />
                <Input
                  aria-label={`${text("profile.envValue")} ${i + 1}`}
                  value={pair.value}
                  onChange={(e) =>
                    update({ env: f.env.map((x, k) => (k === i ? { ...x, value: e.target.value } : x)) })
                  }
                />
              </span>
            )}
          />
        </Field>
        <ListEditor
          label={text("profile.field.oneShotArgs")}
          items={f.oneShotArgs}
          onChange={(oneShotArgs) => update({ oneShotArgs })}
        />
        <p className="profiles-hint">
          {text("profile.oneShotHintBefore")} <code>{"{prompt}"}</code> {text("profile.oneShotHintMiddle")}{" "}
          <code>{"{answer}"}</code> {text("profile.oneShotHintAfter")}
        </p>
      </Fieldset>
      {showResume && (
        <Fieldset legend={text("profile.field.resume")}>
          <Select
            aria-label={text("profile.field.resume")}
            value={f.resumeKind}
            onChange={(e) => update({ resumeKind: e.target.value as ProfileForm["resumeKind"] })}
          >
            <option value="none">{text("profile.resume.none")}</option>
            <option value="cwd">{text("profile.resume.cwd")}</option>
            <option value="id">{text("profile.resume.id")}</option>
          </Select>
          {f.resumeKind !== "none" && (
            <ListEditor
              label={text("profile.field.resumeArgs")}
              items={f.resumeArgs}
              onChange={(resumeArgs) => update({ resumeArgs })}
            />
          )}
          {f.resumeKind === "cwd" && <p className="profiles-hint">{text("profile.resumeCwdHint")}</p>}
          {f.resumeKind === "id" && (
            <TextField
              label={text("profile.field.sessionIdFile")}
              value={f.sessionIdFile}
              placeholder={text("profile.placeholder.sessionIdFile")}
              hint={text("profile.sessionIdFileHint")}
              onChange={(sessionIdFile) => update({ sessionIdFile })}
            />
          )}
        </Fieldset>
      )}
      {showBriefing && (
        <Fieldset legend={text("profile.field.briefing")}>
          <Select
            aria-label={text("profile.field.briefing")}
            value={f.briefingKind}
            onChange={(e) => update({ briefingKind: e.target.value as ProfileForm["briefingKind"] })}
          >
            <option value="none">{text("profile.briefing.none")}</option>
            <option value="arg">{text("profile.briefing.arg")}</option>
            <option value="env">{text("profile.briefing.env")}</option>
          </Select>
          {f.briefingKind === "none" && <p className="profiles-hint">{text("profile.briefingNoneHint")}</p>}
          {f.briefingKind === "arg" && (
            <>
              <ListEditor
                label={text("profile.field.briefingArgs")}
                items={f.briefingArgs}
                onChange={(briefingArgs) => update({ briefingArgs })}
              />
              <p className="profiles-hint">
                {text("profile.briefingArgHintBefore")} <code>{"{instructions}"}</code>{" "}
                {text("profile.briefingArgHintAfter")}
              </p>
            </>
          )}
          {f.briefingKind === "env" && (
            <TextField
              label={text("profile.field.briefingEnv")}
              value={f.briefingEnv}
              placeholder={text("profile.placeholder.briefingEnv")}
              hint={text("profile.briefingEnvHint")}
              onChange={(briefingEnv) => update({ briefingEnv })}
            />
          )}
        </Fieldset>
      )}
      {(!showResume || !showBriefing) && (
        <Button
          ref={modify}
          size="sm"
          className="profiles-modify"
          aria-haspopup="menu"
          aria-expanded={menuAt !== null}
          onClick={(e) => {
            const r = e.currentTarget.getBoundingClientRect();
            setMenuAt({ x: r.left, y: r.bottom });
          }}
        >
          {text("profile.modifyOptions")}
        </Button>
      )}
      {menuAt && (
        <ContextMenu
          at={menuAt}
          anchor={modify.current}
          label={text("profile.modifyOptions")}
          items={[
            ...(showResume ? [] : [{ label: text("profile.field.resume"), action: () => choose("resume") }]),
            ...(showBriefing ? [] : [{ label: text("profile.field.briefing"), action: () => choose("briefing") }]),
          ]}
          onClose={() => {
            setMenuAt(null);
            // Closed without a choice: back to the button.
            if (modify.current?.isConnected && !form.current?.contains(document.activeElement)) modify.current.focus();
          }}
        />
      )}
      <Fieldset legend={text("profile.watching")}>
        <TextField
          label={text("profile.field.waitingFile")}
          value={f.waitingFile}
          onChange={(waitingFile) => update({ waitingFile })}
        />
        <TextField
          label={text("profile.field.workingFile")}
          value={f.workingFile}
          onChange={(workingFile) => update({ workingFile })}
        />
        <TextField
          label={text("profile.field.errorFile")}
          value={f.errorFile}
          onChange={(errorFile) => update({ errorFile })}
        />
        <p className="profiles-hint">{text("profile.channelsHint")}</p>
        {entry.stored?.waitingSetup !== undefined && (
          <WatchingPanel key={entry.stored.id} profile={entry.stored} onNotice={onNotice} />
        )}
      </Fieldset>
      <McpPanel
        key={entry.stored?.id ?? "\u0000draft"}
        profile={entry.stored}
        dirty={!sameForm(entry.form, entry.start)}
        onSaved={onMcpSaved}
      />
      <Field label={text("profile.commandLine")}>
        <code className="profiles-commandline" aria-label={text("profile.commandLine")}>
          {commandLine(f.command, f.args)}
        </code>
      </Field>
    </div>
  );
}
