// The "Live Templates" page: the expansion switches, the grouped list with its filter and enable
// boxes, and the editor of one template. It saves as soon as something changes.
import { useMemo, useState } from "react";
import { Button, Confirm, Dialog, Field, Input, SearchBox, TextArea } from "../../components";
import { lookup, text } from "../../i18n";
import { BUILTIN_LIVE, type LiveTemplate } from "./builtins";
import { isVariableName, type TemplateVariable } from "./language";
import { SaveFailed, TemplateSwitches, useSavedSettings } from "./pageParts";
import { liveDescription, withOverrides, type TemplateSettings } from "./settings";

const USER_GROUP = "user";

export function liveGroupName(group: string): string {
  if (group === USER_GROUP) return text("editor.templates.editor.userGroup");
  return lookup(`editor.templates.group.${group}`) ?? group;
}

// Every template as the page lists it: built-ins with their changes, then the user's, by group;
// the filter matches the abbreviation, the description or the group.
/** @testOnly */
export function liveRows(s: TemplateSettings, filter: string): [string, LiveTemplate[]][] {
  const q = filter.trim().toLowerCase();
  const all = [...BUILTIN_LIVE.map((t) => withOverrides(s, t)), ...s.userTemplates];
  const groups = new Map<string, LiveTemplate[]>();
  for (const t of all) {
    const hay = `${t.abbrev} ${liveDescription(t)} ${liveGroupName(t.group)}`.toLowerCase();
    if (q && !hay.includes(q)) continue;
    groups.set(t.group, [...(groups.get(t.group) ?? []), t]);
  }
  return [...groups];
}

interface LiveDraft {
  abbrev: string;
  description: string;
  group: string;
  body: string;
  contexts: string;
  anyScope: boolean;
  variables: TemplateVariable[];
}

type DraftProblem = "abbrev" | "body" | "contexts" | "variable";

/** @testOnly */
export function draftProblem(d: LiveDraft): DraftProblem | null {
  if (!/^\S+$/.test(d.abbrev.trim())) return "abbrev";
  if (!d.body) return "body";
  if (contextsOf(d.contexts).length === 0) return "contexts";
  if (d.variables.some((v) => !isVariableName(v.name))) return "variable";
  return null;
}

const contextsOf = (s: string) =>
  s
    .split(",")
    .map((c) => c.trim())
    .filter(Boolean);

/** @testOnly */
export function draftOf(t: LiveTemplate | null): LiveDraft {
  return t
    ? {
        abbrev: t.abbrev,
        description: liveDescription(t),
        group: t.group,
        body: t.body,
        contexts: t.contexts.join(", "),
        anyScope: t.scope === "any",
        variables: t.variables.map((v) => ({ ...v })),
      }
    : { abbrev: "", description: "", group: USER_GROUP, body: "", contexts: "any", anyScope: false, variables: [] };
}

// The settings with a draft saved: a new user template, a user template replaced, or a built-in's
// changes recorded as its override.
/** @testOnly */
export function applyDraft(s: TemplateSettings, editing: LiveTemplate | null, d: LiveDraft): TemplateSettings {
  const fields = {
    abbrev: d.abbrev.trim(),
    description: d.description.trim(),
    body: d.body,
    contexts: contextsOf(d.contexts),
    variables: d.variables,
    scope: d.anyScope ? ("any" as const) : ("code" as const),
  };
  const builtin = editing && BUILTIN_LIVE.find((t) => t.id === editing.id);
  if (builtin) return { ...s, liveOverrides: { ...s.liveOverrides, [builtin.id]: fields } };
  const group = d.group.trim() || USER_GROUP;
  const made: LiveTemplate = { ...fields, id: `${group}.${fields.abbrev}`, group };
  let id = made.id;
  for (let n = 2; s.userTemplates.some((t) => t.id === id && t.id !== editing?.id); n++) id = `${made.id}.${n}`;
  const list = editing
    ? s.userTemplates.map((t) => (t.id === editing.id ? { ...made, id } : t))
    : [...s.userTemplates, { ...made, id }];
  return { ...s, userTemplates: list };
}

const SWITCHES: [keyof TemplateSettings, string][] = [
  ["liveTemplates", "editor.templates.live.expandWithTab"],
  ["liveShowInCompletion", "editor.templates.live.showInCompletion"],
  ["postfix", "editor.templates.postfix.enable"],
  ["postfixExpandWithTab", "editor.templates.postfix.expandWithTab"],
  ["postfixShowInCompletion", "editor.templates.postfix.showInCompletion"],
  ["emmet", "editor.templates.emmet.enable"],
];

