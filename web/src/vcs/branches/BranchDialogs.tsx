// The dialogs of the branch views: checkout questions, new branch, checkout of a revision, rename,
// tags, merge, rebase, comparing with a branch, and the confirmations of deletes.
import { useState, type KeyboardEvent } from "react";
import { Button, Checkbox, Confirm, Dialog, Field, Input, Select, Tabs, TextArea } from "../../components";
import { useLoad } from "../../floor/useLoad";
import { reportFailure } from "../../floor/notifications";
import { text } from "../../i18n";
import { vcsLog, type BranchRecord } from "../api";
import { ComparisonDialog } from "../diff/CompareDialog";
import { revealCommit } from "../log/logStore";
import type { RawCommit } from "../log/model";
import { vcsMergeWith, vcsRebaseWith, type MergeOptions } from "./api";
import { deleteInAll } from "./menus";
import { branchNameError, revisionError, tagNameError } from "./names";
import {
  branchDialog,
  branchesOf,
  checkout,
  closeBranchDialog,
  createBranch,
  createTag,
  deleteRemote,
  headOf,
  renameBranch,
  runMergeOrRebase,
  tagsOf,
  type BranchDialog,
} from "./ops";

const FILES_SHOWN = 20;

function useLocalBranches(repos: readonly string[]): BranchRecord[] | null {
  const key = repos.join("\u0000");
  return useLoad(() => Promise.all(repos.map((r) => branchesOf(r))).then((lists) => lists.flat()), [key]).data ?? null;
}

function CheckoutProblem({ dialog }: { dialog: Extract<BranchDialog, { kind: "checkoutProblem" }> }) {
  const shown = dialog.files.slice(0, FILES_SHOWN);
  return (
    <Dialog
      title={text("vcs.checkout.problem")}
      onClose={() => dialog.answer(null)}
      footer={
        <>
          <Button onClick={() => dialog.answer(null)}>{text("vcs.checkout.dont")}</Button>
          <Button variant="destructive" onClick={() => dialog.answer("force")}>
            {text("vcs.checkout.force")}
          </Button>
          <Button variant="primary" autoFocus onClick={() => dialog.answer("smart")}>
            {text("vcs.checkout.smart")}
          </Button>
        </>
      }
    >
      <p>{text("vcs.checkout.localChanges")}</p>
      <ul className="vcs-branch-files">
        {shown.map((f) => (
          <li key={f} className="tk-id">
            {f}
          </li>
        ))}
        {dialog.files.length > FILES_SHOWN && <li>…</li>}
      </ul>
      <p>{text("vcs.checkout.smartBody")}</p>
    </Dialog>
  );
}

function BranchAhead({ dialog }: { dialog: Extract<BranchDialog, { kind: "branchAhead" }> }) {
  return (
    <Dialog
      title={text("vcs.checkout.remoteTitle", { remote: dialog.remote })}
      onClose={() => dialog.answer(null)}
      footer={
        <>
          <Button onClick={() => dialog.answer(null)}>{text("vcs.cancel")}</Button>
          <Button variant="destructive" onClick={() => dialog.answer("reset")}>
            {text("vcs.checkout.dropLocalCommits")}
          </Button>
          <Button variant="primary" autoFocus onClick={() => dialog.answer("rebase")}>
            {text("vcs.checkout.rebaseOntoRemote")}
          </Button>
        </>
      }
    >
      <p>{text("vcs.checkout.localBranchAhead", { local: dialog.local, remote: dialog.remote })}</p>
    </Dialog>
  );
}

// Enter in a single-line field submits the dialog.
const onEnter = (submit: () => void) => (e: KeyboardEvent) => {
  if (e.key === "Enter" && !e.nativeEvent.isComposing) {
    e.preventDefault();
    submit();
  }
};

