// The dialogs of stashes, the shelf and patches: one open at a time, from `shelfDialog`.
import { useState } from "react";
import { Alert, Button, Checkbox, Confirm, Dialog, Field, Input, Radio, Select } from "../../components";
import { useLoad, useRead } from "../../floor/useLoad";
import { notifyWindow } from "../../floor/notifications";
import { text, useCurrentLanguage } from "../../i18n";
import { errorText } from "../../ipc";
import { useStore } from "../../state";
import { plural } from "../changes/actions";
import { changelists } from "../changes/changelists";
import { vcsSettings } from "../settings/store";
import { KIND_COLOUR, KIND_TEXT_KEY, statusGroup, vcsState, type DisplayKind, type StatusRecord } from "../state";
import { pickPatchSavePath, vcsPatchPreview, type PreviewFile, type ShelfEntry } from "./api";
import {
  joinRepoPath,
  mergeCount,
  patchCandidates,
  patchNameBase,
  shelfDefaultName,
  stashRef,
  suggestedPatchName,
  unstashRequest,
} from "./model";
import { applyPatch, commitSummaries, createPatch, type CommitSummary, type PatchText } from "./patch";
import {
  applyStash,
  closeShelfDialog,
  deleteShelf,
  dropStash,
  renameShelf,
  shelfDialog,
  shelfList,
  shelveChanges,
  stashChanges,
  stashKey,
  stashList,
  unshelveEntry,
  type PatchOrigin,
  type StashItem,
} from "./store";

const close = closeShelfDialog;

function kindColour(kind: string): string | undefined {
  return KIND_COLOUR[kind as DisplayKind];
}

function kindTitle(kind: string): string | undefined {
  const key = KIND_TEXT_KEY[kind as DisplayKind];
  return key ? text(key) : undefined;
}

function Buttons({
  ok,
  okLabel,
  disabled,
  busy,
  danger,
}: {
  ok: () => void;
  okLabel: string;
  disabled?: boolean;
  busy?: boolean;
  danger?: boolean;
}) {
  return (
    <>
      <Button onClick={close}>{text("vcs.cancel")}</Button>
      <Button variant={danger ? "destructive" : "primary"} disabled={disabled} busy={busy} onClick={ok}>
        {okLabel}
      </Button>
    </>
  );
}

// A dialog's run: busy while it runs, closed when it succeeded.
function useRun(): [boolean, (run: () => Promise<boolean>) => void] {
  const [busy, setBusy] = useState(false);
  return [
    busy,
    (run) => {
      setBusy(true);
      void run().then((ok) => {
        setBusy(false);
        if (ok) close();
      });
    },
  ];
}

function StashDialog() {
  const vcs = useStore(vcsState);
  const [message, setMessage] = useState("");
  const [keepIndex, setKeepIndex] = useState(false);
  const [untracked, setUntracked] = useState(false);
  const [busy, run] = useRun();
  const repo = vcs.repo;
  const ok = () => repo && run(() => stashChanges(repo, message, untracked, keepIndex));
  return (
    <Dialog
      title={text("vcs.stash.title")}
      onClose={close}
      footer={<Buttons ok={ok} okLabel={text("vcs.stash.create")} disabled={!repo} busy={busy} />}
    >
      <form
        className="vcs-shelf-form"
        onSubmit={(e) => {
          e.preventDefault();
          ok();
        }}
      >
        <p>{text("vcs.stash.branch", { branch: vcs.branch?.head ?? vcs.branch?.headCommit?.slice(0, 8) ?? "" })}</p>
        <Field label={text("vcs.stash.message")} htmlFor="vcs-stash-message">
          <Input
            id="vcs-stash-message"
            autoFocus
            placeholder={text("vcs.stash.placeholder")}
            value={message}
            onChange={(e) => setMessage(e.currentTarget.value)}
          />
        </Field>
        <Checkbox
          label={text("vcs.stash.keepIndex")}
          checked={keepIndex}
          onChange={(e) => setKeepIndex(e.currentTarget.checked)}
        />
        <Checkbox
          label={text("vcs.stash.includeUntracked")}
          checked={untracked}
          onChange={(e) => setUntracked(e.currentTarget.checked)}
        />
      </form>
    </Dialog>
  );
}