export function LiveTemplatesPage() {
  const { settings, save, failed } = useSavedSettings();
  const [filter, setFilter] = useState("");
  const [editing, setEditing] = useState<{ template: LiveTemplate | null } | null>(null);
  const [deleting, setDeleting] = useState<LiveTemplate | null>(null);
  const rows = useMemo(() => liveRows(settings, filter), [settings, filter]);
  const isBuiltin = (t: LiveTemplate) => BUILTIN_LIVE.some((b) => b.id === t.id);
  const enabled = (t: LiveTemplate) => !settings.disabledLive.includes(t.id);
  const setEnabled = (t: LiveTemplate, on: boolean) =>
    save({
      ...settings,
      disabledLive: on ? settings.disabledLive.filter((id) => id !== t.id) : [...settings.disabledLive, t.id],
    });
  const restore = (id: string) => {
    const { [id]: _, ...rest } = settings.liveOverrides;
    save({ ...settings, liveOverrides: rest });
  };
  return (
    <section className="tk-settings-section editor-templates-page" aria-labelledby="editor-live-title">
      <h2 id="editor-live-title">{text("editor.templates.title")}</h2>
      <SaveFailed failed={failed} />
      <TemplateSwitches settings={settings} save={save} switches={SWITCHES} />
      <div className="editor-templates-toolbar">
        <SearchBox value={filter} onChange={setFilter} label={text("editor.templates.editor.filterTemplates")} />
        <Button onClick={() => setEditing({ template: null })}>{text("editor.templates.editor.add")}</Button>
      </div>
      <div className="editor-templates-list" role="list" aria-label={text("editor.templates.live")}>
        {rows.map(([group, list]) => (
          <div key={group} role="group" aria-label={liveGroupName(group)} className="editor-templates-group">
            <h3>{liveGroupName(group)}</h3>
            {list.map((t) => (
              <div key={t.id} role="listitem" className="editor-templates-row" data-template-id={t.id}>
                <label className="tk-check">
                  <input
                    type="checkbox"
                    className="tk-check-input"
                    checked={enabled(t)}
                    onChange={(e) => setEnabled(t, e.target.checked)}
                  />
                  <span className="editor-templates-key">{t.abbrev}</span>
                </label>
                <span className="editor-templates-desc">{liveDescription(t) || t.body.split("\n")[0]}</span>
                <Button
                  variant="ghost"
                  aria-label={text("editor.templates.editor.edit", { key: t.abbrev })}
                  onClick={() => setEditing({ template: t })}
                >
                  {text("editor.templates.editor.editShort")}
                </Button>
                {isBuiltin(t) ? (
                  settings.liveOverrides[t.id] && (
                    <Button
                      variant="ghost"
                      aria-label={text("editor.templates.editor.restore", { key: t.abbrev })}
                      onClick={() => restore(t.id)}
                    >
                      {text("editor.templates.editor.restoreDefault")}
                    </Button>
                  )
                ) : (
                  <Button
                    variant="ghost"
                    aria-label={text("editor.templates.editor.delete", { key: t.abbrev })}
                    onClick={() => setDeleting(t)}
                  >
                    {text("editor.templates.editor.remove")}
                  </Button>
                )}
              </div>
            ))}
          </div>
        ))}
      </div>
      {editing && (
        <LiveTemplateEditor
          template={editing.template}
          builtin={!!editing.template && isBuiltin(editing.template)}
          onCancel={() => setEditing(null)}
          onRestore={
            editing.template && settings.liveOverrides[editing.template.id]
              ? () => {
                  restore(editing.template!.id);
                  setEditing(null);
                }
              : undefined
          }
          onSave={(d) => {
            save(applyDraft(settings, editing.template, d));
            setEditing(null);
          }}
        />
      )}
      {deleting && (
        <Confirm
          title={text("editor.templates.editor.deleteTitle")}
          message={text("editor.templates.editor.deleteBody", { key: deleting.abbrev })}
          destructive
          confirmLabel={text("editor.templates.editor.remove")}
          onCancel={() => setDeleting(null)}
          onConfirm={() => {
            save({
              ...settings,
              userTemplates: settings.userTemplates.filter((t) => t.id !== deleting.id),
              disabledLive: settings.disabledLive.filter((id) => id !== deleting.id),
            });
            setDeleting(null);
          }}
        />
      )}
    </section>
  );
}

const PROBLEM_TEXT: Record<DraftProblem, string> = {
  abbrev: "editor.templates.editor.abbrevMissing",
  body: "editor.templates.editor.bodyMissing",
  contexts: "editor.templates.editor.contextsMissing",
  variable: "editor.templates.editor.variableNameInvalid",
};

