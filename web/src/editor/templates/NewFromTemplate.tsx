// "New from Template…": a file template, a name and a folder of the thread make a new file, which
// then opens with the caret where the template ends.
import { useEffect, useMemo, useState } from "react";
import { Button, Dialog, Field, Input, Select } from "../../components";
import { menuItem, submenu, type MenuItem } from "../../floor/menus";
import { text } from "../../i18n";
import { errorText } from "../../ipc";
import { fsCreateFileBytes } from "../../ipc/files";
import { Store, useStore } from "../../state";
import { activeThreadId, openInEditor, threadRoots } from "../area";
import { activeEditor } from "../service";
import {
  allFileTemplates,
  FILE_GROUPS,
  fileGroupName,
  fileTemplateName,
  fileTemplateStore,
  makeFile,
  pathProblem,
  type FileTemplate,
} from "./files";

export const newFromTemplate = new Store<{ templateId?: string } | null>(null);

const PER_GROUP = 10;

// The enabled templates by group, the built-in groups first.
export function templatesByGroup(list: readonly FileTemplate[]): [string, FileTemplate[]][] {
  const groups = new Map<string, FileTemplate[]>();
  for (const g of FILE_GROUPS) groups.set(g, []);
  for (const t of list) if (t.enabled) groups.set(t.group, [...(groups.get(t.group) ?? []), t]);
  return [...groups].filter(([, ts]) => ts.length > 0);
}

// File › New: each group with at most ten templates, then "More…", and "New from Template…".
export function newFileItems(list: readonly FileTemplate[], open: (templateId?: string) => void): MenuItem[] {
  return [
    ...templatesByGroup(list).map(([group, ts]) =>
      submenu(`file.new.templates.${group}`, fileGroupName(group), [
        ...ts
          .slice(0, PER_GROUP)
          .map((t) => menuItem(`file.new.template.${t.id}`, fileTemplateName(t), () => open(t.id))),
        ...(ts.length > PER_GROUP
          ? [menuItem(`file.new.templates.${group}.more`, text("editor.templates.files.more"), () => open(ts[0].id))]
          : []),
      ]),
    ),
    menuItem("file.new.fromTemplate", text("editor.templates.files.newFromTemplate"), () => open()),
  ];
}

// The folder of the focused editor's file in its root, else the first root.
function startingPlace(threadId: string): { root: string; folder: string } {
  const roots = threadRoots(threadId);
  const a = activeEditor.get();
  if (a && roots.includes(a.ctx.root)) {
    const p = a.ctx.path;
    return { root: a.ctx.root, folder: p.includes("/") ? p.slice(0, p.lastIndexOf("/")) : "" };
  }
  return { root: roots[0] ?? "", folder: "" };
}

const encoder = new TextEncoder();

export function NewFromTemplateDialog() {
  const dialog = useStore(newFromTemplate);
  const threadId = activeThreadId();
  const store = useMemo(() => (dialog ? fileTemplateStore() : null), [dialog]);
  const templates = useMemo(() => (store ? allFileTemplates(store).filter((t) => t.enabled) : []), [store]);
  const [templateId, setTemplateId] = useState("");
  const [kind, setKind] = useState("");
  const [name, setName] = useState("");
  const [root, setRoot] = useState("");
  const [folder, setFolder] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (!dialog || !threadId) return;
    const place = startingPlace(threadId);
    setTemplateId(dialog.templateId ?? templates[0]?.id ?? "");
    setKind("");
    setName("");
    setRoot(place.root);
    setFolder(place.folder);
    setError(null);
    setBusy(false);
  }, [dialog, threadId, templates]);
  if (!dialog) return null;
  const close = () => newFromTemplate.set(null);
  const template = templates.find((t) => t.id === templateId);
  const roots = threadId ? threadRoots(threadId) : [];
  const create = async () => {
    if (!threadId || !template || !store) return;
    const trimmed = folder
      .trim()
      .replace(/\\/g, "/")
      .replace(/^\/+|\/+$/g, "");
    const made = makeFile(template, name, trimmed, store, { kind });
    const problem = name.trim() ? pathProblem(made.path) : "empty";
    if (problem) {
      setError(text(problem === "empty" ? "editor.templates.files.nameEmpty" : "editor.templates.files.outside"));
      return;
    }
    setBusy(true);
    try {
      await fsCreateFileBytes(threadId, root, made.path, [...encoder.encode(made.text)]);
    } catch (e) {
      setBusy(false);
      setError(text("editor.templates.files.failed", { path: made.path, error: errorText(e) }));
      return;
    }
    close();
    const before = made.text.slice(0, made.end).split("\n");
    openInEditor(threadId, root, made.path, {
      explicit: true,
      at: { line: before.length - 1, col: before[before.length - 1].length },
    });
  };
  const footer = (
    <>
      <Button variant="secondary" onClick={close}>
        {text("common.cancel")}
      </Button>
      <Button variant="primary" disabled={!template || !threadId || busy} onClick={() => void create()}>
        {text("editor.templates.files.create")}
      </Button>
    </>
  );
  return (
    <Dialog title={text("editor.templates.files.newFromTemplate")} onClose={close} footer={footer}>
      <form
        className="editor-template-form"
        onSubmit={(e) => {
          e.preventDefault();
          void create();
        }}
      >
        {!threadId && <p role="alert">{text("editor.templates.files.noThread")}</p>}
        <Field label={text("editor.templates.files.template")} htmlFor="editor-nft-template">
          <Select
            id="editor-nft-template"
            value={templateId}
            onChange={(e) => {
              setTemplateId(e.target.value);
              setKind("");
            }}
          >
            {templatesByGroup(templates).map(([group, ts]) => (
              <optgroup key={group} label={fileGroupName(group)}>
                {ts.map((t) => (
                  <option key={t.id} value={t.id}>
                    {fileTemplateName(t)}
                  </option>
                ))}
              </optgroup>
            ))}
          </Select>
        </Field>
        {template && template.kinds.length > 0 && (
          <Field label={text("editor.templates.files.kinds")} htmlFor="editor-nft-kind">
            <Select id="editor-nft-kind" value={kind} onChange={(e) => setKind(e.target.value)}>
              <option value="">{text("editor.templates.files.kindDefault")}</option>
              {template.kinds.map((k) => (
                <option key={k.id} value={k.id}>
                  {k.label || k.id}
                </option>
              ))}
            </Select>
          </Field>
        )}
        <Field
          label={text("editor.templates.files.fileName")}
          htmlFor="editor-nft-name"
          hint={
            template?.extension ? text("editor.templates.files.extensionOf", { extension: template.extension }) : ""
          }
        >
          <Input
            id="editor-nft-name"
            autoFocus
            value={name}
            onChange={(e) => {
              setName(e.target.value);
              setError(null);
            }}
          />
        </Field>
        {roots.length > 1 && (
          <Field label={text("editor.templates.files.root")} htmlFor="editor-nft-root">
            <Select id="editor-nft-root" value={root} onChange={(e) => setRoot(e.target.value)}>
              {roots.map((r) => (
                <option key={r} value={r}>
                  {r}
                </option>
              ))}
            </Select>
          </Field>
        )}
        <Field label={text("editor.templates.files.folder")} htmlFor="editor-nft-folder">
          <Input
            id="editor-nft-folder"
            value={folder}
            placeholder={text("editor.templates.files.folderRoot")}
            onChange={(e) => {
              setFolder(e.target.value);
              setError(null);
            }}
          />
        </Field>
        {error && (
          <p role="alert" className="editor-template-error">
            {error}
          </p>
        )}
        <button type="submit" hidden />
      </form>
    </Dialog>
  );
}
