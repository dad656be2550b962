// The dialogs of the changes view: rollback, the changelist dialogs and moving changes.
import { useState } from "react";
import { Button, Checkbox, Confirm, Dialog, Field, Input, Radio, Select, TextArea } from "../../components";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { shownPath } from "../pathText";
import type { StatusRecord } from "../state";
import { changesDialog, plural, rollBack } from "./actions";
import { answerFileChange, LISTED_PATHS, whatOf, type FileChangeKind } from "./fileOperations";
import {
  changeLists,
  changelists,
  listOf,
  nameProblem,
  newListId,
  withEditedList,
  withMovedFiles,
  withNewList,
  withoutList,
  type Changelist,
  type ChangelistState,
} from "./changelists";
// Its lists share the changes view's rules, and it may open before that view ever did.
import "./changes.css";

const close = () => changesDialog.set(null);

function RollbackDialog({ files }: { files: StatusRecord[] }) {
  const [chosen, setChosen] = useState<ReadonlySet<string>>(() => new Set(files.map((f) => f.path)));
  const [deleteAdded, setDeleteAdded] = useState(false);
  const [busy, setBusy] = useState(false);
  const anyAdded = files.some((f) => f.staged === "added");
  const picked = files.filter((f) => chosen.has(f.path));
  const message = plural("vcs.rollback.messageOne", "vcs.rollback.messageMany", files.length, {
    selected: picked.length,
    total: files.length,
  });
  const run = async () => {
    setBusy(true);
    await rollBack(picked, deleteAdded);
    setBusy(false);
    close();
  };
  return (
    <Dialog
      title={text("vcs.rollback.title")}
      onClose={close}
      footer={
        <>
          <Button onClick={close}>{text("vcs.cancel")}</Button>
          <Button variant="destructive" busy={busy} disabled={picked.length === 0} onClick={() => void run()}>
            {text("vcs.rollback.ok")}
          </Button>
        </>
      }
    >
      <ul className="vcs-rollback-files" aria-label={text("vcs.rollback.files")}>
        {files.map((f) => (
          <li key={f.path}>
            <Checkbox
              label={shownPath(f.relPath)}
              checked={chosen.has(f.path)}
              onChange={(e) => {
                const next = new Set(chosen);
                if (e.currentTarget.checked) next.add(f.path);
                else next.delete(f.path);
                setChosen(next);
              }}
            />
          </li>
        ))}
      </ul>
      <p className="vcs-rollback-message">{message}</p>
      {anyAdded && (
        <Checkbox
          label={text("vcs.rollback.deleteAdded")}
          checked={deleteAdded}
          onChange={(e) => setDeleteAdded(e.currentTarget.checked)}
        />
      )}
    </Dialog>
  );
}

function problemText(problem: ReturnType<typeof nameProblem>, name: string): string | undefined {
  if (problem === "empty") return text("vcs.changelist.nameEmpty");
  if (problem === "exists") return text("vcs.changelist.exists", { name: name.trim() });
  return undefined;
}

interface ListFieldsValue {
  name: string;
  comment: string;
  setActive: boolean;
}

function ListFields({
  value,
  onChange,
  error,
  activeDisabled,
  idPrefix,
}: {
  value: ListFieldsValue;
  onChange: (v: ListFieldsValue) => void;
  error?: string;
  activeDisabled?: boolean;
  idPrefix: string;
}) {
  return (
    <>
      <Field label={text("vcs.changelist.name")} htmlFor={`${idPrefix}-name`} error={error}>
        <Input
          id={`${idPrefix}-name`}
          autoFocus
          value={value.name}
          onChange={(e) => onChange({ ...value, name: e.currentTarget.value })}
        />
      </Field>
      <Field label={text("vcs.changelist.comment")} htmlFor={`${idPrefix}-comment`}>
        <TextArea
          id={`${idPrefix}-comment`}
          rows={3}
          value={value.comment}
          onChange={(e) => onChange({ ...value, comment: e.currentTarget.value })}
        />
      </Field>
      <Checkbox
        label={text("vcs.changelist.setActive")}
        checked={value.setActive}
        disabled={activeDisabled}
        onChange={(e) => onChange({ ...value, setActive: e.currentTarget.checked })}
      />
    </>
  );
}