function UnstashDialog({ repo, index }: { repo?: string; index?: number }) {
  const list = useStore(stashList);
  const vcs = useStore(vcsState);
  const shown = repo ?? vcs.repo;
  const items = list.items.filter((i) => i.repo === shown);
  const [chosen, setChosen] = useState<string>(() => {
    const at = items.find((i) => i.stash.index === index) ?? items[0];
    return at ? stashKey(at) : "";
  });
  const [pop, setPop] = useState(false);
  const [reinstate, setReinstate] = useState(false);
  const [branch, setBranch] = useState("");
  const [busy, run] = useRun();
  const item = items.find((i) => stashKey(i) === chosen) ?? items[0];
  const request = unstashRequest(pop, reinstate, branch);
  const label = request.branch
    ? text("vcs.stash.createBranch")
    : request.pop
      ? text("vcs.stash.popOk")
      : text("vcs.stash.applyOk");
  const ok = () => item && run(() => applyStash(item, pop, reinstate, branch));
  return (
    <Dialog
      title={text("vcs.stash.unstashTitle")}
      onClose={close}
      footer={<Buttons ok={ok} okLabel={label} disabled={!item} busy={busy} />}
    >
      <div className="vcs-shelf-form">
        {items.length === 0 ? (
          <p>{text("vcs.stash.none")}</p>
        ) : (
          <Field label={text("vcs.stash.stashes")} htmlFor="vcs-unstash-list">
            <Select
              id="vcs-unstash-list"
              size={Math.min(8, Math.max(2, items.length))}
              value={item ? stashKey(item) : ""}
              onChange={(e) => setChosen(e.currentTarget.value)}
            >
              {items.map((i) => (
                <option key={stashKey(i)} value={stashKey(i)}>
                  {`${stashRef(i.stash.index)}: ${i.stash.message}`}
                </option>
              ))}
            </Select>
          </Field>
        )}
        <Checkbox
          label={text("vcs.stash.popOption")}
          checked={request.pop}
          disabled={!!request.branch}
          onChange={(e) => setPop(e.currentTarget.checked)}
        />
        <Checkbox
          label={text("vcs.stash.reinstate")}
          checked={request.reinstateIndex}
          disabled={!!request.branch}
          onChange={(e) => setReinstate(e.currentTarget.checked)}
        />
        <Field label={text("vcs.stash.asBranch")} htmlFor="vcs-unstash-branch">
          <Input id="vcs-unstash-branch" value={branch} onChange={(e) => setBranch(e.currentTarget.value)} />
        </Field>
      </div>
    </Dialog>
  );
}

function DropStashDialog({ item }: { item: StashItem }) {
  const [busy, run] = useRun();
  const ref = stashRef(item.stash.index);
  const message = item.stash.message
    ? text("vcs.stash.dropMessage", { ref, message: item.stash.message })
    : text("vcs.stash.dropMessageBare", { ref });
  return (
    <Confirm
      title={text("vcs.stash.dropTitle")}
      message={message}
      onCancel={close}
      onConfirm={() => run(() => dropStash(item))}
      confirmLabel={text("vcs.stash.drop")}
      destructive
      busy={busy}
    />
  );
}

function FileChecks({
  files,
  chosen,
  onChange,
  label,
}: {
  files: StatusRecord[];
  chosen: ReadonlySet<string>;
  onChange: (next: ReadonlySet<string>) => void;
  label: string;
}) {
  return (
    <ul className="vcs-shelf-files" aria-label={label}>
      {files.map((f) => {
        const kind =
          statusGroup(f) === "unversioned"
            ? "untracked"
            : f.staged === "added"
              ? "added"
              : f.staged === "deleted" || f.unstaged === "deleted"
                ? "deleted"
                : "modified";
        return (
          <li key={f.path}>
            <Checkbox
              label={<span style={{ color: kindColour(kind) }}>{f.relPath}</span>}
              checked={chosen.has(f.path)}
              onChange={(e) => {
                const next = new Set(chosen);
                if (e.currentTarget.checked) next.add(f.path);
                else next.delete(f.path);
                onChange(next);
              }}
            />
          </li>
        );
      })}
    </ul>
  );
}