function NewBranch({ dialog }: { dialog: Extract<BranchDialog, { kind: "newBranch" }> }) {
  const [name, setName] = useState(dialog.name);
  const [andCheckout, setAndCheckout] = useState(true);
  const [touched, setTouched] = useState(dialog.name !== "");
  const [busy, setBusy] = useState(false);
  const branches = useLocalBranches(dialog.repos);
  const locals = (branches ?? []).filter((b) => !b.remote).map((b) => b.name);
  const error = branchNameError(name, locals);
  const several = dialog.repos.length > 1;
  const title = several
    ? text("vcs.branch.createTitleNew")
    : dialog.from
      ? text("vcs.branch.createFrom", { from: dialog.from })
      : text("vcs.branch.createTitle");
  const submit = async () => {
    setTouched(true);
    if (error || busy || branches === null) return;
    setBusy(true);
    const ok = await createBranch(dialog.repos, name, dialog.start, andCheckout);
    setBusy(false);
    if (ok) closeBranchDialog();
  };
  return (
    <Dialog
      title={title}
      onClose={closeBranchDialog}
      footer={
        <>
          <Button onClick={closeBranchDialog}>{text("vcs.cancel")}</Button>
          <Button variant="primary" busy={busy} disabled={!!error || branches === null} onClick={() => void submit()}>
            {text("vcs.branch.create")}
          </Button>
        </>
      }
    >
      <Field
        label={several ? text("vcs.branch.nameLabelIn", { n: dialog.repos.length }) : text("vcs.branch.nameLabel")}
        htmlFor="vcs-new-branch-name"
        error={touched && error ? error : undefined}
      >
        <Input
          id="vcs-new-branch-name"
          autoFocus
          value={name}
          onChange={(e) => {
            setName(e.currentTarget.value);
            setTouched(true);
          }}
          onKeyDown={onEnter(() => void submit())}
        />
      </Field>
      <Checkbox
        label={text("vcs.branch.checkout")}
        checked={andCheckout}
        onChange={(e) => setAndCheckout(e.currentTarget.checked)}
      />
    </Dialog>
  );
}

function CheckoutRevision({ dialog }: { dialog: Extract<BranchDialog, { kind: "checkoutRevision" }> }) {
  const [revision, setRevision] = useState("");
  const [touched, setTouched] = useState(false);
  const error = revisionError(revision);
  const submit = () => {
    setTouched(true);
    if (error) return;
    closeBranchDialog();
    void checkout(dialog.repo, revision.trim(), "revision");
  };
  return (
    <Dialog
      title={text("vcs.checkout.revisionTitle")}
      onClose={closeBranchDialog}
      footer={
        <>
          <Button onClick={closeBranchDialog}>{text("vcs.cancel")}</Button>
          <Button variant="primary" disabled={touched && !!error} onClick={submit}>
            {text("vcs.checkout.revisionOk")}
          </Button>
        </>
      }
    >
      <Field
        label={text("vcs.checkout.revisionLabel")}
        htmlFor="vcs-checkout-revision"
        error={touched && error ? error : undefined}
      >
        <Input
          id="vcs-checkout-revision"
          autoFocus
          value={revision}
          onChange={(e) => {
            setRevision(e.currentTarget.value);
            setTouched(true);
          }}
          onKeyDown={onEnter(submit)}
        />
      </Field>
    </Dialog>
  );
}

function Rename({ dialog }: { dialog: Extract<BranchDialog, { kind: "rename" }> }) {
  const [name, setName] = useState(dialog.name);
  const [busy, setBusy] = useState(false);
  const branches = useLocalBranches([dialog.repo]);
  const locals = (branches ?? []).filter((b) => !b.remote).map((b) => b.name);
  const error = name === dialog.name ? text("vcs.branch.enterNewName") : branchNameError(name, locals);
  const submit = async () => {
    if (error || busy) return;
    setBusy(true);
    const ok = await renameBranch(dialog.repo, dialog.name, name);
    setBusy(false);
    if (ok) closeBranchDialog();
  };
  return (
    <Dialog
      title={text("vcs.branch.renameTitle", { name: dialog.name })}
      onClose={closeBranchDialog}
      footer={
        <>
          <Button onClick={closeBranchDialog}>{text("vcs.cancel")}</Button>
          <Button variant="primary" busy={busy} disabled={!!error} onClick={() => void submit()}>
            {text("vcs.branch.renameButton")}
          </Button>
        </>
      }
    >
      <Field label={text("vcs.branch.newNameLabel")} htmlFor="vcs-rename-branch" error={error ?? undefined}>
        <Input
          id="vcs-rename-branch"
          autoFocus
          value={name}
          onChange={(e) => setName(e.currentTarget.value)}
          onKeyDown={onEnter(() => void submit())}
        />
      </Field>
    </Dialog>
  );
}

