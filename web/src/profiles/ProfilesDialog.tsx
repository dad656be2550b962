// The Agent Profiles dialog: the launch profiles on the left, the selected one's form on the right.
// Saving lays the form over the stored record, so what the form does not show is kept.
import { useEffect, useState, type ReactNode } from "react";
import { Alert, Button, Confirm, Dialog, Field, Fieldset, IconButton, Input, Repeatable, Select } from "../components";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { Store, useStore } from "../state";
import { profileDelete, profileSave, profilesList, profilesRestoreDefaults, type AgentProfile } from "./api";
import { commandLine, formOf, formProblems, newForm, recordOf, sameForm, type ProfileForm } from "./form";
import { reloadProfiles } from "./store";
import { McpPanel } from "./McpPanel";
import { WatchingPanel } from "./WatchingPanel";
import "./profiles.css";

// Open, and which profile it shows first (true: the first one).
export const profilesDialogOpen = new Store<boolean | { profileId: string }>(false);

export function openProfilesDialog(profileId: string): void {
  profilesDialogOpen.set({ profileId });
}

interface Entry {
  stored: AgentProfile | null;
  start: ProfileForm;
  form: ProfileForm;
}

const changed = (e: Entry) => !sameForm(e.form, e.start);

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

export function ProfilesDialog() {
  const open = useStore(profilesDialogOpen);
  if (!open) return null;
  return (
    <ProfilesDialogBody
      initial={open === true ? undefined : open.profileId}
      onClose={() => profilesDialogOpen.set(false)}
    />
  );
}