function newList(state: ChangelistState, v: ListFieldsValue): Changelist {
  return { id: newListId(state.lists), name: v.name.trim(), comment: v.comment };
}

function NewListDialog({ move }: { move: string[] }) {
  const state = useStore(changelists).state;
  const [value, setValue] = useState<ListFieldsValue>({ name: "", comment: "", setActive: false });
  const [tried, setTried] = useState(false);
  const problem = nameProblem(state.lists, value.name);
  const ok = () => {
    setTried(true);
    if (problem) return;
    void changeLists((s) => withNewList(s, newList(s, value), value.setActive, move));
    close();
  };
  return (
    <Dialog title={text("vcs.changelist.newTitle")} onClose={close} footer={<OkCancel onCancel={close} onOk={ok} />}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          ok();
        }}
      >
        <ListFields
          idPrefix="vcs-new-list"
          value={value}
          onChange={setValue}
          error={tried || problem === "exists" ? problemText(problem, value.name) : undefined}
        />
      </form>
    </Dialog>
  );
}

function EditListDialog({ id }: { id: string }) {
  const state = useStore(changelists).state;
  const list = state.lists.find((l) => l.id === id);
  const [value, setValue] = useState<ListFieldsValue>({
    name: list?.name ?? "",
    comment: list?.comment ?? "",
    setActive: state.active === id,
  });
  if (!list) return null;
  const problem = nameProblem(state.lists, value.name, id);
  const ok = () => {
    if (problem) return;
    void changeLists((s) => withEditedList(s, id, value.name, value.comment, value.setActive));
    close();
  };
  return (
    <Dialog
      title={text("vcs.changelist.editTitle")}
      onClose={close}
      footer={<OkCancel onCancel={close} onOk={ok} disabled={problem !== null} />}
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          ok();
        }}
      >
        <ListFields
          idPrefix="vcs-edit-list"
          value={value}
          onChange={setValue}
          error={problemText(problem, value.name)}
          activeDisabled={state.active === id}
        />
      </form>
    </Dialog>
  );
}

function DeleteListDialog({ id }: { id: string }) {
  const state = useStore(changelists).state;
  const list = state.lists.find((l) => l.id === id);
  const active = state.lists.find((l) => l.id === state.active);
  if (!list) return null;
  const count = Object.values(state.files).filter((v) => v === id).length;
  const remove = () => {
    void changeLists((s) => withoutList(s, id));
    close();
  };
  return (
    <Confirm
      title={text("vcs.changelist.deleteTitle")}
      message={plural("vcs.changelist.deleteOne", "vcs.changelist.deleteMany", count, {
        name: list.name,
        count,
        active: active?.name ?? "",
      })}
      onCancel={close}
      onConfirm={remove}
      confirmLabel={text("vcs.changelist.delete")}
      destructive
    />
  );
}

