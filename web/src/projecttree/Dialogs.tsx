// The project tree's dialogs: Rename, Move, Copy, Delete with the usage search's two questions, and
// the preview of the references a move or rename updates.
import { useEffect, useRef, useState } from "react";
import { Button, Checkbox, Dialog, Field, Input } from "../components";
import { dropped } from "../floor/drops";
import { countText, text } from "../i18n";
import { useStore } from "../state";
import {
  baseName,
  checkName,
  freeName,
  namePlatform,
  parentOf,
  relativeTo,
  rootOf,
  stemLength,
  trimSlash,
  within,
  type Item,
} from "./model";
import {
  copyItems,
  copyOpenInEditor,
  deleteItems,
  deleteStep,
  fileTemplates,
  openFile,
  previewAsk,
  refactorMoves,
  refactorOptions,
  rememberCopyOpen,
  rememberRefactorOptions,
  rememberSafeDelete,
  safeDeleteDefault,
  safeDeleteOffered,
  siblingsOf,
  startCreation,
  type RefactorOptions,
} from "./operations";
import { readFolder, treeState } from "./store";
import { closeDialog, treeDialog } from "./dialogState";
import { fileGroupName, fileTemplateName } from "../editor/templates/files";
import { templatesByGroup } from "../editor/templates/NewFromTemplate";

// The dialog takes the focus for its panel as it opens; its first field gets it back afterwards.
function useFirstField<T extends HTMLInputElement>(select?: (el: T) => void) {
  const ref = useRef<T>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.focus();
    select?.(el);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once, as the dialog opens
  }, []);
  return ref;
}

const onEnter = (run: () => unknown) => (e: React.KeyboardEvent) => {
  if (e.key === "Enter") void run();
};

const Footer = ({ children }: { children: React.ReactNode }) => <div className="tk-confirm-actions">{children}</div>;

function RefactorChecks({
  options,
  set,
  move,
}: {
  options: RefactorOptions;
  set(o: RefactorOptions): void;
  move?: boolean;
}) {
  return (
    <div className="pt-checks">
      <Checkbox
        label={text("projectTree.refactor.searchReferences")}
        checked={options.references}
        onChange={(e) => set({ ...options, references: e.target.checked })}
      />
      <Checkbox
        label={text("projectTree.refactor.searchText")}
        checked={options.textOccurrences}
        onChange={(e) => set({ ...options, textOccurrences: e.target.checked })}
      />
      {move && (
        <Checkbox
          label={text("projectTree.refactor.openMoved")}
          checked={options.openInEditor}
          onChange={(e) => set({ ...options, openInEditor: e.target.checked })}
        />
      )}
    </div>
  );
}

function RenameDialog({ item }: { item: Item }) {
  const name = baseName(item.path);
  const [value, setValue] = useState(name);
  const [options, setOptions] = useState(() => refactorOptions("rename"));
  const [busy, setBusy] = useState(false);
  const field = useFirstField<HTMLInputElement>((el) => el.setSelectionRange(0, stemLength(name, item.dir)));
  const check = checkName(value, text, { nested: false, siblings: siblingsOf(parentOf(item.path)), current: name });
  const submit = async () => {
    if (check.error || busy) return;
    if (value === name) return closeDialog();
    setBusy(true);
    rememberRefactorOptions("rename", options);
    closeDialog();
    await refactorMoves("rename", [{ item, to: `${parentOf(item.path)}/${value}` }], options);
  };
  return (
    <Dialog
      title={text("projectTree.rename.title")}
      onClose={closeDialog}
      footer={
        <Footer>
          <Button onClick={closeDialog}>{text("editor.edit.cancel")}</Button>
          <Button variant="primary" disabled={!!check.error || busy} onClick={() => void submit()}>
            {text("projectTree.refactor.do")}
          </Button>
        </Footer>
      }
    >
      <Field
        label={text(item.dir ? "projectTree.rename.directory" : "projectTree.rename.file", { name })}
        htmlFor="pt-rename"
        error={check.error ?? undefined}
        hint={check.warning ?? undefined}
      >
        <Input
          id="pt-rename"
          ref={field}
          value={value}
          onChange={(e) => setValue(e.target.value)}
          onKeyDown={onEnter(submit)}
        />
      </Field>
      <RefactorChecks options={options} set={setOptions} />
    </Dialog>
  );
}

