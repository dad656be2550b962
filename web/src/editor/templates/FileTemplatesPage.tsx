// The "File and Code Templates" page: the file templates (Files), the includes they insert
// (Includes) and the code templates used when tests are made (Code). Every change is saved at once.
import { useState, type ReactNode } from "react";
import { Button, Confirm, Field, Input, Select, Tabs, TextArea } from "../../components";
import { text } from "../../i18n";
import {
  allFileTemplates,
  BUILTIN_CODE_TEMPLATES,
  BUILTIN_INCLUDES,
  codeTemplatesOf,
  currentTemplateProject,
  fileGroupName,
  fileTemplateScheme,
  saveFileTemplateScheme,
  type FileTemplateScheme,
  fileTemplateName,
  fileTemplateStore,
  includesOf,
  isBuiltinFileTemplate,
  NAME_STYLES,
  saveFileTemplateStore,
  type FileTemplate,
  type FileTemplateKind,
  type FileTemplateStore,
  type NamedBody,
  type NameStyle,
  USER_FILE_GROUP,
} from "./files";
import { templatesByGroup } from "./NewFromTemplate";
import { SaveFailed } from "./pageParts";

const freshId = (prefix: string, taken: (id: string) => boolean) => {
  let n = 1;
  while (taken(`${prefix}${n}`)) n++;
  return `${prefix}${n}`;
};

// The store with one file template changed: a built-in's change goes to its override.
/** @testOnly */
export function changeFileTemplate(s: FileTemplateStore, id: string, patch: Partial<FileTemplate>): FileTemplateStore {
  if (isBuiltinFileTemplate(id)) return { ...s, overrides: { ...s.overrides, [id]: { ...s.overrides[id], ...patch } } };
  return { ...s, userTemplates: s.userTemplates.map((t) => (t.id === id ? { ...t, ...patch } : t)) };
}

/** @testOnly */
export function addFileTemplate(s: FileTemplateStore, name: string): { store: FileTemplateStore; id: string } {
  const id = freshId("user.", (x) => s.userTemplates.some((t) => t.id === x));
  const t: FileTemplate = {
    id,
    name,
    extension: "",
    body: "$END$",
    group: USER_FILE_GROUP,
    nameStyle: "asis",
    enabled: true,
    kinds: [],
    reformat: false,
  };
  return { store: { ...s, userTemplates: [...s.userTemplates, t] }, id };
}

/** @testOnly */
export function dropOverride(s: FileTemplateStore, id: string): FileTemplateStore {
  const { [id]: _, ...rest } = s.overrides;
  return { ...s, overrides: rest };
}

function changeNamed(s: FileTemplateStore, id: string, patch: Partial<NamedBody>): FileTemplateStore {
  const builtin = [...BUILTIN_INCLUDES, ...BUILTIN_CODE_TEMPLATES].some((n) => n.id === id);
  if (builtin) return { ...s, overrides: { ...s.overrides, [id]: { ...s.overrides[id], ...patch } } };
  return { ...s, userIncludes: s.userIncludes.map((n) => (n.id === id ? { ...n, ...patch } : n)) };
}

type Tab = "files" | "includes" | "code";

