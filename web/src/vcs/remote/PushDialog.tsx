// The push dialog of one repository (the current branch, another branch, or a branch up to a
// commit) and "Push Commits" over several repositories.
import { useEffect, useMemo, useReducer, useRef, useState } from "react";
import { Alert, Button, Checkbox, Dialog, Empty, Input, Select } from "../../components";
import { logged } from "../../floor/notifications";
import { text } from "../../i18n";
import { errorText } from "../../ipc";
import { useStore } from "../../state";
import { vcsBranchInfo, vcsBranches, vcsLog } from "../api";
import { vcsSettings } from "../settings/store";
import { vcsState, type BranchInfo } from "../state";
import { vcsRemotes } from "./api";
import { isProtectedBranch, upstreamParts, type PushTags } from "./model";
import { currentPushJob, forcePushAllowed, forceRefused, pushJob, pushRepositories } from "./operations";
import {
  initialPushForm,
  outgoingRange,
  pushForm,
  pushJobOf,
  pushShape,
  type OutgoingCommit,
  type PushTarget,
} from "./pushForm";
import type { PushRequest } from "./store";

const OUTGOING_LIMIT = 1000;
const FALLBACK_LIMIT = 50;

async function lastCommits(repo: string, tip: string): Promise<OutgoingCommit[]> {
  return vcsLog<OutgoingCommit>(repo, { branch: tip, range: null, skip: 0, limit: FALLBACK_LIMIT });
}

// The commits a push sends: the range from the remote branch, or the last ones when it cannot be read.
async function outgoingCommits(repo: string, tip: string, from: string | null): Promise<OutgoingCommit[]> {
  if (from === null) return lastCommits(repo, tip);
  try {
    return await vcsLog<OutgoingCommit>(repo, {
      branch: tip,
      range: `${from}..${tip}`,
      skip: 0,
      limit: OUTGOING_LIMIT,
    });
  } catch {
    return lastCommits(repo, tip).catch(logged(`the last commits of ${repo} could not be read`, []));
  }
}

function CommitRows({ commits }: { commits: readonly OutgoingCommit[] }) {
  return (
    <ul className="vcs-push-commits" aria-label={text("vcs.push.outgoing")}>
      {commits.map((c) => (
        <li key={c.id} className="vcs-push-commit">
          <code className="tk-mono">{c.shortId}</code>
          <span className="vcs-push-subject">{c.summary}</span>
          <span className="vcs-push-author">{c.author}</span>
          <span className="vcs-push-date">{new Date(c.timeMs).toLocaleString()}</span>
        </li>
      ))}
    </ul>
  );
}

async function readTarget(request: PushRequest): Promise<PushTarget> {
  const repo = request.repo ?? vcsState.get().repo ?? vcsState.get().roots[0];
  const [info, remotes] = await Promise.all([
    vcsBranchInfo(repo),
    vcsRemotes(repo).catch(logged(`the remotes of ${repo} could not be read`, [])),
  ]);
  const current = !request.branch || request.branch === info.head;
  let upstream = info.upstream;
  if (!current) {
    const record = (await vcsBranches(repo)).find((b) => !b.remote && b.name === request.branch);
    upstream = record?.upstream ?? null;
  }
  return {
    repo,
    info,
    branch: current ? info.head : request.branch!,
    current,
    upstream,
    remotes: remotes.map((r) => r.name),
  };
}