function ShelveDialog({ files }: { files: StatusRecord[] }) {
  const lists = useStore(changelists).state;
  const [chosen, setChosen] = useState<ReadonlySet<string>>(() => new Set(files.map((f) => f.path)));
  const [name, setName] = useState(() => shelfDefaultName(lists));
  const [busy, run] = useRun();
  const picked = files.filter((f) => chosen.has(f.path));
  const ok = () => picked.length > 0 && name.trim() && run(() => shelveChanges(name.trim(), picked));
  return (
    <Dialog
      title={text("vcs.shelf.shelveTitle")}
      onClose={close}
      footer={
        <Buttons
          ok={ok}
          okLabel={text("vcs.shelf.shelveOk")}
          disabled={picked.length === 0 || !name.trim()}
          busy={busy}
        />
      }
    >
      <div className="vcs-shelf-form">
        <FileChecks files={files} chosen={chosen} onChange={setChosen} label={text("vcs.shelf.filesToShelve")} />
        <p>
          {plural("vcs.shelf.shelveMessageOne", "vcs.shelf.shelveMessageMany", files.length, {
            selected: picked.length,
            total: files.length,
          })}
        </p>
        <Field label={text("vcs.shelf.name")} htmlFor="vcs-shelve-name">
          <Input id="vcs-shelve-name" value={name} onChange={(e) => setName(e.currentTarget.value)} />
        </Field>
      </div>
    </Dialog>
  );
}

function UnshelveDialog({ entry, path }: { entry: ShelfEntry; path?: string }) {
  const lists = useStore(changelists).state;
  const settings = useStore(vcsSettings);
  const [list, setList] = useState(lists.active);
  const [remove, setRemove] = useState(settings["shelf.removeApplied"]);
  const [busy, run] = useRun();
  const count = path === undefined ? entry.files.length : 1;
  const ok = () => run(() => unshelveEntry(entry, path, list, remove));
  return (
    <Dialog
      title={text("vcs.shelf.unshelveTitle")}
      onClose={close}
      footer={<Buttons ok={ok} okLabel={text("vcs.shelf.unshelveOk")} busy={busy} />}
    >
      <div className="vcs-shelf-form">
        <p>
          {text("vcs.shelf.fileCount", {
            name: path ?? entry.name,
            files: plural("vcs.files.one", "vcs.files.other", count),
          })}
        </p>
        <Field label={text("vcs.shelf.changelist")} htmlFor="vcs-unshelve-list">
          <Select id="vcs-unshelve-list" value={list} onChange={(e) => setList(e.currentTarget.value)}>
            {lists.lists.map((l) => (
              <option key={l.id} value={l.id}>
                {l.name}
              </option>
            ))}
          </Select>
        </Field>
        <Checkbox
          label={text("vcs.shelf.removeApplied")}
          checked={remove}
          onChange={(e) => setRemove(e.currentTarget.checked)}
        />
      </div>
    </Dialog>
  );
}

function DeleteShelfDialog({ entry, path }: { entry: ShelfEntry; path?: string }) {
  const [busy, run] = useRun();
  return (
    <Confirm
      title={text("vcs.shelf.deleteTitle")}
      message={text("vcs.shelf.deleteMessage", { name: path ?? entry.name })}
      onCancel={close}
      onConfirm={() => run(() => deleteShelf(entry, path))}
      confirmLabel={text("vcs.shelf.deleteButton")}
      destructive
      busy={busy}
    />
  );
}

function RenameShelfDialog({ entry }: { entry: ShelfEntry }) {
  const [name, setName] = useState(entry.name);
  const [busy, run] = useRun();
  const ok = () => name.trim() && run(() => renameShelf(entry, name));
  return (
    <Dialog
      title={text("vcs.shelf.renameTitle")}
      onClose={close}
      footer={<Buttons ok={ok} okLabel={text("vcs.ok")} disabled={!name.trim()} busy={busy} />}
    >
      <form
        className="vcs-shelf-form"
        onSubmit={(e) => {
          e.preventDefault();
          ok();
        }}
      >
        <Field label={text("vcs.shelf.name")} htmlFor="vcs-shelf-rename">
          <Input id="vcs-shelf-rename" autoFocus value={name} onChange={(e) => setName(e.currentTarget.value)} />
        </Field>
      </form>
    </Dialog>
  );
}