function useTags(repo: string): string[] | null {
  return useLoad(() => tagsOf(repo), [repo]).data ?? null;
}

function Tag({ dialog }: { dialog: Extract<BranchDialog, { kind: "tag" }> }) {
  const [name, setName] = useState("");
  const [force, setForce] = useState(false);
  const [commit, setCommit] = useState("HEAD");
  const [message, setMessage] = useState("");
  const [touched, setTouched] = useState(false);
  const [busy, setBusy] = useState(false);
  const tags = useTags(dialog.repo);
  const onCommit = dialog.commit;
  const shortId = onCommit ? onCommit.slice(0, 8) : null;
  const nameError = tagNameError(name, tags ?? [], force);
  const commitError = onCommit ? null : revisionError(commit, true);
  const error = nameError ?? commitError;
  const submit = async () => {
    setTouched(true);
    if (error || busy || tags === null) return;
    setBusy(true);
    const ok = await createTag(
      dialog.repo,
      name,
      onCommit ?? commit,
      onCommit || message.trim() === "" ? null : message,
      force,
      shortId,
    );
    setBusy(false);
    if (ok) closeBranchDialog();
  };
  const footer = (
    <>
      <Button onClick={closeBranchDialog}>{text("vcs.cancel")}</Button>
      <Button variant="primary" busy={busy} disabled={touched && !!error} onClick={() => void submit()}>
        {text(onCommit ? "vcs.tag.create" : "vcs.tag.createButton")}
      </Button>
    </>
  );
  const nameField = (
    <Field
      label={text(onCommit ? "vcs.tag.nameLabel" : "vcs.tag.name")}
      htmlFor="vcs-tag-name"
      error={touched && nameError ? nameError : undefined}
    >
      <Input
        id="vcs-tag-name"
        autoFocus
        value={name}
        onChange={(e) => {
          setName(e.currentTarget.value);
          setTouched(true);
        }}
        onKeyDown={onEnter(() => void submit())}
      />
    </Field>
  );
  if (onCommit)
    return (
      <Dialog title={text("vcs.tag.createOn", { id: shortId })} onClose={closeBranchDialog} footer={footer}>
        {nameField}
      </Dialog>
    );
  return (
    <Dialog title={text("vcs.tag.title")} onClose={closeBranchDialog} footer={footer}>
      {nameField}
      <Checkbox label={text("vcs.tag.force")} checked={force} onChange={(e) => setForce(e.currentTarget.checked)} />
      <Field label={text("vcs.tag.commit")} htmlFor="vcs-tag-commit" error={commitError ?? undefined}>
        <Input id="vcs-tag-commit" value={commit} onChange={(e) => setCommit(e.currentTarget.value)} />
      </Field>
      <Field label={text("vcs.tag.message")} htmlFor="vcs-tag-message">
        <TextArea
          id="vcs-tag-message"
          rows={4}
          placeholder={text("vcs.tag.messagePlaceholder")}
          value={message}
          onChange={(e) => setMessage(e.currentTarget.value)}
        />
      </Field>
    </Dialog>
  );
}

type MergeFlag = "noFf" | "ffOnly" | "squash" | "noCommit";

// What a chosen merge option rules out.
const MERGE_EXCLUDES: Record<MergeFlag, MergeFlag[]> = {
  noFf: ["ffOnly", "squash"],
  ffOnly: ["noFf", "squash", "noCommit"],
  squash: ["noFf", "ffOnly"],
  noCommit: ["ffOnly"],
};

/** @testOnly */
export function mergeFlagDisabled(flags: Record<MergeFlag, boolean>, flag: MergeFlag): boolean {
  return (Object.keys(flags) as MergeFlag[]).some((f) => flags[f] && MERGE_EXCLUDES[f].includes(flag));
}

