// "Run/Debug Configurations": the tree of the thread's configurations by root and kind, the form of
// the selected one, the templates per type, and the save of the roots that changed.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { Button, Dialog, IconButton, Select, TreeRow } from "../components";
import { runAction } from "../floor/actions";
import { reportFailure } from "../floor/notifications";
import { text } from "../i18n";
import { useStore } from "../state";
import { ConfigForm } from "./ConfigForm";
import {
  addConfig,
  canMove,
  copySelected,
  editorErrors,
  editorFrom,
  isDirty,
  isOverride,
  moveSelected,
  readableRoots,
  removeSelected,
  replaceConfig,
  replaceTemplate,
  saveEditor,
  templateOf,
  type EditorState,
} from "./editorModel";
import { commandLineText, rootErrorText, rootName } from "./model";
import type { RunConfig } from "./record";
import { closeEditor, reloadRunConfigs, runConfigs, selectConfig } from "./store";
import { TypePicker } from "./TypePicker";
import { kindLabel, runConfigType, runConfigTypes } from "./types";
import { revealRow, useRowWindow } from "./windowed";
import { onWindows } from "./words";

type TreeEntry =
  | { kind: "root"; key: string; root: string; error: string | null }
  | { kind: "group"; key: string; label: string; level: number }
  | { kind: "config"; key: string; config: RunConfig; level: number };

function treeEntries(
  roots: readonly string[],
  errors: Record<string, { file: string; line: number | null; message: string }>,
  configs: readonly RunConfig[],
  collapsed: ReadonlySet<string>,
): TreeEntry[] {
  const out: TreeEntry[] = [];
  const several = roots.length > 1;
  for (const root of roots) {
    const error = errors[root] ? rootErrorText(errors[root]) : null;
    const rootKey = `root:${root}`;
    if (several) out.push({ kind: "root", key: rootKey, root, error });
    else if (error) out.push({ kind: "root", key: rootKey, root, error });
    if (error || collapsed.has(rootKey)) continue;
    const base = several ? 2 : 1;
    const kinds: string[] = [];
    for (const c of configs) if (c.root === root && !kinds.includes(c.kind)) kinds.push(c.kind);
    for (const kind of kinds) {
      const key = `group:${root}:${kind}`;
      out.push({ kind: "group", key, label: kindLabel(kind), level: base });
      if (collapsed.has(key)) continue;
      for (const config of configs)
        if (config.root === root && config.kind === kind)
          out.push({ kind: "config", key: `config:${config.id}`, config, level: base + 1 });
    }
  }
  return out;
}

export function EditorDialog() {
  const store = useStore(runConfigs);
  if (!store.editor || !store.threadId) return null;
  return <Editor key={`${store.threadId}`} requested={store.editor.configId} />;
}