function MoveDialog({ keys }: { keys: string[] }) {
  const state = useStore(changelists).state;
  // Every list but the one that holds all the selected files.
  const holders = new Set(keys.map((k) => listOf(state, k)));
  const offered = state.lists.filter((l) => !(holders.size === 1 && holders.has(l.id)));
  const [useNew, setUseNew] = useState(offered.length === 0);
  const [target, setTarget] = useState(offered[0]?.id ?? "");
  const [value, setValue] = useState<ListFieldsValue>({ name: "", comment: "", setActive: false });
  const [tried, setTried] = useState(false);
  const problem = useNew ? nameProblem(state.lists, value.name) : null;
  const ok = () => {
    setTried(true);
    if (problem) return;
    if (useNew) void changeLists((s) => withNewList(s, newList(s, value), value.setActive, keys));
    else if (target) void changeLists((s) => withMovedFiles(s, keys, target));
    close();
  };
  return (
    <Dialog title={text("vcs.changelist.moveTitle")} onClose={close} footer={<OkCancel onCancel={close} onOk={ok} />}>
      <div className="vcs-move">
        <Radio
          label={text("vcs.changelist.existing")}
          name="vcs-move-target"
          checked={!useNew}
          disabled={offered.length === 0}
          onChange={() => setUseNew(false)}
        />
        <Select
          aria-label={text("vcs.changelist.existingName")}
          value={target}
          disabled={useNew}
          onChange={(e) => setTarget(e.currentTarget.value)}
        >
          {offered.map((l) => (
            <option key={l.id} value={l.id}>
              {l.id === state.active ? text("vcs.changelist.activeSuffix", { name: l.name }) : l.name}
            </option>
          ))}
        </Select>
        <Radio
          label={text("vcs.changelist.newList")}
          name="vcs-move-target"
          checked={useNew}
          onChange={() => setUseNew(true)}
        />
        {useNew && (
          <ListFields
            idPrefix="vcs-move-list"
            value={value}
            onChange={setValue}
            error={tried ? problemText(problem, value.name) : undefined}
          />
        )}
      </div>
    </Dialog>
  );
}

// A dialog's Cancel and OK buttons.
function OkCancel({ onCancel, onOk, disabled }: { onCancel: () => void; onOk: () => void; disabled?: boolean }) {
  return (
    <>
      <Button onClick={onCancel}>{text("vcs.cancel")}</Button>
      <Button variant="primary" disabled={disabled} onClick={onOk}>
        {text("vcs.ok")}
      </Button>
    </>
  );
}

// "Add File to Git" / "Remove File from Git": the first paths relative to their repository.
function FileChangeDialog({ change, files }: { change: FileChangeKind; files: StatusRecord[] }) {
  const [dontAsk, setDontAsk] = useState(false);
  const paths = files.map((f) => f.path);
  const listed = files.slice(0, LISTED_PATHS).map((f) => f.relPath);
  const add = change === "add";
  return (
    <Confirm
      title={text(add ? "vcs.confirm.addTitle" : "vcs.confirm.removeTitle")}
      message={
        <>
          <p>{text(add ? "vcs.confirm.addBody" : "vcs.confirm.removeBody", { what: whatOf(files.length) })}</p>
          <ul className="tk-confirm-paths">
            {listed.map((p) => (
              <li key={p}>{p}</li>
            ))}
            {files.length > LISTED_PATHS && <li>…</li>}
          </ul>
          <Checkbox
            label={text("vcs.confirm.dontAsk")}
            checked={dontAsk}
            onChange={(e) => setDontAsk(e.currentTarget.checked)}
          />
        </>
      }
      onCancel={() => void answerFileChange(change, paths, false, dontAsk)}
      onConfirm={() => void answerFileChange(change, paths, true, dontAsk)}
      confirmLabel={text(add ? "vcs.confirm.add" : "vcs.confirm.remove")}
    />
  );
}

export function ChangesDialogs() {
  const dialog = useStore(changesDialog);
  if (!dialog) return null;
  switch (dialog.kind) {
    case "rollback":
      return <RollbackDialog files={dialog.files} />;
    case "fileChange":
      return <FileChangeDialog change={dialog.change} files={dialog.files} />;
    case "newList":
      return <NewListDialog move={dialog.move} />;
    case "editList":
      return <EditListDialog id={dialog.id} />;
    case "deleteList":
      return <DeleteListDialog id={dialog.id} />;
    case "activeCannotDelete":
      return (
        <Confirm
          title={text("vcs.changelist.activeCannotDelete")}
          message={text("vcs.changelist.activeCannotDeleteBody")}
          onCancel={close}
          cancelLabel={text("vcs.ok")}
        />
      );
    case "moveTo":
      if (dialog.keys.length === 0)
        return (
          <Confirm
            title={text("vcs.changelist.moveTitle")}
            message={text("vcs.changelist.selectToMove")}
            onCancel={close}
            cancelLabel={text("vcs.ok")}
          />
        );
      return <MoveDialog keys={dialog.keys} />;
  }
}