function CreatePatchDialog({ origin }: { origin: PatchOrigin }) {
  const vcs = useStore(vcsState);
  const lists = useStore(changelists).state;
  const shelves = useStore(shelfList);
  const [files] = useState<StatusRecord[]>(() =>
    origin.from === "changes" ? patchCandidates(vcs.status, origin.paths, lists, vcs.root) : [],
  );
  const [chosen, setChosen] = useState<ReadonlySet<string>>(() => new Set(files.map((f) => f.path)));
  const [commits, setCommits] = useState<CommitSummary[] | null>(null);
  const [toFile, setToFile] = useState(true);
  const [path, setPath] = useState("");
  const [reverse, setReverse] = useState(false);
  const [busy, run] = useRun();
  useRead(
    () => (origin.from === "commits" ? commitSummaries(origin.repo, origin.commits) : null),
    (c) => setCommits(c),
    () => {},
    [origin],
  );
  const shelf = origin.from === "shelf" ? shelves.entries.find((e) => e.id === origin.id) : undefined;
  let what: string;
  let suggested: string;
  if (origin.from === "commits") {
    const one = commits?.length === 1 ? commits[0] : null;
    what = one ? `${one.shortId} ${one.summary}` : text("vcs.patch.commitsCount", { n: origin.commits.length });
    suggested = suggestedPatchName(
      patchNameBase({
        from: "commits",
        summaries: commits ? commits.map((c) => c.summary) : origin.commits.map(() => ""),
      }),
    );
  } else if (origin.from === "shelf") {
    what = origin.path ?? shelf?.name ?? "";
    suggested = suggestedPatchName(patchNameBase({ from: "shelf", name: shelf?.name ?? "" }));
  } else {
    what = "";
    const active = lists.lists.find((l) => l.id === lists.active);
    suggested = suggestedPatchName(patchNameBase({ from: "changes", changelist: active?.name ?? "" }));
  }
  const fileName = path.trim();
  const picked = files.filter((f) => chosen.has(f.path));
  const disabled =
    (origin.from === "changes" && picked.length === 0) ||
    (origin.from === "commits" && commits === null) ||
    (toFile && !fileName);
  const browse = async () => {
    const chosenPath = await pickPatchSavePath(text("vcs.patch.browseTitle"), fileName || suggested).catch(
      (error: unknown) => {
        notifyWindow({
          key: "vcs.patch.failed",
          level: "error",
          title: text("vcs.patch.cannotPick"),
          body: errorText(error),
        });
        return null;
      },
    );
    if (chosenPath) setPath(chosenPath);
  };
  const ok = () =>
    run(async () => {
      let source: PatchText;
      if (origin.from === "shelf") source = { kind: "shelf", id: origin.id, path: origin.path };
      else if (origin.from === "commits")
        source = {
          kind: "source",
          repo: origin.repo,
          source: { from: "commits", commits: (commits ?? []).map((c) => c.id), reverse },
        };
      else
        source = {
          kind: "source",
          repo: vcs.repo,
          source: { from: "changes", paths: picked.map((f) => f.path), reverse },
        };
      if (!toFile) return createPatch(source, { kind: "clipboard" });
      // A bare name is saved in the repository's folder.
      const base = (origin.from === "commits" ? origin.repo : null) ?? vcs.repo ?? vcs.root;
      const target = fileName.startsWith("/") || !base ? fileName : joinRepoPath(base, fileName);
      return createPatch(source, { kind: "file", path: target });
    });
  return (
    <Dialog
      title={text("vcs.patch.createTitle")}
      onClose={close}
      width={560}
      footer={<Buttons ok={ok} okLabel={text("vcs.patch.create")} disabled={disabled} busy={busy} />}
    >
      <div className="vcs-shelf-form">
        {origin.from === "changes" ? (
          <>
            <div className="tk-label">{text("vcs.patch.changesToInclude")}</div>
            <FileChecks files={files} chosen={chosen} onChange={setChosen} label={text("vcs.patch.changesToInclude")} />
          </>
        ) : (
          <p className="vcs-patch-what">{what}</p>
        )}
        <fieldset className="vcs-patch-destination">
          <legend>{text("vcs.patch.destination")}</legend>
          <Radio
            name="vcs-patch-dest"
            label={text("vcs.patch.toFile")}
            checked={toFile}
            onChange={() => setToFile(true)}
          />
          <div className="vcs-patch-file">
            <Input
              aria-label={text("vcs.patch.fileName")}
              placeholder={suggested}
              value={path}
              disabled={!toFile}
              onChange={(e) => setPath(e.currentTarget.value)}
            />
            <Button size="sm" disabled={!toFile} onClick={() => void browse()}>
              {text("vcs.patch.browse")}
            </Button>
          </div>
          <Radio
            name="vcs-patch-dest"
            label={text("vcs.patch.toClipboard")}
            checked={!toFile}
            onChange={() => setToFile(false)}
          />
        </fieldset>
        {origin.from !== "shelf" && (
          <Checkbox
            label={text("vcs.patch.reverse")}
            checked={reverse}
            onChange={(e) => setReverse(e.currentTarget.checked)}
          />
        )}
      </div>
    </Dialog>
  );
}