function LiveTemplateEditor({
  template,
  builtin,
  onCancel,
  onSave,
  onRestore,
}: {
  template: LiveTemplate | null;
  builtin: boolean;
  onCancel: () => void;
  onSave: (d: LiveDraft) => void;
  onRestore?: () => void;
}) {
  const [d, setD] = useState(() => draftOf(template));
  const [problem, setProblem] = useState<DraftProblem | null>(null);
  const set = (patch: Partial<LiveDraft>) => {
    setD({ ...d, ...patch });
    setProblem(null);
  };
  const setVar = (i: number, patch: Partial<TemplateVariable>) =>
    set({ variables: d.variables.map((v, j) => (j === i ? { ...v, ...patch } : v)) });
  const submit = () => {
    const p = draftProblem(d);
    if (p) setProblem(p);
    else onSave(d);
  };
  const footer = (
    <>
      {onRestore && <Button onClick={onRestore}>{text("editor.templates.editor.restoreDefault")}</Button>}
      <Button onClick={onCancel}>{text("common.cancel")}</Button>
      <Button variant="primary" onClick={submit}>
        {text("common.ok")}
      </Button>
    </>
  );
  return (
    <Dialog
      title={text(template ? "editor.templates.editor.titleEdit" : "editor.templates.editor.titleNew")}
      onClose={onCancel}
      footer={footer}
      width={640}
    >
      <div className="editor-template-form">
        <Field label={text("editor.templates.editor.abbrev")} htmlFor="editor-lt-abbrev">
          <Input id="editor-lt-abbrev" autoFocus value={d.abbrev} onChange={(e) => set({ abbrev: e.target.value })} />
        </Field>
        <Field label={text("editor.templates.editor.description")} htmlFor="editor-lt-desc">
          <Input id="editor-lt-desc" value={d.description} onChange={(e) => set({ description: e.target.value })} />
        </Field>
        {!builtin && (
          <Field
            label={text("editor.templates.editor.group")}
            htmlFor="editor-lt-group"
            hint={text("editor.templates.editor.groupHint")}
          >
            <Input id="editor-lt-group" value={d.group} onChange={(e) => set({ group: e.target.value })} />
          </Field>
        )}
        <Field
          label={text("editor.templates.editor.body")}
          htmlFor="editor-lt-body"
          hint={text("editor.templates.editor.bodyHint")}
        >
          <TextArea
            id="editor-lt-body"
            rows={6}
            spellCheck={false}
            value={d.body}
            onChange={(e) => set({ body: e.target.value })}
          />
        </Field>
        <Field
          label={text("editor.templates.editor.contexts")}
          htmlFor="editor-lt-contexts"
          hint={text("editor.templates.editor.contextsHint")}
        >
          <Input id="editor-lt-contexts" value={d.contexts} onChange={(e) => set({ contexts: e.target.value })} />
        </Field>
        <label className="tk-check">
          <input
            type="checkbox"
            className="tk-check-input"
            checked={d.anyScope}
            onChange={(e) => set({ anyScope: e.target.checked })}
          />
          <span>{text("editor.templates.editor.inCommentsAndStrings")}</span>
        </label>
        <fieldset className="tk-fieldset">
          <legend>{text("editor.templates.editor.variables")}</legend>
          <p className="tk-hint">{text("editor.templates.editor.functionsHint")}</p>
          {d.variables.map((v, i) => (
            <div
              key={i}
              className="editor-template-variable"
              role="group"
              aria-label={text("editor.templates.editor.variable", { name: v.name })}
            >
              <Input
                aria-label={text("editor.templates.editor.variableName")}
                aria-invalid={!isVariableName(v.name)}
                value={v.name}
                onChange={(e) => setVar(i, { name: e.target.value })}
              />
              <Input
                aria-label={text("editor.templates.editor.variableExpression")}
                value={v.expression}
                onChange={(e) => setVar(i, { expression: e.target.value })}
              />
              <Input
                aria-label={text("editor.templates.editor.variableDefault")}
                value={v.defaultValue}
                onChange={(e) => setVar(i, { defaultValue: e.target.value })}
              />
              <label className="tk-check">
                <input
                  type="checkbox"
                  className="tk-check-input"
                  checked={v.skipIfDefined}
                  onChange={(e) => setVar(i, { skipIfDefined: e.target.checked })}
                />
                <span>{text("editor.templates.editor.variableSkipIfDefined")}</span>
              </label>
              <Button
                variant="ghost"
                aria-label={text("editor.templates.editor.removeVariable", { name: v.name })}
                onClick={() => set({ variables: d.variables.filter((_, j) => j !== i) })}
              >
                {text("editor.templates.editor.remove")}
              </Button>
            </div>
          ))}
          <Button
            onClick={() =>
              set({ variables: [...d.variables, { name: "", expression: "", defaultValue: "", skipIfDefined: false }] })
            }
          >
            {text("editor.templates.editor.addVariable")}
          </Button>
        </fieldset>
        {problem && (
          <p role="alert" className="editor-template-error">
            {text(PROBLEM_TEXT[problem])}
          </p>
        )}
      </div>
    </Dialog>
  );
}