// "To directory:" as typed: absolute, or relative to the item's root; empty is the root.
function targetOf(typed: string, root: string): string {
  const t = typed.trim();
  if (t === "" || t === ".") return root;
  return trimSlash(t.startsWith("/") ? t : `${root}/${t}`);
}

function MoveDialog({ items, toFolder }: { items: Item[]; toFolder?: string }) {
  const roots = useStore(treeState).roots;
  const root = rootOf(roots, items[0].path)!;
  const [typed, setTyped] = useState(() => relativeTo(root.path, toFolder ?? parentOf(items[0].path)));
  const [options, setOptions] = useState(() => refactorOptions("move"));
  const field = useFirstField<HTMLInputElement>();
  const target = targetOf(typed, root.path);
  const error = items.some((i) => i.dir && within(target, i.path))
    ? text("projectTree.move.intoItself")
    : !within(target, root.path) || items.some((i) => !within(i.path, root.path))
      ? text("projectTree.move.outsideRoot")
      : items.every((i) => parentOf(i.path) === target)
        ? text("projectTree.move.already")
        : null;
  const subject =
    items.length === 1
      ? text(items[0].dir ? "projectTree.move.directory" : "projectTree.move.file", { name: baseName(items[0].path) })
      : text("projectTree.move.items", { count: String(items.length) });
  const submit = async () => {
    if (error) return;
    rememberRefactorOptions("move", options);
    closeDialog();
    const moves = items
      .filter((i) => parentOf(i.path) !== target)
      .map((item) => ({ item, to: `${target}/${baseName(item.path)}` }));
    await refactorMoves("move", moves, options);
  };
  const hint = relativeTo(root.path, target) || text("projectTree.projectRoot");
  return (
    <Dialog
      title={text("projectTree.move.title")}
      onClose={closeDialog}
      footer={
        <Footer>
          <Button onClick={closeDialog}>{text("editor.edit.cancel")}</Button>
          <Button variant="primary" disabled={!!error} onClick={() => void submit()}>
            {text("projectTree.refactor.do")}
          </Button>
        </Footer>
      }
    >
      <p>{subject}</p>
      <Field label={text("projectTree.toDirectory")} htmlFor="pt-move-to" error={error ?? undefined} hint={hint}>
        <Input
          id="pt-move-to"
          ref={field}
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
          onKeyDown={onEnter(submit)}
        />
      </Field>
      <RefactorChecks options={options} set={setOptions} move />
    </Dialog>
  );
}

function CopyDialog({ items, folder }: { items: Item[]; folder: string }) {
  const s = useStore(treeState);
  const root = rootOf(s.roots, folder) ?? s.roots[0];
  const [typed, setTyped] = useState(() => relativeTo(root.path, folder));
  const target = targetOf(typed, root.path);
  const listed = s.listings.get(target);
  useEffect(() => {
    if (rootOf(treeState.get().roots, target))
      void readFolder(target).catch(dropped(`${target} could not be read again`));
  }, [target]);
  const one = items.length === 1 ? items[0] : null;
  const free = one
    ? freeName(
        baseName(one.path),
        one.dir,
        (listed ?? []).map((e) => e.name),
        namePlatform() !== "linux",
      )
    : "";
  const [name, setName] = useState<string | null>(null);
  const [open, setOpen] = useState(copyOpenInEditor);
  const field = useFirstField<HTMLInputElement>();
  const shownName = name ?? free;
  const check = one ? checkName(shownName, text, { nested: false, siblings: (listed ?? []).map((e) => e.name) }) : null;
  const error = items.some((i) => i.dir && within(target, i.path))
    ? text("projectTree.copy.intoItself")
    : !rootOf(s.roots, target)
      ? text("projectTree.move.outsideRoot")
      : (check?.error ?? null);
  const subject = one
    ? text(one.dir ? "projectTree.copy.directory" : "projectTree.copy.file", { name: baseName(one.path) })
    : text("projectTree.copy.items", { count: String(items.length) });
  const submit = async () => {
    if (error || (one && listed === undefined)) return;
    closeDialog();
    if (one && !one.dir) rememberCopyOpen(open);
    await copyItems(items, target, one ? shownName : undefined);
    if (one && !one.dir && open) openFile(`${target}/${shownName}`);
  };
  return (
    <Dialog
      title={text("projectTree.copy.title")}
      onClose={closeDialog}
      footer={
        <Footer>
          <Button onClick={closeDialog}>{text("editor.edit.cancel")}</Button>
          <Button variant="primary" disabled={!!error || (!!one && listed === undefined)} onClick={() => void submit()}>
            {text("projectTree.ok")}
          </Button>
        </Footer>
      }
    >
      <p>{subject}</p>
      {one && (
        <Field label={text("projectTree.copy.newName")} htmlFor="pt-copy-name" error={check?.error ?? undefined}>
          <Input
            id="pt-copy-name"
            ref={field}
            value={shownName}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={onEnter(submit)}
          />
        </Field>
      )}
      <Field
        label={text("projectTree.toDirectory")}
        htmlFor="pt-copy-to"
        error={check?.error ? undefined : (error ?? undefined)}
        hint={relativeTo(root.path, target) || text("projectTree.projectRoot")}
      >
        <Input id="pt-copy-to" value={typed} onChange={(e) => setTyped(e.target.value)} />
      </Field>
      {one && !one.dir && (
        <Checkbox
          label={text("projectTree.copy.openCopy")}
          checked={open}
          onChange={(e) => setOpen(e.target.checked)}
        />
      )}
    </Dialog>
  );
}

