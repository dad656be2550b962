// "Git Remotes": the remotes of a repository with add, edit and remove.
import { useCallback, useEffect, useState } from "react";
import { Alert, Button, Confirm, cx, Dialog, Empty, Field, Input } from "../../components";
import { dropped } from "../../floor/drops";
import { text } from "../../i18n";
import { errorText } from "../../ipc";
import { refreshVcs } from "../refresh";
import { vcsState } from "../state";
import { vcsBranches } from "../api";
import { vcsEditRemote, vcsRemotes, type RemoteEdit, type RemoteRecord } from "./api";
import { remoteNameError } from "./model";
import { logged } from "../../floor/notifications";

// The branch list, when a view loaded it, follows the remotes' tracking branches.
async function reloadBranches(repo: string): Promise<void> {
  const s = vcsState.get();
  if (s.branchesLoaded && s.repo === repo) {
    const branches = await vcsBranches(repo).catch(logged(`the branches of ${repo} could not be read`, null));
    if (branches && vcsState.get().repo === repo) vcsState.update((x) => ({ ...x, branches }));
  }
}

function RemoteEditor({
  remote,
  existing,
  onSave,
  onClose,
}: {
  remote: RemoteRecord | null;
  existing: readonly string[];
  // `url` is null when the user left an edited remote's URL as shown.
  onSave: (name: string, url: string | null) => Promise<string | null>;
  onClose: () => void;
}) {
  const [name, setName] = useState(remote?.name ?? (existing.includes("origin") ? "" : "origin"));
  const [url, setUrl] = useState(remote?.url ?? "");
  const [nameError, setNameError] = useState<string | null>(null);
  const [urlError, setUrlError] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const save = async () => {
    const n = remoteNameError(name, existing, remote?.name ?? null);
    const u = url.trim() === "" ? text("vcs.remotes.urlEmpty") : null;
    setNameError(n);
    setUrlError(u);
    if (n || u) return;
    setBusy(true);
    // The URL arrives with its password hidden ("***"): saved back as shown it would replace it.
    const failed = await onSave(name.trim(), remote && url === remote.url ? null : url.trim());
    setBusy(false);
    if (failed) setFailure(failed);
    else onClose();
  };
  return (
    <Dialog
      title={text(remote ? "vcs.remotes.editTitle" : "vcs.remotes.defineTitle")}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>{text("vcs.cancel")}</Button>
          <Button variant="primary" busy={busy} onClick={() => void save()}>
            {text("vcs.ok")}
          </Button>
        </>
      }
    >
      <Field label={text("vcs.remotes.name")} htmlFor="vcs-remote-name" error={nameError}>
        <Input
          id="vcs-remote-name"
          aria-label={text("vcs.remotes.nameAria")}
          value={name}
          onChange={(e) => setName(e.target.value)}
          autoFocus
        />
      </Field>
      <Field label={text("vcs.remotes.url")} htmlFor="vcs-remote-url" error={urlError}>
        <Input
          id="vcs-remote-url"
          aria-label={text("vcs.remotes.urlAria")}
          value={url}
          onChange={(e) => setUrl(e.target.value)}
        />
      </Field>
      {failure && <Alert tone="error">{failure}</Alert>}
    </Dialog>
  );
}

export function RemotesDialog({ repo, onClose }: { repo: string; onClose: () => void }) {
  const [remotes, setRemotes] = useState<RemoteRecord[] | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [editing, setEditing] = useState<{ remote: RemoteRecord | null } | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);

  const load = useCallback(
    () =>
      vcsRemotes(repo).then(
        (list) => {
          setRemotes(list);
          setSelected((s) => (s && list.some((r) => r.name === s) ? s : (list[0]?.name ?? null)));
        },
        (e) => {
          setRemotes([]);
          setError(errorText(e));
        },
      ),
    [repo],
  );
  useEffect(() => {
    void load();
  }, [load]);

  const change = async (edit: RemoteEdit): Promise<string | null> => {
    try {
      await vcsEditRemote(repo, edit);
      setError(null);
      return null;
    } catch (e) {
      return errorText(e);
    } finally {
      await load();
      await reloadBranches(repo);
      void refreshVcs().catch(dropped("the refresh after a change of remotes"));
    }
  };

  const names = (remotes ?? []).map((r) => r.name);
  const current = (remotes ?? []).find((r) => r.name === selected) ?? null;
  return (
    <>
      <Dialog
        title={text("vcs.remotes.title")}
        onClose={onClose}
        width={560}
        footer={<Button onClick={onClose}>{text("vcs.close")}</Button>}
      >
        <div className="vcs-remotes-bar">
          <Button size="sm" onClick={() => setEditing({ remote: null })}>
            {text("vcs.remotes.add")}
          </Button>
          <Button size="sm" disabled={!current} onClick={() => current && setRemoving(current.name)}>
            {text("vcs.remotes.remove")}
          </Button>
          <Button size="sm" disabled={!current} onClick={() => current && setEditing({ remote: current })}>
            {text("vcs.remotes.edit")}
          </Button>
        </div>
        {remotes === null ? (
          <Empty>{text("vcs.loading")}</Empty>
        ) : remotes.length === 0 ? (
          <Empty>{text("vcs.remotes.none")}</Empty>
        ) : (
          <div role="listbox" aria-label={text("vcs.remotes.list")} className="vcs-remotes-list">
            {remotes.map((r) => (
              <div
                key={r.name}
                role="option"
                aria-selected={r.name === selected}
                tabIndex={0}
                className={cx("vcs-remotes-row", r.name === selected && "is-selected")}
                onClick={() => setSelected(r.name)}
                onDoubleClick={() => setEditing({ remote: r })}
                onKeyDown={(e) => {
                  if (e.key === "Enter") setEditing({ remote: r });
                }}
              >
                <span className="vcs-remotes-name">{r.name}</span>
                <span className="vcs-remotes-url tk-mono">{r.url}</span>
              </div>
            ))}
          </div>
        )}
        {error && <Alert tone="error">{error}</Alert>}
      </Dialog>
      {editing && (
        <RemoteEditor
          remote={editing.remote}
          existing={names}
          onClose={() => setEditing(null)}
          onSave={(name, url) =>
            change(
              editing.remote
                ? { op: "edit", name: editing.remote.name, new_name: name, ...(url === null ? {} : { url }) }
                : { op: "add", name, url: url ?? "" },
            ).then((failed) => {
              if (!failed) setSelected(name);
              return failed;
            })
          }
        />
      )}
      {removing && (
        <Confirm
          title={text("vcs.remotes.removeTitle")}
          message={text("vcs.remotes.removeMessage", { name: removing })}
          destructive
          confirmLabel={text("vcs.remotes.removeOk")}
          onCancel={() => setRemoving(null)}
          onConfirm={() => {
            const name = removing;
            setRemoving(null);
            void change({ op: "remove", name }).then((failed) => failed && setError(failed));
          }}
        />
      )}
    </>
  );
}
