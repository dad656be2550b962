// The Agent Profiles dialog: the launch profiles on the left, the selected one's form on the right.
// Saving lays the form over the stored record, so what the form does not show is kept.
import { useEffect, useState } from "react";
import { Button, Confirm, Dialog, IconButton } from "../components";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { useStore } from "../state";
import { profileDelete, profileSave, profilesList, profilesRestoreDefaults, type AgentProfile } from "./api";
import { formOf, formProblems, newForm, recordOf, sameForm, type ProfileForm } from "./form";
import { profilesDialogOpen, reloadProfiles } from "./store";
import { ProfileFormPane, type Entry } from "./ProfileFormPane";
import "./profiles.css";

const changed = (e: Entry) => !sameForm(e.form, e.start);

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
        const saved = await profileSave(recordOf(e.form, e.stored ?? e.base ?? null));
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

  const addDraft = (form: ProfileForm, message: string | null, base?: AgentProfile) => {
    const e: Entry = { stored: null, start: newForm(), form, ...(base ? { base } : {}) };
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

  const problems = entry ? problemsOf(entry) : [];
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
              onClick={() =>
                entry &&
                addDraft(
                  { ...entry.form, id: "" },
                  text("profile.notice.duplicating"),
                  entry.stored ? { ...entry.stored, id: "" } : entry.base,
                )
              }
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
        {entry && (
          <ProfileFormPane
            entry={entry}
            problems={problems}
            update={update}
            shown={shown}
            onShow={(part) => setShown((s) => ({ ...s, [part]: true }))}
            onNotice={setNotice}
            onMcpSaved={() => void load(draft, entry.stored?.id)}
          />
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