function DeleteDialog({ items, next }: { items: Item[]; next?: { path: string; focus: boolean } }) {
  const offered = safeDeleteOffered(items);
  const [safe, setSafe] = useState(safeDeleteDefault);
  const folders = items.some((i) => i.dir);
  const question =
    items.length === 1
      ? text(folders ? "projectTree.delete.oneFolder" : "projectTree.delete.one", { name: baseName(items[0].path) })
      : text(folders ? "projectTree.delete.manyFolders" : "projectTree.delete.many", { count: String(items.length) });
  const submit = () => {
    closeDialog();
    if (offered) rememberSafeDelete(safe);
    void deleteItems(items, offered && safe, next);
  };
  return (
    <Dialog
      title={text("projectTree.delete.title")}
      onClose={closeDialog}
      footer={
        <Footer>
          <Button onClick={closeDialog}>{text("editor.edit.cancel")}</Button>
          <Button variant="primary" autoFocus onClick={submit}>
            {text("projectTree.delete.ok")}
          </Button>
        </Footer>
      }
    >
      <p>{question}</p>
      {offered && (
        <Checkbox label={text("projectTree.delete.safe")} checked={safe} onChange={(e) => setSafe(e.target.checked)} />
      )}
    </Dialog>
  );
}

// "New from Template": the enabled file templates by group; the chosen one starts the inline
// creation of a file made from it.
function TemplateChooser() {
  const [query, setQuery] = useState("");
  const all = fileTemplates();
  const q = query.trim().toLowerCase();
  const groups = templatesByGroup(all)
    .map(([group, ts]) => [group, ts.filter((t) => fileTemplateName(t).toLowerCase().includes(q))] as const)
    .filter(([, ts]) => ts.length > 0);
  const choose = (id: string) => {
    closeDialog();
    void startCreation("file", id);
  };
  return (
    <Dialog
      title={text("files.chooseTemplate.title")}
      onClose={closeDialog}
      footer={
        <Footer>
          <Button onClick={closeDialog}>{text("editor.edit.cancel")}</Button>
        </Footer>
      }
    >
      {all.length === 0 ? (
        <p>{text("files.chooseTemplate.empty")}</p>
      ) : (
        <>
          <Input
            autoFocus
            aria-label={text("projectTree.new.search")}
            placeholder={text("projectTree.new.search")}
            value={query}
            onChange={(e) => setQuery(e.currentTarget.value)}
            onKeyDown={(e) => {
              const first = groups[0]?.[1][0];
              if (e.key === "Enter" && first) choose(first.id);
            }}
          />
          {groups.length === 0 && <p>{text("projectTree.new.nothing")}</p>}
          {groups.map(([group, ts]) => (
            <section key={group} aria-label={fileGroupName(group)}>
              <h3 className="tk-h3">{fileGroupName(group)}</h3>
              <ul className="pt-templates">
                {ts.map((t) => (
                  <li key={t.id}>
                    <Button variant="link" onClick={() => choose(t.id)}>
                      {fileTemplateName(t)}
                    </Button>
                  </li>
                ))}
              </ul>
            </section>
          ))}
        </>
      )}
    </Dialog>
  );
}