function ProfilesDialogBody({ initial, onClose }: { initial?: string; onClose: () => void }) {
  const [entries, setEntries] = useState<Entry[]>([]);
  const [selected, setSelected] = useState(0);
  const [notice, setNotice] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [confirmDelete, setConfirmDelete] = useState<string | null>(null);
  const [askDiscard, setAskDiscard] = useState(false);
  const [shown, setShown] = useState<{ resume: boolean; briefing: boolean }>({ resume: false, briefing: false });

  const load = async (keepDraft: Entry | null, select?: string) => {
    try {
      const list = await profilesList();
      const next: Entry[] = list.map((p) => ({ stored: p, start: formOf(p), form: formOf(p) }));
      if (keepDraft) next.push(keepDraft);
      setEntries(next);
      const at = select ? next.findIndex((e) => e.stored?.id === select) : -1;
      setSelected(at >= 0 ? at : 0);
    } catch (e) {
      setNotice(errorText(e));
    }
  };
  // eslint-disable-next-line react-hooks/exhaustive-deps -- read once as the dialog opens, on the profile it was opened for
  useEffect(() => void load(null, initial), []);

  const entry = entries[selected] ?? null;
  const update = (change: Partial<ProfileForm>) =>
    setEntries((all) => all.map((e, i) => (i === selected ? { ...e, form: { ...e.form, ...change } } : e)));
  const problemsOf = (e: Entry) => formProblems(e.form, changed(e) || e.stored === null);
  const anyProblem = entries.some((e) => problemsOf(e).length > 0);
  const draft = entries.find((e) => e.stored === null) ?? null;

  const save = async (close: boolean) => {
    if (anyProblem || saving) return;
    setSaving(true);
    const names: string[] = [];
    const errors: string[] = [];
    let savedDraft: string | undefined;
    for (const e of entries) {
      if (!changed(e) && e.stored !== null) continue;
      if (e.stored === null && !changed(e)) continue;
      try {
        const saved = await profileSave(recordOf(e.form, e.stored));
        names.push(saved.name || saved.id);
        if (e.stored === null) savedDraft = saved.id;
      } catch (err) {
        errors.push(errorText(err));
      }
    }
    setSaving(false);
    setNotice(
      errors.length > 0
        ? errors.join(" ")
        : names.length === 1
          ? text("profile.notice.saved", { name: names[0] })
          : names.length > 1
            ? text("profile.notice.savedMany", { names: names.map((n) => `“${n}”`).join(", ") })
            : null,
    );
    await load(errors.length > 0 && draft && !savedDraft ? draft : null, savedDraft ?? entry?.stored?.id);
    void reloadProfiles();
    if (close && errors.length === 0) onClose();
  };

  const addDraft = (form: ProfileForm, message: string | null) => {
    const e: Entry = { stored: null, start: newForm(), form };
    setEntries((all) => [...all.filter((x) => x.stored !== null), e]);
    setSelected(entries.filter((x) => x.stored !== null).length);
    setNotice(message);
  };

  const remove = async (id: string) => {
    setConfirmDelete(null);
    try {
      const threads = await profileDelete(id);
      setNotice(
        threads.length > 0
          ? text("profile.notice.deletedWithThreads", { id, count: threads.length, threads: threads.join(", ") })
          : text("profile.notice.deleted", { id }),
      );
      await load(draft);
      void reloadProfiles();
    } catch (e) {
      setNotice(errorText(e));
    }
  };

  const restore = async () => {
    try {
      const restored = await profilesRestoreDefaults();
      setNotice(
        restored.length === 0
          ? text("profile.notice.nothingWasMissing")
          : text("profile.notice.restored", { restored: restored.join(", ") }),
      );
      await load(draft);
      void reloadProfiles();
    } catch (e) {
      setNotice(errorText(e));
    }
  };

  const close = () => {
    if (askDiscard) return setAskDiscard(false);
    if (entries.some(changed)) setAskDiscard(true);
    else onClose();
  };

  const f = entry?.form;
  const problems = entry ? problemsOf(entry) : [];
  const showResume = !!f && (f.resumeKind !== "none" || shown.resume);
  const showBriefing = !!f && (f.briefingKind !== "none" || shown.briefing);
  return (
    <Dialog
      title={text("profiles.title")}
      onClose={close}
      resizable
      width={920}
      footer={
        <div className="profiles-footer">
          {notice && <span className="profiles-notice">{notice}</span>}
          {anyProblem && <span className="profiles-problem">{text("profile.fixFields")}</span>}
          <span className="profiles-spacer" />
          <Button variant="secondary" onClick={close}>
            {text("profile.cancel")}
          </Button>
          <Button variant="secondary" disabled={anyProblem || saving} onClick={() => void save(false)}>
            {text("profile.apply")}
          </Button>
          <Button variant="primary" disabled={anyProblem || saving} busy={saving} onClick={() => void save(true)}>
            {text("profile.ok")}
          </Button>
        </div>
      }
    >
      <div className="profiles-body">
        <div className="profiles-side">
          <div className="profiles-toolbar" role="toolbar" aria-label={text("profile.toolbar")}>
            <IconButton icon="plus" size="sm" label={text("profile.new")} onClick={() => addDraft(newForm(), null)} />
            <IconButton
              icon="close"
              size="sm"
              label={text("profile.remove")}
              disabled={!entry?.stored}
              onClick={() => entry?.stored && setConfirmDelete(entry.stored.id)}
            />
            <IconButton
              icon="copy"
              size="sm"
              label={text("profile.copy")}
              disabled={!entry}
              onClick={() => entry && addDraft({ ...entry.form, id: "" }, text("profile.notice.duplicating"))}
            />
            <IconButton
              icon="refresh"
              size="sm"
              label={text("profile.restoreMissing")}
              onClick={() => void restore()}
            />
          </div>
          {entries.length === 0 ? (
            <p className="profiles-empty">{text("profile.empty")}</p>
          ) : (
            <ul className="profiles-list" role="listbox" aria-label={text("profiles.title")}>
              {entries.map((e, i) => {
                const first = problemsOf(e)[0];
                const label = e.stored ? e.stored.name || e.stored.id : e.form.name || text("profile.unnamed");
                return (
                  <li
                    key={e.stored?.id ?? "\u0000draft"}
                    role="option"
                    aria-selected={i === selected}
                    className={i === selected ? "is-selected" : undefined}
                    onClick={() => setSelected(i)}
                  >
                    <span className="profiles-name">{label}</span>
                    {e.stored ? (
                      <span className="profiles-suffix">{e.form.command}</span>
                    ) : (
                      <span className="profiles-suffix">{text("profile.unsaved")}</span>
                    )}
                    {first && <span className="profiles-marker" data-tooltip={first} aria-label={first} />}
                  </li>
                );
              })}
            </ul>
          )}
        </div>
        {f && entry && (
          <div className="profiles-form">
            <header className="profiles-header">
              <strong>{f.name || f.id || text("profile.unnamed")}</strong> <code>{f.id}</code>{" "}
              <span>{f.resumeKind}</span>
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
                        onChange={(e) =>
                          update({ env: f.env.map((x, k) => (k === i ? { ...x, key: e.target.value } : x)) })
                        }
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
              <Select
                className="profiles-modify"
                aria-label={text("profile.modifyOptions")}
                value=""
                onChange={(e) => setShown((s) => ({ ...s, [e.target.value]: true }))}
              >
                <option value="">{text("profile.modifyOptions")}</option>
                {!showResume && <option value="resume">{text("profile.field.resume")}</option>}
                {!showBriefing && <option value="briefing">{text("profile.field.briefing")}</option>}
              </Select>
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
                <WatchingPanel key={entry.stored.id} profile={entry.stored} onNotice={setNotice} />
              )}
            </Fieldset>
            <McpPanel
              key={entry.stored?.id ?? "\u0000draft"}
              profile={entry.stored}
              dirty={changed(entry)}
              onSaved={() => void load(draft, entry.stored?.id)}
            />
            <Field label={text("profile.commandLine")}>
              <code className="profiles-commandline" aria-label={text("profile.commandLine")}>
                {commandLine(f.command, f.args)}
              </code>
            </Field>
          </div>
        )}
      </div>
      {confirmDelete && (
        <Confirm
          title={`${text("profile.confirm.deleteBefore")} ${confirmDelete}`}
          message={
            <>
              {text("profile.confirm.deleteBefore")} <strong>{confirmDelete}</strong>
              {text("profile.confirm.deleteAfter")} <em>{text("profile.confirm.missingProfile")}</em>
              {text("profile.confirm.deleteEnd")}
            </>
          }
          confirmLabel={text("profile.confirm.deleteBefore")}
          destructive
          onCancel={() => setConfirmDelete(null)}
          onConfirm={() => void remove(confirmDelete)}
        />
      )}
      {askDiscard && (
        <Confirm
          title={text("profiles.title")}
          message={text("profile.discard.question")}
          cancelLabel={text("profile.discard.keepEditing")}
          confirmLabel={text("profile.discard.discard")}
          onCancel={() => setAskDiscard(false)}
          onConfirm={onClose}
        />
      )}
    </Dialog>
  );
}