function Editor({ requested }: { requested: string | null }) {
  const store = runConfigs.get();
  const windows = onWindows();
  const readable = readableRoots(store);
  const [e, setE] = useState<EditorState>(() => editorFrom(store, requested));
  const [view, setView] = useState<"configs" | "templates">("configs");
  const [picker, setPicker] = useState(false);
  const [collapsed, setCollapsed] = useState<Set<string>>(new Set());
  const [saving, setSaving] = useState(false);
  const [templateRoot, setTemplateRoot] = useState(readable[0] ?? "");
  const [templateKind, setTemplateKind] = useState<string | null>(null);
  const errors = useMemo(() => editorErrors(e, windows), [e, windows]);
  const entries = useMemo(
    () => treeEntries(store.roots, store.rootErrors, e.configs, collapsed),
    [store.roots, store.rootErrors, e.configs, collapsed],
  );
  const treeBox = useRef<HTMLDivElement>(null);
  const rows = useRowWindow(treeBox, entries.length);
  useEffect(() => {
    revealRow(
      treeBox.current,
      entries.findIndex((x) => x.kind === "config" && x.config.id === e.selectedId),
    );
  }, [e.selectedId, entries]);
  const selected = e.configs.find((c) => c.id === e.selectedId) ?? null;
  const invalid = errors.size > 0;

  const toggle = (key: string) => {
    const next = new Set(collapsed);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    setCollapsed(next);
  };

  const save = async (then: "apply" | "ok" | "run"): Promise<void> => {
    if (invalid) {
      const first = e.configs.find((c) => errors.has(c.id));
      if (first) setE({ ...e, selectedId: first.id });
      setView("configs");
      return;
    }
    setSaving(true);
    try {
      if (isDirty(e)) await saveEditor(store.threadId!, e, readable);
      await reloadRunConfigs();
      setE((now) => ({ ...now, changedRoots: [], changedTemplateRoots: [], removed: {} }));
      if (then !== "apply" && e.selectedId) selectConfig(e.selectedId);
      if (then !== "apply") closeEditor();
      if (then === "run") runAction("run.run", "toolbar");
    } catch (err) {
      reportFailure(text("run.edit.cannotSave"), err);
    } finally {
      setSaving(false);
    }
  };

  const onTreeKey = (ev: KeyboardEvent) => {
    const ids = entries.filter((x) => x.kind === "config").map((x) => (x as { config: RunConfig }).config.id);
    const at = e.selectedId ? ids.indexOf(e.selectedId) : -1;
    if (ev.key === "ArrowDown" || ev.key === "ArrowUp") {
      ev.preventDefault();
      const next = ids[Math.max(0, Math.min(ids.length - 1, at + (ev.key === "ArrowDown" ? 1 : -1)))];
      if (next) setE({ ...e, selectedId: next });
    } else if (ev.key === "Delete" && selected) {
      ev.preventDefault();
      setE(removeSelected(e));
    }
  };

  const templateTypes = runConfigTypes().filter((t) => t.id !== "compound");
  const templateType = templateKind ? runConfigType(templateKind) : undefined;
  const shownTemplate = templateType && templateRoot ? templateOf(e, templateRoot, templateType, windows) : null;

  return (
    <Dialog
      id="run.configurations"
      title={text("run.edit.title")}
      onClose={closeEditor}
      resizable
      width={860}
      className="run-editor"
      footer={
        <>
          {invalid && (
            <span className="run-error run-fix">
              <span aria-hidden="true">⚠</span> {text("run.edit.fixFields")}
            </span>
          )}
          <Button disabled={view === "templates" || !selected || saving || invalid} onClick={() => void save("run")}>
            {text("run.run")}
          </Button>
          <Button variant="ghost" onClick={closeEditor}>
            {text("run.edit.cancel")}
          </Button>
          <Button disabled={!isDirty(e) || saving} onClick={() => void save("apply")}>
            {text("run.edit.apply")}
          </Button>
          <Button variant="primary" disabled={saving} onClick={() => void save("ok")}>
            {text("run.edit.ok")}
          </Button>
        </>
      }
    >
      <div className="run-editor-body">
        <aside className="run-sidebar">
          {view === "configs" ? (
            <>
              <div className="run-toolbar" role="toolbar" aria-label={text("run.edit.configurations")}>
                <IconButton
                  icon="plus"
                  label={text("run.edit.addNew")}
                  disabled={readable.length === 0}
                  onClick={() => setPicker(true)}
                />
                <IconButton
                  icon="close"
                  label={text(selected && isOverride(selected) ? "run.edit.removeOverride" : "run.edit.remove")}
                  disabled={!selected}
                  onClick={() => setE(removeSelected(e))}
                />
                <IconButton
                  icon="copy"
                  label={text("run.edit.copy")}
                  disabled={!selected}
                  onClick={() => setE(copySelected(e))}
                />
                <IconButton
                  icon="chevron"
                  rotate={270}
                  label={text("run.edit.moveUp")}
                  disabled={!canMove(e, -1)}
                  onClick={() => setE(moveSelected(e, -1))}
                />
                <IconButton
                  icon="chevron"
                  rotate={90}
                  label={text("run.edit.moveDown")}
                  disabled={!canMove(e, 1)}
                  onClick={() => setE(moveSelected(e, 1))}
                />
              </div>
              <div
                role="tree"
                aria-label={text("run.edit.tree")}
                tabIndex={0}
                ref={treeBox}
                className="run-tree"
                data-entries={entries.length}
                onKeyDown={onTreeKey}
              >
                <div style={{ height: rows.before }} aria-hidden="true" />
                {entries
                  .slice(rows.start, rows.end)
                  .map((x) =>
                    x.kind === "root" ? (
                      <TreeRow
                        key={x.key}
                        level={1}
                        label={rootName(x.root)}
                        description={x.error ?? undefined}
                        className={x.error ? "run-root-error" : undefined}
                        expandable={!x.error}
                        expanded={!collapsed.has(x.key)}
                        onToggle={() => toggle(x.key)}
                        icon="folder"
                      />
                    ) : x.kind === "group" ? (
                      <TreeRow
                        key={x.key}
                        level={x.level}
                        label={x.label}
                        expandable
                        expanded={!collapsed.has(x.key)}
                        onToggle={() => toggle(x.key)}
                      />
                    ) : (
                      <TreeRow
                        key={x.key}
                        level={x.level}
                        icon="run"
                        data-config-id={x.config.id}
                        label={x.config.name || text("run.config.unnamed")}
                        description={
                          x.config.detected ? undefined : text(x.config.local ? "run.edit.local" : "run.edit.user")
                        }
                        marks={
                          errors.has(x.config.id) ? (
                            <span className="run-error">{text("run.edit.invalid")}</span>
                          ) : undefined
                        }
                        selected={x.config.id === e.selectedId}
                        data-tooltip={commandLineText(x.config) || undefined}
                        onClick={() => setE({ ...e, selectedId: x.config.id })}
                      />
                    ),
                  )}
                <div style={{ height: rows.after }} aria-hidden="true" />
                <div style={{ height: rows.after }} aria-hidden="true" />
                {e.configs.length === 0 && <p className="run-note">{text("run.edit.empty")}</p>}
              </div>
              <Button variant="link" onClick={() => setView("templates")}>
                {text("run.edit.templatesLink")}
              </Button>
            </>
          ) : (
            <>
              <span className="tk-label">{text("run.edit.templates")}</span>
              {readable.length > 1 && (
                <Select
                  aria-label={text("run.edit.templatesRoot")}
                  value={templateRoot}
                  onChange={(ev) => setTemplateRoot(ev.currentTarget.value)}
                >
                  {readable.map((r) => (
                    <option key={r} value={r}>
                      {rootName(r)}
                    </option>
                  ))}
                </Select>
              )}
              <div role="listbox" aria-label={text("run.edit.templatesList")} className="run-list">
                {templateTypes.map((t) => (
                  <div
                    key={t.id}
                    role="option"
                    aria-selected={t.id === templateKind}
                    className="run-option"
                    onClick={() => setTemplateKind(t.id)}
                  >
                    {t.label}
                  </div>
                ))}
              </div>
              <Button variant="link" onClick={() => setView("configs")}>
                {text("run.edit.backToConfigs")}
              </Button>
            </>
          )}
        </aside>
        <section className="run-main">
          {view === "configs" ? (
            selected ? (
              <ConfigForm
                key={selected.id}
                config={selected}
                all={e.configs}
                errors={errors.get(selected.id) ?? {}}
                onChange={(next) => setE(replaceConfig(e, next))}
              />
            ) : (
              <p className="run-note">{text("run.edit.empty")}</p>
            )
          ) : shownTemplate ? (
            <ConfigForm
              key={`${templateRoot}:${shownTemplate.id}`}
              template
              config={shownTemplate}
              all={[]}
              errors={{}}
              onChange={(next) => setE(replaceTemplate(e, next))}
            />
          ) : (
            <p className="run-note">{text("run.edit.selectType")}</p>
          )}
        </section>
      </div>
      {picker && (
        <TypePicker
          onClose={() => setPicker(false)}
          onPick={(type) => {
            setPicker(false);
            setE(addConfig(e, type, readable, windows));
          }}
        />
      )}
    </Dialog>
  );
}