export function PushDialog({ request, onClose }: { request: PushRequest; onClose: () => void }) {
  const settings = useStore(vcsSettings);
  const [form, step] = useReducer(pushForm, initialPushForm);
  const { target, error, remote, branchName, commits } = form;
  const { force, setUpstream, tagsOn, tags } = form.options;
  const loadSeq = useRef(0);
  const revision = request.revision ?? null;

  useEffect(() => {
    readTarget(request).then(
      (t) => step({ type: "target", target: t }),
      (e) => step({ type: "failed", error: errorText(e) }),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps -- read once as the dialog opens: the choices are the user's
  }, []);

  const { name, isNew, plain } = pushShape(form, revision);
  const protectedTarget = isProtectedBranch(name, settings["git.protectedBranches"]);

  const range = outgoingRange(form, revision);
  const tip = range?.tip ?? null;
  const from = range?.from ?? null;
  useEffect(() => {
    if (!target || tip === null) return;
    const seq = ++loadSeq.current;
    step({ type: "commits", commits: null });
    const timer = setTimeout(() => {
      void outgoingCommits(target.repo, tip, from).then(
        (list) => seq === loadSeq.current && step({ type: "commits", commits: list }),
        () => seq === loadSeq.current && step({ type: "commits", commits: [] }),
      );
    }, 150);
    return () => clearTimeout(timer);
    // Read again on each change of where the push goes, as typed.
  }, [target, tip, from, remote, name, plain]);

  const push = async () => {
    if (!target || !target.branch) return;
    if (force && !(await forcePushAllowed(name))) return;
    const job = pushJobOf(form, revision);
    if (!job) return;
    onClose();
    await pushJob(job);
  };

  const title = text("vcs.push.titleTo", {
    name: target ? (target.repo.split(/[\\/]/).filter(Boolean).pop() ?? target.repo) : "",
  });
  const detached = target !== null && target.branch === null;
  const head = target?.branch ?? "";
  const header = !target
    ? null
    : target.upstream === null
      ? text(revision ? "vcs.push.noUpstreamUpTo" : "vcs.push.noUpstream", { head, revision: revision ?? "" })
      : text(revision ? "vcs.push.arrowUpTo" : "vcs.push.arrow", { head, revision: revision ?? "", remote });

  return (
    <Dialog
      title={title}
      onClose={onClose}
      width={640}
      footer={
        <>
          <Button onClick={onClose}>{text("vcs.cancel")}</Button>
          <Button
            variant={force ? "destructive" : "primary"}
            disabled={!target || detached}
            onClick={() => void push()}
          >
            {text(force ? "vcs.push.forceButton" : "vcs.push.button")}
          </Button>
        </>
      }
    >
      {error && <Alert tone="error">{error}</Alert>}
      {!target && !error && <Empty>{text("vcs.loading")}</Empty>}
      {detached && <Alert tone="warning">{text("vcs.push.detached")}</Alert>}
      {target && !detached && (
        <>
          <div className="vcs-push-header">
            <span>{header}</span>
            {target.remotes.length > 1 && (
              <Select
                aria-label={text("vcs.push.remote")}
                value={remote}
                onChange={(e) => step({ type: "remote", remote: e.target.value })}
              >
                {target.remotes.map((r) => (
                  <option key={r} value={r}>
                    {r}
                  </option>
                ))}
              </Select>
            )}
            {target.upstream === null && target.remotes.length <= 1 && <span>{remote}/</span>}
            <Input
              aria-label={text("vcs.push.targetBranch")}
              value={branchName}
              onChange={(e) => step({ type: "branchName", name: e.target.value })}
            />
            {isNew && <span className="vcs-push-new">{text("vcs.push.new")}</span>}
          </div>
          {commits === null ? (
            <Empty>{text("vcs.push.loading")}</Empty>
          ) : commits.length === 0 ? (
            <Empty>{text(target.upstream ? "vcs.push.upToDate" : "vcs.push.noCommits")}</Empty>
          ) : (
            <CommitRows commits={commits} />
          )}
          <div className="vcs-push-options">
            <span data-tooltip={protectedTarget ? text("vcs.push.forceProtected", { target: name }) : undefined}>
              <Checkbox
                label={text("vcs.push.force")}
                checked={force}
                disabled={protectedTarget}
                onChange={(e) => step({ type: "option", option: "force", on: e.target.checked })}
              />
            </span>
            {plain && (
              <>
                <Checkbox
                  label={text("vcs.push.setUpstream")}
                  checked={setUpstream || target.upstream === null}
                  disabled={target.upstream === null}
                  onChange={(e) => step({ type: "option", option: "setUpstream", on: e.target.checked })}
                />
                <Checkbox
                  label={text("vcs.push.tags")}
                  checked={tagsOn}
                  onChange={(e) => step({ type: "option", option: "tagsOn", on: e.target.checked })}
                />
                <Select
                  aria-label={text("vcs.push.tagsToPush")}
                  value={tags}
                  disabled={!tagsOn}
                  onChange={(e) => step({ type: "tags", tags: e.target.value as PushTags })}
                >
                  <option value="all">{text("vcs.push.tagsAll")}</option>
                  <option value="currentBranch">{text("vcs.push.tagsCurrent")}</option>
                </Select>
              </>
            )}
          </div>
        </>
      )}
    </Dialog>
  );
}

interface RepoPush {
  repo: string;
  info: BranchInfo;
  commits: OutgoingCommit[];
}

function repoLabel(repo: string): string {
  return repo.split(/[\\/]/).filter(Boolean).pop() ?? repo;
}

export function PushCommitsDialog({ onClose }: { onClose: () => void }) {
  const [rows, setRows] = useState<RepoPush[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [force, setForce] = useState(false);
  const [tagsOn, setTagsOn] = useState(false);
  const [tags, setTags] = useState<PushTags>("all");

  useEffect(() => {
    const { roots, repo: current } = vcsState.get();
    void Promise.allSettled(
      roots.map(async (repo): Promise<RepoPush> => {
        const info = await vcsBranchInfo(repo);
        const commits = info.head
          ? await outgoingCommits(repo, "HEAD", info.upstream ? "@{u}" : null).catch(
              logged(`the outgoing commits of ${repo} could not be read`, []),
            )
          : [];
        return { repo, info, commits };
      }),
    ).then((results) => {
      const read = results.flatMap((r) => (r.status === "fulfilled" ? [r.value] : []));
      if (read.length === 0) {
        const first = results.find((r) => r.status === "rejected");
        setError(first && first.status === "rejected" ? errorText(first.reason) : null);
      }
      const listed = read.filter((r) => r.info.head !== null && (r.info.upstream === null || r.commits.length > 0));
      setRows(listed);
      setSelected(
        new Set(
          listed
            .filter((r) => (r.info.upstream !== null && r.commits.length > 0) || r.repo === current)
            .map((r) => r.repo),
        ),
      );
    });
  }, []);

  const chosen = useMemo(() => (rows ?? []).filter((r) => selected.has(r.repo)), [rows, selected]);

  const push = async () => {
    if (force && chosen.some((r) => forceRefused(upstreamParts(r.info.upstream, [])?.branch ?? r.info.head!))) return;
    onClose();
    await pushRepositories(
      chosen.map((r) =>
        currentPushJob(r.repo, r.info.head!, r.info.upstream, {
          force,
          setUpstream: false,
          tags: tagsOn ? tags : null,
        }),
      ),
    );
  };

  return (
    <Dialog
      title={text("vcs.push.titleMulti")}
      onClose={onClose}
      width={640}
      footer={
        <>
          <Button onClick={onClose}>{text("vcs.cancel")}</Button>
          <Button
            variant={force ? "destructive" : "primary"}
            disabled={chosen.length === 0}
            onClick={() => void push()}
          >
            {text(force ? "vcs.push.forceButton" : "vcs.push.button")}
          </Button>
        </>
      }
    >
      {error && <Alert tone="error">{error}</Alert>}
      {rows === null && !error && <Empty>{text("vcs.loading")}</Empty>}
      {rows !== null && rows.length === 0 && !error && <Empty>{text("vcs.push.upToDate")}</Empty>}
      <div role="group" aria-label={text("vcs.push.repositories")}>
        {(rows ?? []).map((r) => (
          <div key={r.repo} className="vcs-push-repo">
            <Checkbox
              label={`${repoLabel(r.repo)}: ${r.info.head} → ${r.info.upstream ?? text("vcs.push.newRemoteBranch")}`}
              checked={selected.has(r.repo)}
              onChange={(e) => {
                const next = new Set(selected);
                if (e.target.checked) next.add(r.repo);
                else next.delete(r.repo);
                setSelected(next);
              }}
            />
            {r.commits.length > 0 && <CommitRows commits={r.commits} />}
          </div>
        ))}
      </div>
      <div className="vcs-push-options">
        <Checkbox label={text("vcs.push.force")} checked={force} onChange={(e) => setForce(e.target.checked)} />
        <Checkbox label={text("vcs.push.tags")} checked={tagsOn} onChange={(e) => setTagsOn(e.target.checked)} />
        <Select
          aria-label={text("vcs.push.tagsToPush")}
          value={tags}
          disabled={!tagsOn}
          onChange={(e) => setTags(e.target.value as PushTags)}
        >
          <option value="all">{text("vcs.push.tagsAll")}</option>
          <option value="currentBranch">{text("vcs.push.tagsCurrent")}</option>
        </Select>
      </div>
    </Dialog>
  );
}
