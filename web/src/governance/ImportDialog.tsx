// "Import a quorrel Project": the engine's report on the repository, the adaptation and the project it
// creates or opens, then the offer of the repositories the model declares as external folders.
import { useEffect, useState } from "react";
import { Alert, Button, Checkbox, Confirm, Dialog } from "../components";
import { showFailure } from "../floor/notifications";
import { text } from "../i18n";
import { errorKind, errorText } from "../ipc";
import { pickFolder } from "../ipc/pickers";
import { projectImportProbe } from "../projects/api";
import { reloadProjects } from "../projects/store";
import {
  importFolderCheck,
  importRepositoryClone,
  projectImportApply,
  projectSetExternals,
  type ImportOutcome,
  type ImportReport,
  type ImportedRepository,
} from "./api";
import { confirmLabel, outcomeLines, projectLine, sameFolder } from "./importing";
import { openInstaller } from "./store";

const say = (key: string, params?: Record<string, string | number>) => text(key, params);
const ENGINE_KINDS = new Set(["engineUnavailable", "engineTooOld"]);

type Step =
  | { at: "asking" }
  | { at: "report"; report: ImportReport }
  | { at: "writing"; report: ImportReport }
  | { at: "done"; outcome: ImportOutcome }
  | { at: "failed"; message: string; kind: string | null; halfway: boolean };

type Located = { found: string; note: string | null } | { problem: string };

export function ImportDialog({ root, onClose }: { root: string; onClose: () => void }) {
  const [step, setStep] = useState<Step>({ at: "asking" });
  useEffect(() => {
    projectImportProbe(root).then(
      (report) => setStep({ at: "report", report }),
      (e: unknown) => setStep({ at: "failed", message: errorText(e), kind: errorKind(e) ?? null, halfway: false }),
    );
  }, [root]);

  const confirm = (report: ImportReport) => {
    setStep({ at: "writing", report });
    projectImportApply(root).then(
      (outcome) => {
        reloadProjects();
        setStep({ at: "done", outcome });
      },
      (e: unknown) =>
        setStep({
          at: "failed",
          message: errorText(e),
          kind: errorKind(e) ?? null,
          halfway: errorKind(e) === "upgradeFailed",
        }),
    );
  };

  let body;
  let footer;
  if (step.at === "asking") {
    body = <p role="status">{text("importQuorrel.asking")}</p>;
    footer = <Button onClick={onClose}>{text("common.cancel")}</Button>;
  } else if (step.at === "report" || step.at === "writing") {
    const label = confirmLabel(step.report, say);
    body = (
      <>
        <Report report={step.report} />
        {step.at === "writing" && <p role="status">{text("importQuorrel.writing")}</p>}
      </>
    );
    footer = (
      <>
        <Button disabled={step.at === "writing"} onClick={onClose}>
          {text("common.cancel")}
        </Button>
        {label && (
          <Button variant="primary" busy={step.at === "writing"} onClick={() => confirm(step.report)}>
            {label}
          </Button>
        )}
      </>
    );
  } else if (step.at === "failed") {
    body = (
      <Alert tone="error" selectable>
        <div>{step.message}</div>
        <div>{text(step.halfway ? "importQuorrel.failedTree" : "importQuorrel.nothingChanged")}</div>
        {step.kind && ENGINE_KINDS.has(step.kind) && (
          <Button variant="link" onClick={openInstaller}>
            {text("engine.installEngine")}
          </Button>
        )}
      </Alert>
    );
    footer = <Button onClick={onClose}>{text("common.close")}</Button>;
  } else {
    return <Offer root={root} outcome={step.outcome} onClose={onClose} />;
  }
  return (
    <Dialog title={text("importQuorrel.title")} onClose={onClose} footer={footer} className="gov-import">
      <section aria-label={text("importQuorrel.region", { folder: root })}>
        <p>
          {text("importQuorrel.folder")}: <code className="tk-mono">{root}</code>
        </p>
        {body}
      </section>
    </Dialog>
  );
}