export function FileTemplatesPage() {
  const project = currentTemplateProject();
  const [scheme, setScheme] = useState<FileTemplateScheme>(() => fileTemplateScheme(project));
  const [store, setStore] = useState(() => fileTemplateStore(project));
  const [tab, setTab] = useState<Tab>("files");
  const [selected, setSelected] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<{ id: string; name: string } | null>(null);
  const [failed, setFailed] = useState(false);
  const save = (next: FileTemplateStore) => {
    setFailed(!saveFileTemplateStore(next, project));
    setStore(next);
  };
  const switchScheme = (next: FileTemplateScheme) => {
    if (!project) return;
    setFailed(!saveFileTemplateScheme(project, next));
    setScheme(fileTemplateScheme(project));
    setStore(fileTemplateStore(project));
    setSelected(null);
  };
  const tabs = [
    { id: "files", label: text("editor.templates.files.tab.files") },
    { id: "includes", label: text("editor.templates.files.tab.includes") },
    { id: "code", label: text("editor.templates.files.tab.code") },
  ];
  const files = allFileTemplates(store);
  const grouped = templatesByGroup(files.map((t) => ({ ...t, enabled: true })));
  const file = tab === "files" ? files.find((t) => t.id === selected) : undefined;
  const named = tab === "includes" ? includesOf(store) : tab === "code" ? codeTemplatesOf(store) : [];
  const body = named.find((n) => n.id === selected);
  return (
    <section className="tk-settings-section editor-templates-page" aria-labelledby="editor-ft-title">
      <h2 id="editor-ft-title">{text("editor.templates.files.title")}</h2>
      <SaveFailed failed={failed} />
      <Field
        label={text("editor.templates.files.scheme")}
        htmlFor="editor-ft-scheme"
        hint={scheme === "project" ? text("editor.templates.files.schemeProject") : undefined}
      >
        <Select
          id="editor-ft-scheme"
          value={scheme}
          disabled={!project}
          onChange={(e) => switchScheme(e.target.value as FileTemplateScheme)}
        >
          <option value="default">{text("editor.templates.files.scheme.default")}</option>
          <option value="project">{text("editor.templates.files.scheme.project")}</option>
        </Select>
      </Field>
      <Tabs
        tabs={tabs}
        selected={tab}
        plain
        label={text("editor.templates.files.kindsOfTemplate")}
        onSelect={(id) => {
          setTab(id as Tab);
          setSelected(null);
        }}
      />
      <div className="editor-templates-split">
        <div className="editor-templates-side">
          <div className="editor-templates-toolbar">
            {tab === "files" && (
              <Button
                onClick={() => {
                  const made = addFileTemplate(store, text("editor.templates.files.newName"));
                  save(made.store);
                  setSelected(made.id);
                }}
              >
                {text("editor.templates.files.add")}
              </Button>
            )}
            {tab === "includes" && (
              <Button
                onClick={() => {
                  const id = freshId("include.user.", (x) => store.userIncludes.some((n) => n.id === x));
                  const name = text("editor.templates.files.newInclude");
                  save({ ...store, userIncludes: [...store.userIncludes, { id, name, body: "" }] });
                  setSelected(id);
                }}
              >
                {text("editor.templates.files.addInclude")}
              </Button>
            )}
          </div>
          <div role="listbox" aria-label={tabs.find((t) => t.id === tab)!.label} className="editor-templates-list">
            {tab === "files"
              ? grouped.map(([group, ts]) => (
                  <div key={group} role="group" aria-label={fileGroupName(group)}>
                    <h3>{fileGroupName(group)}</h3>
                    {ts.map((t) => {
                      const real = files.find((f) => f.id === t.id)!;
                      return (
                        <div
                          key={t.id}
                          role="option"
                          aria-selected={t.id === selected}
                          className="editor-templates-row"
                          onClick={() => setSelected(t.id)}
                        >
                          <input
                            type="checkbox"
                            className="tk-check-input"
                            aria-label={text("editor.templates.files.enable", { name: fileTemplateName(real) })}
                            checked={real.enabled}
                            onClick={(e) => e.stopPropagation()}
                            onChange={(e) => save(changeFileTemplate(store, t.id, { enabled: e.target.checked }))}
                          />
                          <span>{fileTemplateName(real)}</span>
                        </div>
                      );
                    })}
                  </div>
                ))
              : named.map((n) => (
                  <div
                    key={n.id}
                    role="option"
                    aria-selected={n.id === selected}
                    className="editor-templates-row"
                    onClick={() => setSelected(n.id)}
                  >
                    {n.name}
                  </div>
                ))}
          </div>
        </div>
        <div className="editor-templates-detail">
          {file ? (
            <FileTemplateEditor
              key={file.id}
              template={file}
              overridden={!!store.overrides[file.id]}
              onChange={(patch) => save(changeFileTemplate(store, file.id, patch))}
              onRestore={() => save(dropOverride(store, file.id))}
              onDelete={() => setDeleting({ id: file.id, name: fileTemplateName(file) })}
            />
          ) : body ? (
            <NamedBodyEditor
              key={body.id}
              item={body}
              tab={tab}
              builtin={!store.userIncludes.some((n) => n.id === body.id)}
              overridden={!!store.overrides[body.id]}
              onChange={(patch) => save(changeNamed(store, body.id, patch))}
              onRestore={() => save(dropOverride(store, body.id))}
              onRemove={() => {
                save({ ...store, userIncludes: store.userIncludes.filter((n) => n.id !== body.id) });
                setSelected(null);
              }}
            />
          ) : (
            <p className="tk-hint">{text("editor.templates.files.selectToEdit")}</p>
          )}
        </div>
      </div>
      {deleting && (
        <Confirm
          title={text("editor.templates.files.deleteTitle")}
          message={text("editor.templates.files.deleteBody", { name: deleting.name })}
          destructive
          confirmLabel={text("editor.templates.files.remove")}
          onCancel={() => setDeleting(null)}
          onConfirm={() => {
            save({ ...store, userTemplates: store.userTemplates.filter((t) => t.id !== deleting.id) });
            setDeleting(null);
            setSelected(null);
          }}
        />
      )}
    </section>
  );
}