// The branches a merge or rebase may name: the local ones other than the current, then the remote ones.
function choices(branches: readonly BranchRecord[]): BranchRecord[] {
  const locals = branches.filter((b) => !b.remote && !b.current);
  const remotes = branches.filter((b) => b.remote && !b.name.endsWith("/HEAD"));
  return [...locals, ...remotes];
}

function BranchSelect({
  id,
  value,
  onChange,
  branches,
  label,
}: {
  id: string;
  value: string;
  onChange: (v: string) => void;
  branches: readonly BranchRecord[];
  label?: string;
}) {
  return (
    <Select id={id} aria-label={label} value={value} onChange={(e) => onChange(e.currentTarget.value)}>
      <option value="">{text("vcs.selectBranch")}</option>
      {choices(branches).map((b) => (
        <option key={b.name} value={b.name}>
          {b.name}
        </option>
      ))}
    </Select>
  );
}

function Merge({ dialog }: { dialog: Extract<BranchDialog, { kind: "merge" }> }) {
  const branches = useLocalBranches([dialog.repo]) ?? [];
  const head = headOf(dialog.repo) ?? "HEAD";
  const [branch, setBranch] = useState("");
  const [flags, setFlags] = useState<Record<MergeFlag, boolean>>({
    noFf: false,
    ffOnly: false,
    squash: false,
    noCommit: false,
  });
  const [withMessage, setWithMessage] = useState(false);
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);
  const submit = async () => {
    if (!branch || busy) return;
    const options: MergeOptions = { ...flags, message: withMessage && message.trim() !== "" ? message : null };
    setBusy(true);
    closeBranchDialog();
    await runMergeOrRebase(
      dialog.repo,
      "merge",
      head,
      text("vcs.branch.mergeTitle", { branch, current: head }),
      text("vcs.branch.merged", { branch, current: head }),
      () => vcsMergeWith(dialog.repo, branch, options),
    );
  };
  const flagNames: MergeFlag[] = ["noFf", "ffOnly", "squash", "noCommit"];
  return (
    <Dialog
      title={text("vcs.mergeDialog.title", { head })}
      onClose={closeBranchDialog}
      footer={
        <>
          <Button onClick={closeBranchDialog}>{text("vcs.cancel")}</Button>
          <Button variant="primary" busy={busy} disabled={!branch} onClick={() => void submit()}>
            {text("vcs.mergeDialog.button")}
          </Button>
        </>
      }
    >
      <Field label={text("vcs.mergeDialog.branchLabel")} htmlFor="vcs-merge-branch">
        <BranchSelect id="vcs-merge-branch" value={branch} onChange={setBranch} branches={branches} />
      </Field>
      <div className="vcs-branch-flags" role="group" aria-label={text("vcs.mergeDialog.options")}>
        {flagNames.map((f) => (
          <Checkbox
            key={f}
            label={text(`vcs.mergeDialog.${f}`)}
            checked={flags[f]}
            disabled={mergeFlagDisabled(flags, f)}
            onChange={(e) => setFlags({ ...flags, [f]: e.currentTarget.checked })}
          />
        ))}
        <Checkbox
          label={text("vcs.mergeDialog.withMessage")}
          checked={withMessage}
          onChange={(e) => setWithMessage(e.currentTarget.checked)}
        />
      </div>
      {withMessage && (
        <Field label={text("vcs.mergeDialog.message")} htmlFor="vcs-merge-message">
          <Input
            id="vcs-merge-message"
            value={message}
            placeholder={text("vcs.mergeDialog.messageHint", { branch: branch || text("vcs.selectBranch"), head })}
            onChange={(e) => setMessage(e.currentTarget.value)}
          />
        </Field>
      )}
    </Dialog>
  );
}

