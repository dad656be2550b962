// "Update Project" (pull of every repository with the chosen method) and "Pull to {head}" from a
// chosen remote branch with git's merge options.
import { useEffect, useMemo, useState } from "react";
import { Alert, Button, Checkbox, Dialog, Empty, Field, Radio, Select } from "../../components";
import { logged } from "../../floor/notifications";
import { text } from "../../i18n";
import { errorText } from "../../ipc";
import { useStore } from "../../state";
import { vcsBranchInfo, vcsBranches } from "../api";
import { vcsSettings } from "../settings/store";
import { vcsState, type BranchInfo } from "../state";
import { vcsRemotes } from "./api";
import { disabledMergeFlags, MERGE_FLAGS, mergeOptionsOf, upstreamParts, type MergeFlag } from "./model";
import { pullFrom, updateProject } from "./operations";

export function UpdateDialog({ onClose }: { onClose: () => void }) {
  const s = useStore(vcsState);
  const [rebase, setRebase] = useState(() => vcsSettings.get()["git.updateMethod"] === "rebase");
  const branch = s.branch;
  const hint = !branch?.head
    ? null
    : branch.upstream === null
      ? text("vcs.update.noUpstream")
      : branch.behind > 0
        ? text("vcs.update.hintIncoming", { head: branch.head, upstream: branch.upstream, n: branch.behind })
        : text("vcs.update.hint", { head: branch.head, upstream: branch.upstream });
  return (
    <Dialog
      title={text("vcs.update.title")}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>{text("vcs.cancel")}</Button>
          <Button
            variant="primary"
            onClick={() => {
              onClose();
              void updateProject(rebase);
            }}
          >
            {text("vcs.ok")}
          </Button>
        </>
      }
    >
      {hint && <p className="vcs-remote-hint">{hint}</p>}
      <div role="radiogroup" aria-label={text("vcs.update.type")} className="vcs-remote-choices">
        <span className="tk-label">{text("vcs.update.typeLabel")}</span>
        <Radio
          name="vcs-update-type"
          label={`${text("vcs.update.merge")} (${text("vcs.update.mergeCommand")})`}
          checked={!rebase}
          onChange={() => setRebase(false)}
        />
        <Radio
          name="vcs-update-type"
          label={`${text("vcs.update.rebase")} (${text("vcs.update.rebaseCommand")})`}
          checked={rebase}
          onChange={() => setRebase(true)}
        />
      </div>
      <p className="vcs-remote-note">{text("vcs.update.stashNote")}</p>
    </Dialog>
  );
}

// Remote branch names of `remote` without its prefix, "HEAD" left out.
function remoteBranchesOf(names: readonly string[], remote: string): string[] {
  const prefix = `${remote}/`;
  return names
    .filter((n) => n.startsWith(prefix))
    .map((n) => n.slice(prefix.length))
    .filter((n) => n !== "HEAD" && n !== "");
}

export function PullDialog({ repo, onClose }: { repo: string; onClose: () => void }) {
  const [info, setInfo] = useState<BranchInfo | null>(null);
  const [remotes, setRemotes] = useState<string[] | null>(null);
  const [remoteBranches, setRemoteBranches] = useState<string[]>([]);
  const [remote, setRemote] = useState("");
  const [branch, setBranch] = useState("");
  const [rebase, setRebase] = useState(false);
  const [flags, setFlags] = useState<Set<MergeFlag>>(new Set());
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    void Promise.all([
      vcsBranchInfo(repo),
      vcsRemotes(repo).catch(logged(`the remotes of ${repo} could not be read`, [])),
      vcsBranches(repo).catch(logged(`the branches of ${repo} could not be read`, [])),
    ]).then(
      ([i, rs, bs]) => {
        const names = rs.map((r) => r.name);
        const up = upstreamParts(i.upstream, names);
        setInfo(i);
        setRemotes(names);
        setRemoteBranches(bs.filter((b) => b.remote).map((b) => b.name));
        setRemote(up && names.includes(up.remote) ? up.remote : (names[0] ?? ""));
      },
      (e) => setError(errorText(e)),
    );
  }, [repo]);

  const choices = useMemo(() => remoteBranchesOf(remoteBranches, remote), [remoteBranches, remote]);
  useEffect(() => {
    if (!info) return;
    const up = upstreamParts(info.upstream, remotes ?? []);
    if (up && up.remote === remote && choices.includes(up.branch)) setBranch(up.branch);
    else if (info.head && choices.includes(info.head)) setBranch(info.head);
    else setBranch(choices[0] ?? "");
  }, [info, remote, remotes, choices]);

  const disabled = disabledMergeFlags(flags, rebase);
  const head = info?.head ?? "HEAD";
  const pull = () => {
    onClose();
    void pullFrom(repo, remote, branch, rebase, mergeOptionsOf(flags, rebase));
  };

  return (
    <Dialog
      title={text("vcs.pull.title", { head })}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>{text("vcs.cancel")}</Button>
          <Button variant="primary" disabled={!remote} onClick={pull}>
            {text("vcs.pull.button")}
          </Button>
        </>
      }
    >
      {error && <Alert tone="error">{error}</Alert>}
      {remotes === null && !error && <Empty>{text("vcs.loading")}</Empty>}
      {remotes !== null && remotes.length === 0 && <Alert tone="warning">{text("vcs.pull.noRemotes")}</Alert>}
      {remotes !== null && remotes.length > 0 && (
        <>
          <Field label={text("vcs.pull.remote")} htmlFor="vcs-pull-remote">
            <Select id="vcs-pull-remote" value={remote} onChange={(e) => setRemote(e.target.value)}>
              {remotes.map((r) => (
                <option key={r} value={r}>
                  {r}
                </option>
              ))}
            </Select>
          </Field>
          <Field label={text("vcs.pull.remoteBranch")} htmlFor="vcs-pull-branch">
            <Select id="vcs-pull-branch" value={branch} onChange={(e) => setBranch(e.target.value)}>
              {choices.map((b) => (
                <option key={b} value={b}>
                  {b}
                </option>
              ))}
            </Select>
          </Field>
          <fieldset className="vcs-remote-flags">
            <legend>{text("vcs.options")}</legend>
            <Checkbox label={text("vcs.flag.rebase")} checked={rebase} onChange={(e) => setRebase(e.target.checked)} />
            <div role="group" aria-label={text("vcs.mergeFlags.group")}>
              {MERGE_FLAGS.map((f) => (
                <Checkbox
                  key={f}
                  label={text(`vcs.flag.${f}`)}
                  checked={flags.has(f) && !disabled.has(f)}
                  disabled={disabled.has(f)}
                  onChange={(e) => {
                    const next = new Set(flags);
                    if (e.target.checked) next.add(f);
                    else next.delete(f);
                    setFlags(next);
                  }}
                />
              ))}
            </div>
          </fieldset>
          <p className="vcs-remote-note">{text("vcs.pull.stashNote")}</p>
        </>
      )}
    </Dialog>
  );
}