function FileTemplateEditor({
  template: t,
  overridden,
  onChange,
  onRestore,
  onDelete,
}: {
  template: FileTemplate;
  overridden: boolean;
  onChange: (patch: Partial<FileTemplate>) => void;
  onRestore: () => void;
  onDelete: () => void;
}) {
  const builtin = isBuiltinFileTemplate(t.id);
  const [name, setName] = useState(fileTemplateName(t));
  const setKind = (i: number, patch: Partial<FileTemplateKind>) =>
    onChange({ kinds: t.kinds.map((k, j) => (j === i ? { ...k, ...patch } : k)) });
  return (
    <div className="editor-template-form" role="group" aria-label={text("editor.templates.files.titleEdit")}>
      <Field
        label={text("editor.templates.files.name")}
        htmlFor="editor-ft-name"
        error={name.trim() ? undefined : text("editor.templates.files.nameMissing")}
      >
        <Input
          id="editor-ft-name"
          value={name}
          onChange={(e) => {
            setName(e.target.value);
            if (e.target.value.trim()) onChange({ name: e.target.value });
          }}
        />
      </Field>
      <Field
        label={text("editor.templates.files.extension")}
        htmlFor="editor-ft-ext"
        hint={text("editor.templates.files.extensionHint")}
      >
        <Input
          id="editor-ft-ext"
          value={t.extension}
          onChange={(e) => onChange({ extension: e.target.value.replace(/^\.+/, "") })}
        />
      </Field>
      <Field label={text("editor.templates.files.nameStyle")} htmlFor="editor-ft-style">
        <Select
          id="editor-ft-style"
          value={t.nameStyle}
          onChange={(e) => onChange({ nameStyle: e.target.value as NameStyle })}
        >
          {NAME_STYLES.map((s) => (
            <option key={s} value={s}>
              {text(`editor.templates.files.nameStyle.${s}`)}
            </option>
          ))}
        </Select>
      </Field>
      <Field
        label={text("editor.templates.files.body")}
        htmlFor="editor-ft-body"
        hint={text("editor.templates.files.bodyHint")}
      >
        <TextArea
          id="editor-ft-body"
          rows={10}
          spellCheck={false}
          value={t.body}
          onChange={(e) => onChange({ body: e.target.value })}
        />
      </Field>
      <fieldset className="tk-fieldset">
        <legend>{text("editor.templates.files.kinds")}</legend>
        {t.kinds.map((k, i) => (
          <div key={i} className="editor-template-variable" role="group" aria-label={k.label || k.id}>
            <Input
              aria-label={text("editor.templates.files.kindLabel")}
              value={k.label}
              onChange={(e) => setKind(i, { label: e.target.value })}
            />
            <TextArea
              aria-label={text("editor.templates.files.body")}
              rows={3}
              value={k.body}
              onChange={(e) => setKind(i, { body: e.target.value })}
            />
            <Button
              variant="ghost"
              aria-label={text("editor.templates.files.removeKind", { label: k.label || k.id })}
              onClick={() => onChange({ kinds: t.kinds.filter((_, j) => j !== i) })}
            >
              {text("editor.templates.files.remove")}
            </Button>
          </div>
        ))}
        <Button
          onClick={() => {
            const id = freshId("kind", (x) => t.kinds.some((k) => k.id === x));
            onChange({ kinds: [...t.kinds, { id, label: text("editor.templates.files.newKind"), body: t.body }] });
          }}
        >
          {text("editor.templates.files.addKind")}
        </Button>
      </fieldset>
      <label className="tk-check">
        <input
          type="checkbox"
          className="tk-check-input"
          checked={t.reformat}
          onChange={(e) => onChange({ reformat: e.target.checked })}
        />
        <span>{text("editor.templates.files.reformat")}</span>
      </label>
      <div className="editor-templates-toolbar">
        {builtin ? (
          <Button
            disabled={!overridden}
            aria-label={text("editor.templates.files.restore", { name: fileTemplateName(t) })}
            onClick={() => {
              onRestore();
              setName(fileTemplateName({ ...t, name: "" }));
            }}
          >
            {text("editor.templates.files.restoreDefault")}
          </Button>
        ) : (
          <Button
            variant="destructive"
            aria-label={text("editor.templates.files.delete", { name: fileTemplateName(t) })}
            onClick={onDelete}
          >
            {text("editor.templates.files.remove")}
          </Button>
        )}
      </div>
    </div>
  );
}