function Rebase({ dialog }: { dialog: Extract<BranchDialog, { kind: "rebase" }> }) {
  const branches = useLocalBranches([dialog.repo]) ?? [];
  const head = headOf(dialog.repo) ?? "HEAD";
  const [upstream, setUpstream] = useState("");
  const [onto, setOnto] = useState(false);
  const [base, setBase] = useState("");
  const [rebaseMerges, setRebaseMerges] = useState(false);
  const [keepEmpty, setKeepEmpty] = useState(false);
  const ready = upstream !== "" && (!onto || base !== "");
  const submit = async () => {
    if (!ready) return;
    closeBranchDialog();
    const target = onto ? base : upstream;
    await runMergeOrRebase(
      dialog.repo,
      "rebase",
      head,
      text("vcs.branch.rebaseTitle", { branch: target, current: head }),
      text("vcs.branch.rebased", { branch: target, current: head }),
      () => vcsRebaseWith(dialog.repo, upstream, { onto: onto ? base : null, rebaseMerges, keepEmpty }),
    );
  };
  return (
    <Dialog
      title={onto && base ? text("vcs.rebaseDialog.titleOnto", { base }) : text("vcs.rebaseDialog.title")}
      onClose={closeBranchDialog}
      footer={
        <>
          <Button onClick={closeBranchDialog}>{text("vcs.cancel")}</Button>
          <Button variant="primary" disabled={!ready} onClick={() => void submit()}>
            {text("vcs.rebaseDialog.button")}
          </Button>
        </>
      }
    >
      <Field
        label={text(onto ? "vcs.rebaseDialog.notOn" : "vcs.rebaseDialog.onto", { head })}
        htmlFor="vcs-rebase-upstream"
      >
        <BranchSelect
          id="vcs-rebase-upstream"
          value={upstream}
          onChange={setUpstream}
          branches={branches}
          label={text("vcs.rebaseDialog.upstream")}
        />
      </Field>
      <div className="vcs-branch-flags">
        <Checkbox
          label={text("vcs.rebaseDialog.ontoFlag")}
          checked={onto}
          onChange={(e) => setOnto(e.currentTarget.checked)}
        />
        <Checkbox
          label={text("vcs.rebaseDialog.rebaseMerges")}
          checked={rebaseMerges}
          onChange={(e) => setRebaseMerges(e.currentTarget.checked)}
        />
        <Checkbox
          label={text("vcs.rebaseDialog.keepEmpty")}
          checked={keepEmpty}
          onChange={(e) => setKeepEmpty(e.currentTarget.checked)}
        />
      </div>
      {onto && (
        <Field label={text("vcs.rebaseDialog.newBase")} htmlFor="vcs-rebase-base">
          <BranchSelect
            id="vcs-rebase-base"
            value={base}
            onChange={setBase}
            branches={branches}
            label={text("vcs.rebaseDialog.newBase")}
          />
        </Field>
      )}
      <p className="vcs-branch-note">{text("vcs.rebaseDialog.stashNote")}</p>
    </Dialog>
  );
}

const COMPARE_LIMIT = 2000;