function Report({ report }: { report: ImportReport }) {
  const line = projectLine(report, say);
  return (
    <div className="gov-import-report">
      <p>
        {report.stamped
          ? text("importQuorrel.versions", { from: report.from ?? "?", to: report.to })
          : text("importQuorrel.unstamped", { to: report.to })}
      </p>
      {!report.behind && <p>{text("importQuorrel.upToDate")}</p>}
      {!report.git && <p>{text("importQuorrel.noGit")}</p>}
      {report.steps.length > 0 && (
        <>
          <h3 className="tk-h3">{text("importQuorrel.owed")}</h3>
          <ul>
            {report.steps.map((s) => (
              <li key={`${s.to}:${s.title}`}>
                {text("importQuorrel.step", { to: s.to, title: s.title })}
                {s.adrs.length > 0 && <div>{text("importQuorrel.stepAdrs", { adrs: s.adrs.join(", ") })}</div>}
                <ul>
                  {s.changes.map((c) => (
                    <li key={c.file}>
                      <code className="tk-mono">{c.file}</code> {c.what}
                    </li>
                  ))}
                </ul>
              </li>
            ))}
          </ul>
        </>
      )}
      {report.regenerate.length > 0 && (
        <>
          <h3 className="tk-h3">{text("importQuorrel.regenerated")}</h3>
          <ul>
            {report.regenerate.map((r) => (
              <li key={r.file}>
                <code className="tk-mono">{r.file}</code> {r.why}
              </li>
            ))}
          </ul>
          <p>{text("importQuorrel.backup")}</p>
        </>
      )}
      {report.dirty && (
        <Alert tone={report.behind ? "warning" : "info"}>
          <div>{text(report.behind ? "importQuorrel.dirty" : "importQuorrel.dirtyButNothingOwed")}</div>
          <div>{text("importQuorrel.dirtyEntries")}</div>
          <ul>
            {report.dirtyEntries.map((e) => (
              <li key={e}>
                <code className="tk-mono">{e}</code>
              </li>
            ))}
          </ul>
        </Alert>
      )}
      {line.warn ? <Alert tone="warning">{line.text}</Alert> : <p>{line.text}</p>}
      {report.project.duplicateOf && (
        <Alert tone="warning">{text("importQuorrel.willClash", { other: report.project.duplicateOf })}</Alert>
      )}
    </div>
  );
}