function NamedBodyEditor({
  item,
  tab,
  builtin,
  overridden,
  onChange,
  onRestore,
  onRemove,
}: {
  item: NamedBody;
  tab: Tab;
  builtin: boolean;
  overridden: boolean;
  onChange: (patch: Partial<NamedBody>) => void;
  onRestore: () => void;
  onRemove: () => void;
}) {
  const [name, setName] = useState(item.name);
  const include = tab === "includes";
  let usedBy: ReactNode = null;
  if (item.usedBy)
    usedBy = (
      <p className="tk-hint">
        {text("editor.templates.files.usedBy", { what: text(`editor.templates.files.usedBy.${item.usedBy}`) })}
      </p>
    );
  return (
    <div className="editor-template-form" role="group" aria-label={item.name}>
      {include && !builtin ? (
        <Field label={text("editor.templates.files.includeName")} htmlFor="editor-ft-inc-name">
          <Input
            id="editor-ft-inc-name"
            value={name}
            onChange={(e) => {
              setName(e.target.value);
              if (e.target.value.trim()) onChange({ name: e.target.value });
            }}
          />
        </Field>
      ) : (
        <h3>{item.name}</h3>
      )}
      {usedBy}
      <Field
        label={text(include ? "editor.templates.files.includeBody" : "editor.templates.files.codeBody")}
        htmlFor="editor-ft-named-body"
        hint={include ? text("editor.templates.files.includeHint", { name }) : text("editor.templates.files.codeHint")}
      >
        <TextArea
          id="editor-ft-named-body"
          rows={10}
          spellCheck={false}
          value={item.body}
          onChange={(e) => onChange({ body: e.target.value })}
        />
      </Field>
      <div className="editor-templates-toolbar">
        {builtin ? (
          <Button disabled={!overridden} onClick={onRestore}>
            {text("editor.templates.files.restoreDefault")}
          </Button>
        ) : (
          <Button
            variant="destructive"
            aria-label={text("editor.templates.files.removeInclude", { name: item.name })}
            onClick={onRemove}
          >
            {text("editor.templates.files.remove")}
          </Button>
        )}
      </div>
    </div>
  );
}