function CompareWithBranch({ dialog }: { dialog: Extract<BranchDialog, { kind: "compare" }> }) {
  const { repo, branch, current } = dialog;
  const [tab, setTab] = useState<"incoming" | "outgoing">("incoming");
  const [selected, setSelected] = useState(0);
  const read = (range: string) =>
    vcsLog<RawCommit>(repo, {
      branch: null,
      path: null,
      author: null,
      text: null,
      range,
      skip: 0,
      limit: COMPARE_LIMIT,
    }).catch((e: unknown) => {
      reportFailure(text("vcs.compare.unreadable"), e);
      return [] as RawCommit[];
    });
  const lists = useLoad(
    () =>
      Promise.all([read(`HEAD..${branch}`), read(`${branch}..HEAD`)]).then(([incoming, outgoing]) => ({
        incoming,
        outgoing,
      })),
    [repo, branch],
  ).data ?? { incoming: null, outgoing: null };
  const shown = lists[tab];
  const count = (l: RawCommit[] | null) => (l === null ? "" : ` (${l.length})`);
  const reveal = (c: RawCommit) => {
    closeBranchDialog();
    void revealCommit(repo, c.id);
  };
  return (
    <Dialog
      title={text("vcs.compare.branchesTitle", { current, branch })}
      onClose={closeBranchDialog}
      resizable
      footer={
        <>
          <Button
            onClick={() =>
              branchDialog.set({ kind: "comparison", source: { kind: "revisions", repo, from: branch, to: "HEAD" } })
            }
          >
            {text("vcs.compare.showDiff")}
          </Button>
          <Button variant="primary" onClick={closeBranchDialog}>
            {text("vcs.close")}
          </Button>
        </>
      }
    >
      <Tabs
        tabs={[
          { id: "incoming", label: text("vcs.compare.incoming", { branch, current }) + count(lists.incoming) },
          { id: "outgoing", label: text("vcs.compare.outgoing", { branch, current }) + count(lists.outgoing) },
        ]}
        selected={tab}
        onSelect={(id) => {
          setTab(id as "incoming" | "outgoing");
          setSelected(0);
        }}
        label={text("vcs.compare.direction")}
      />
      <div
        role="listbox"
        aria-label={text("vcs.compare.direction")}
        className="vcs-branch-compare-list"
        tabIndex={0}
        onKeyDown={(e) => {
          if (!shown || shown.length === 0) return;
          if (e.key === "ArrowDown") setSelected((i) => Math.min(shown.length - 1, i + 1));
          else if (e.key === "ArrowUp") setSelected((i) => Math.max(0, i - 1));
          else if (e.key === "Enter") reveal(shown[selected]);
          else return;
          e.preventDefault();
        }}
      >
        {shown === null ? (
          <div className="vcs-branch-empty">{text("vcs.loading")}</div>
        ) : shown.length === 0 ? (
          <div className="vcs-branch-empty">{text("vcs.compare.noCommits")}</div>
        ) : (
          shown.map((c, i) => (
            <div
              key={c.id}
              role="option"
              aria-selected={i === selected}
              className="vcs-branch-commit"
              onClick={() => setSelected(i)}
              onDoubleClick={() => reveal(c)}
            >
              <span className="tk-id">{c.shortId}</span>
              <span className="vcs-branch-commit-subject">{c.summary}</span>
              <span className="vcs-branch-commit-author">{c.author}</span>
            </div>
          ))
        )}
      </div>
    </Dialog>
  );
}

function DeleteRemote({ dialog }: { dialog: Extract<BranchDialog, { kind: "deleteRemote" }> }) {
  const slash = dialog.branch.indexOf("/");
  return (
    <Confirm
      title={text("vcs.branch.deleteRemoteTitle")}
      message={text("vcs.branch.deleteRemoteMessage", { branch: dialog.branch.slice(slash + 1), name: dialog.branch })}
      onCancel={closeBranchDialog}
      destructive
      confirmLabel={text("vcs.branch.delete")}
      onConfirm={() => {
        closeBranchDialog();
        void deleteRemote(dialog.repo, dialog.branch);
      }}
    />
  );
}

function DeleteInAll({ dialog }: { dialog: Extract<BranchDialog, { kind: "deleteInAll" }> }) {
  return (
    <Confirm
      title={text("vcs.branch.deleteTitle")}
      message={text("vcs.branch.deleteInReposMessage", { name: dialog.name, n: dialog.repos.length })}
      onCancel={closeBranchDialog}
      destructive
      confirmLabel={text("vcs.branch.delete")}
      onConfirm={() => {
        closeBranchDialog();
        void deleteInAll(dialog.repos, dialog.name);
      }}
    />
  );
}

export function OpenDialog({ dialog }: { dialog: BranchDialog }) {
  switch (dialog.kind) {
    case "checkoutProblem":
      return <CheckoutProblem dialog={dialog} />;
    case "branchAhead":
      return <BranchAhead dialog={dialog} />;
    case "newBranch":
      return <NewBranch dialog={dialog} />;
    case "checkoutRevision":
      return <CheckoutRevision dialog={dialog} />;
    case "rename":
      return <Rename dialog={dialog} />;
    case "tag":
      return <Tag dialog={dialog} />;
    case "merge":
      return <Merge dialog={dialog} />;
    case "rebase":
      return <Rebase dialog={dialog} />;
    case "compare":
      return <CompareWithBranch dialog={dialog} />;
    case "comparison":
      return <ComparisonDialog source={dialog.source} onClose={closeBranchDialog} />;
    case "deleteRemote":
      return <DeleteRemote dialog={dialog} />;
    case "deleteInAll":
      return <DeleteInAll dialog={dialog} />;
  }
}