function Offer({ root, outcome, onClose }: { root: string; outcome: ImportOutcome; onClose: () => void }) {
  const [located, setLocated] = useState<Record<string, Located>>({});
  const [checked, setChecked] = useState<Record<string, boolean>>({});
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  // The clone being confirmed (its destination may be changed) and the ones running.
  const [cloning, setCloning] = useState<{ repo: ImportedRepository; into: string } | null>(null);
  const [clonesRunning, setClonesRunning] = useState<ReadonlySet<string>>(new Set());
  const project = outcome.project;
  const pathOf = (r: ImportedRepository) => {
    const l = located[r.id];
    return l && "found" in l ? l.found : r.exists ? r.path : null;
  };
  const usable = (r: ImportedRepository) => !r.alreadyExternal && pathOf(r) !== null;
  const isChecked = (r: ImportedRepository) => usable(r) && checked[r.id] !== false;
  const chosen = outcome.repositories.filter(isChecked);

  const locate = async (r: ImportedRepository) => {
    const folder = await pickFolder(text("importQuorrel.locateTitle", { id: r.id })).catch((e: unknown) => {
      showFailure(e);
      return null;
    });
    if (!folder) return;
    // The project's own folder is refused here, before asking the back end anything.
    if (project.root && sameFolder(folder, project.root)) {
      setLocated((l) => ({
        ...l,
        [r.id]: { problem: text("importQuorrel.isProject", { path: folder, name: project.name }) },
      }));
      return;
    }
    importFolderCheck(folder, r.remote).then(
      (check) => {
        if (!check.isGit) {
          setLocated((l) => ({ ...l, [r.id]: { problem: text("importQuorrel.notGit", { path: folder }) } }));
          return;
        }
        const notes: string[] = [];
        if (check.origin && r.remote && !check.matches)
          notes.push(text("importQuorrel.originDiffers", { origin: check.origin, remote: r.remote }));
        if (!sameFolder(folder, r.path)) notes.push(text("importQuorrel.stillDeclares", { path: r.declaredPath }));
        setLocated((l) => ({ ...l, [r.id]: { found: folder, note: notes.join(" ") || null } }));
      },
      (e: unknown) => setLocated((l) => ({ ...l, [r.id]: { problem: errorText(e) } })),
    );
  };

  const clone = (r: ImportedRepository, into: string) => {
    setCloning(null);
    setClonesRunning((s) => new Set([...s, r.id]));
    importRepositoryClone(project.id, r.id, into)
      .then(
        (answer) => setLocated((l) => ({ ...l, [r.id]: { found: answer.path, note: null } })),
        (e: unknown) => setLocated((l) => ({ ...l, [r.id]: { problem: errorText(e) } })),
      )
      .finally(() =>
        setClonesRunning((s) => {
          const next = new Set(s);
          next.delete(r.id);
          return next;
        }),
      );
  };
  const changeCloneTarget = async () => {
    if (!cloning) return;
    const folder = await pickFolder(text("importQuorrel.cloneTitle", { id: cloning.repo.id }), cloning.into).catch(
      (e: unknown) => {
        showFailure(e);
        return null;
      },
    );
    if (folder) setCloning((c) => c && { ...c, into: folder });
  };

  const add = () => {
    if (busy || cloning) return;
    const current = (project.externals ?? []).map((x) =>
      x.path.startsWith("/") || !project.root ? x.path : `${project.root}/${x.path}`,
    );
    setBusy(true);
    setFailure(null);
    projectSetExternals(project.id, [...current, ...chosen.map((r) => pathOf(r)!)]).then(
      () => {
        reloadProjects();
        onClose();
      },
      (e: unknown) => {
        setBusy(false);
        setFailure(errorText(e));
      },
    );
  };

  return (
    <Dialog
      title={text("importQuorrel.title")}
      onClose={onClose}
      className="gov-import"
      footer={
        <>
          <Button onClick={onClose}>{text("importQuorrel.offerSkip")}</Button>
          <Button variant="primary" busy={busy} disabled={chosen.length === 0 || cloning !== null} onClick={add}>
            {text("importQuorrel.offerAccept", { count: chosen.length })}
          </Button>
        </>
      }
    >
      <p>
        {text("importQuorrel.folder")}: <code className="tk-mono">{root}</code>
      </p>
      {outcomeLines(outcome, say).map((l) =>
        l.warn ? (
          <Alert key={l.text} tone="warning">
            {l.text}
          </Alert>
        ) : (
          <p key={l.text}>{l.text}</p>
        ),
      )}
      {outcome.problems.length > 0 && (
        <details open>
          <summary>{text("importQuorrel.problems", { count: outcome.problems.length })}</summary>
          <ul>
            {outcome.problems.map((p, i) => (
              <li key={i}>
                <code className="tk-mono">{p.file}</code> {p.message}
              </li>
            ))}
          </ul>
        </details>
      )}
      <h3 className="tk-h3">{text("importQuorrel.offer")}</h3>
      {outcome.repositories.length === 0 && <p>{text("importQuorrel.offerNoneDeclared")}</p>}
      {outcome.repositories.length > 0 && !outcome.repositories.some(usable) && (
        <p>{text("importQuorrel.offerNoneUsable")}</p>
      )}
      <ul className="gov-import-repos">
        {outcome.repositories.map((r) => {
          const l = located[r.id];
          return (
            <li key={r.id}>
              {usable(r) ? (
                <Checkbox
                  label={`${r.id} ${pathOf(r)}`}
                  checked={isChecked(r)}
                  onChange={(e) => setChecked((c) => ({ ...c, [r.id]: e.target.checked }))}
                />
              ) : (
                <span>
                  {r.id} <code className="tk-mono">{r.path}</code>{" "}
                  {text(r.alreadyExternal ? "importQuorrel.offerAlready" : "importQuorrel.offerMissing")}
                </span>
              )}
              {!r.exists && !r.alreadyExternal && !(l && "found" in l) && (
                <div>
                  {text("importQuorrel.missingDeclared", { path: r.path })}{" "}
                  <Button disabled={clonesRunning.has(r.id)} onClick={() => void locate(r)}>
                    {text("importQuorrel.locate")}
                  </Button>{" "}
                  {r.remote ? (
                    <Button busy={clonesRunning.has(r.id)} onClick={() => setCloning({ repo: r, into: r.path })}>
                      {text("importQuorrel.clone")}
                    </Button>
                  ) : (
                    <span className="tk-caption"> {text("importQuorrel.noRemote")}</span>
                  )}
                  {clonesRunning.has(r.id) && (
                    <span role="status" className="tk-caption">
                      {" "}
                      {text("importQuorrel.cloning")}
                    </span>
                  )}
                </div>
              )}
              {l && "problem" in l && <div className="tk-field-error">{l.problem}</div>}
              {l && "found" in l && l.note && <div className="tk-caption">{l.note}</div>}
            </li>
          );
        })}
      </ul>
      {cloning && (
        <Confirm
          inline
          title={text("importQuorrel.cloneTitle", { id: cloning.repo.id })}
          message={
            <>
              <p>
                {text("importQuorrel.cloneFrom")} <code className="tk-mono">{cloning.repo.remote}</code>
              </p>
              <p>
                {text("importQuorrel.cloneInto")} <code className="tk-mono">{cloning.into}</code>{" "}
                <Button onClick={() => void changeCloneTarget()}>{text("importQuorrel.cloneChange")}</Button>
              </p>
            </>
          }
          confirmLabel={text("importQuorrel.cloneConfirm")}
          onCancel={() => setCloning(null)}
          onConfirm={() => clone(cloning.repo, cloning.into)}
        />
      )}
      <p className="tk-caption">{text("importQuorrel.offerKept")}</p>
      {failure && (
        <Alert tone="error" selectable>
          {failure}
        </Alert>
      )}
    </Dialog>
  );
}