function ApplyPatchDialog({ source, patch }: { source: string; patch: string }) {
  const vcs = useStore(vcsState);
  const { data: files = null, error } = useLoad<PreviewFile[] | null>(
    () => vcsPatchPreview(vcs.repo, patch),
    [patch, vcs.repo],
  );
  const [busy, run] = useRun();
  const merged = files ? mergeCount(files) : 0;
  return (
    <Dialog
      title={text("vcs.patch.applyTitle", { source })}
      onClose={close}
      width={560}
      footer={
        <Buttons
          ok={() => run(() => applyPatch(source, patch))}
          okLabel={text("vcs.ok")}
          disabled={files === null || files.length === 0}
          busy={busy}
        />
      }
    >
      <div className="vcs-shelf-form">
        {error && (
          <Alert tone="error" selectable>
            {error}
          </Alert>
        )}
        {files === null && !error && <p>{text("vcs.loading")}</p>}
        {files && (
          <>
            <p>{plural("vcs.patch.filesOne", "vcs.patch.filesMany", files.length)}</p>
            <ul className="vcs-patch-preview" aria-label={text("vcs.patch.filesToInclude")}>
              {files.map((f) => {
                const tip = f.applies ? text("vcs.patch.appliesClean") : text("vcs.patch.appliesNot");
                return (
                  <li
                    key={`${f.oldPath ?? ""}\u0000${f.path}`}
                    title={tip}
                    data-tooltip={tip}
                    className={f.applies ? undefined : "is-merged"}
                  >
                    <span style={{ color: kindColour(f.kind) }} title={kindTitle(f.kind)}>
                      {f.path}
                    </span>
                    {f.oldPath && f.oldPath !== f.path && (
                      <span className="vcs-patch-from">{text("vcs.patch.from", { from: f.oldPath })}</span>
                    )}
                    <span className="vcs-patch-counts">
                      {f.binary ? (
                        text("vcs.patch.binary")
                      ) : (
                        <>
                          <span className="vcs-patch-added">+{f.added}</span>{" "}
                          <span className="vcs-patch-removed">−{f.removed}</span>
                        </>
                      )}
                    </span>
                  </li>
                );
              })}
            </ul>
            {merged > 0 && (
              <p className="vcs-patch-merge-hint">{plural("vcs.patch.mergedOne", "vcs.patch.mergedMany", merged)}</p>
            )}
          </>
        )}
      </div>
    </Dialog>
  );
}

export function ShelfDialogs() {
  useCurrentLanguage();
  const dialog = useStore(shelfDialog);
  if (!dialog) return null;
  switch (dialog.kind) {
    case "stash":
      return <StashDialog />;
    case "unstash":
      return <UnstashDialog repo={dialog.repo} index={dialog.index} />;
    case "dropStash":
      return <DropStashDialog item={dialog.item} />;
    case "shelve":
      return <ShelveDialog files={dialog.files} />;
    case "unshelve":
      return <UnshelveDialog entry={dialog.entry} path={dialog.path} />;
    case "deleteShelf":
      return <DeleteShelfDialog entry={dialog.entry} path={dialog.path} />;
    case "renameShelf":
      return <RenameShelfDialog entry={dialog.entry} />;
    case "createPatch":
      return <CreatePatchDialog origin={dialog.origin} />;
    case "applyPatch":
      return <ApplyPatchDialog source={dialog.source} patch={dialog.patch} />;
  }
}