export function TreeDialogs() {
  const d = useStore(treeDialog);
  const step = useStore(deleteStep);
  const ask = useStore(previewAsk);
  return (
    <>
      {d?.kind === "rename" && <RenameDialog item={d.item} />}
      {d?.kind === "move" && <MoveDialog items={d.items} toFolder={d.toFolder} />}
      {d?.kind === "copy" && <CopyDialog items={d.items} folder={d.folder} />}
      {d?.kind === "delete" && <DeleteDialog items={d.items} next={d.next} />}
      {d?.kind === "templates" && <TemplateChooser />}
      {step?.kind === "looking" && (
        <Dialog
          title={text("projectTree.usages.looking")}
          onClose={step.cancel}
          footer={
            <Footer>
              <Button onClick={step.cancel}>{text("editor.edit.cancel")}</Button>
              <Button onClick={step.skip}>{text("projectTree.usages.skip")}</Button>
            </Footer>
          }
        />
      )}
      {step?.kind === "usages" && <UsagesDialog step={step} />}
      {ask && <PreviewDialog ask={ask} />}
    </>
  );
}

function UsagesDialog({ step }: { step: Extract<NonNullable<ReturnType<typeof deleteStep.get>>, { kind: "usages" }> }) {
  const [listed, setListed] = useState(false);
  return (
    <Dialog
      title={text("projectTree.usages.title")}
      onClose={() => step.answer(false)}
      footer={
        <Footer>
          <Button onClick={() => setListed(true)}>{text("projectTree.usages.view")}</Button>
          <Button onClick={() => step.answer(true)}>{text("projectTree.usages.deleteAnyway")}</Button>
          <Button variant="primary" onClick={() => step.answer(false)}>
            {text("editor.edit.cancel")}
          </Button>
        </Footer>
      }
    >
      <p>{countText("projectTree.usages.body", step.files.length, { subject: step.subject })}</p>
      {listed && (
        <ul className="pt-usages" aria-label={text("projectTree.usages.list")}>
          {step.files.map((f) => (
            <li key={f}>{f}</li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}

const PREVIEW_LINES = 50;

function PreviewDialog({ ask }: { ask: NonNullable<ReturnType<typeof previewAsk.get>> }) {
  const files = ask.prepared.files;
  const [included, setIncluded] = useState(() => new Set(files.map((f) => f.path)));
  const occurrences = files.reduce((n, f) => n + f.changes.length, 0);
  const plural = (key: string, count: number) =>
    text(`${key}.${count === 1 ? "one" : "other"}`, { count: String(count) });
  let lines = 0;
  return (
    <Dialog
      title={text("projectTree.preview.title", { title: ask.title })}
      onClose={() => ask.answer(null)}
      resizable
      id="projecttree.preview"
      footer={
        <Footer>
          <Button onClick={() => ask.answer(null)}>{text("editor.edit.cancel")}</Button>
          <Button variant="primary" onClick={() => ask.answer(files.map((f) => f.path).filter((p) => included.has(p)))}>
            {text("projectTree.preview.apply")}
          </Button>
        </Footer>
      }
    >
      <p>
        {text("projectTree.preview.summary", {
          occurrences: plural("projectTree.preview.occurrence", occurrences),
          files: plural("projectTree.preview.file", files.length),
        })}
      </p>
      {files.map((f) => (
        <section key={f.path} className="pt-preview-file" aria-label={f.path}>
          <Checkbox
            aria-label={text("projectTree.preview.include", { name: baseName(f.path) })}
            checked={included.has(f.path)}
            onChange={(e) => {
              const next = new Set(included);
              if (e.target.checked) next.add(f.path);
              else next.delete(f.path);
              setIncluded(next);
            }}
          />
          <strong>{baseName(f.path)}</strong> <span className="pt-detail">{f.path}</span>{" "}
          <span>{plural("projectTree.preview.occurrence", f.changes.length)}</span>
          {f.changes.map((c, i) => {
            if (lines >= PREVIEW_LINES) return null;
            lines++;
            return (
              <pre key={i} className="pt-preview-line">
                <del>{c.oldText}</del>
                <ins>{c.newText}</ins>
              </pre>
            );
          })}
        </section>
      ))}
    </Dialog>
  );
}
