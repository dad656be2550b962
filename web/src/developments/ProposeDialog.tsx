// Push and Propose: one governed root of the development (chosen when there are several), its trunk
// read once, a title and a body; the answer shows what the governance and the repository printed.
import { useId, useState } from "react";
import { Alert, Button, Dialog, Field, Input, Select, TextArea } from "../components";
import { useLoad } from "../floor/useLoad";
import { text } from "../i18n";
import { errorKind } from "../ipc";
import { developmentPropose, developmentTrunks, type Development, type ProposeResult, type TrunkEntry } from "./api";
import { Failure, failureOf, type FailureInfo } from "./Failure";

function sourceText(source: string): string {
  return ["model", "project", "default"].includes(source) ? text(`trunk.source.${source}`) : source;
}

export function ProposeDialog({
  projectId,
  development,
  onClose,
}: {
  projectId: string;
  development: Development;
  onClose: () => void;
}) {
  const governed = (development.roots ?? []).filter((r) => r.role !== "governance");
  const governance = (development.roots ?? []).find((r) => r.role === "governance") ?? null;
  const [repo, setRepo] = useState(governed.length === 1 ? governed[0].repo : "");
  const { data: trunks = null, error: trunksFailed } = useLoad<TrunkEntry[] | null>(
    () => developmentTrunks(projectId, development.id),
    [projectId, development.id],
  );
  const [title, setTitle] = useState("");
  const [body, setBody] = useState("");
  const [tried, setTried] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<FailureInfo | null>(null);
  const [titleRefused, setTitleRefused] = useState(false);
  const [done, setDone] = useState<ProposeResult | null>(null);
  const rootId = useId();
  const titleId = useId();
  const bodyId = useId();

  const trunkOf = (r: string) => trunks?.find((t) => t.repo === r) ?? null;
  const root = governed.find((r) => r.repo === repo) ?? null;
  const trunk = root ? trunkOf(root.repo) : null;
  const trunkText = trunk
    ? text("propose.trunkWithSource", { trunk: trunk.trunk, source: sourceText(trunk.trunkSource) })
    : text("propose.unknownTrunk");
  const titleMissing = title.trim() === "";

  const go = () => {
    setTried(true);
    if (busy || !root || titleMissing) return;
    setBusy(true);
    setFailure(null);
    setTitleRefused(false);
    developmentPropose(projectId, development.id, root.repo, title, body).then(
      (result) => {
        setBusy(false);
        setDone(result);
      },
      (e: unknown) => {
        setBusy(false);
        if (errorKind(e) === "proposalTitleEmpty") setTitleRefused(true);
        else setFailure(failureOf(e));
      },
    );
  };

  if (done) {
    return (
      <Dialog
        title={text("propose.dialogTitle", { name: development.name })}
        onClose={onClose}
        footer={<Button onClick={onClose}>{text("propose.close")}</Button>}
      >
        <Alert tone="info">{text("propose.done")}</Alert>
        {done.governance && (
          <section className="dev-output">
            <h2 className="tk-h3">{text("propose.governance")}</h2>
            <pre className="tk-mono tk-selectable">{done.governance}</pre>
          </section>
        )}
        <section className="dev-output">
          <h2 className="tk-h3">{root?.repo}</h2>
          <pre className="tk-mono tk-selectable">{done.output}</pre>
        </section>
      </Dialog>
    );
  }

  return (
    <Dialog
      title={text("propose.dialogTitle", { name: development.name })}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>{text("common.cancel")}</Button>
          <Button variant="primary" busy={busy} disabled={!root} onClick={go}>
            {busy ? text("propose.busy") : text("propose.go")}
          </Button>
        </>
      }
    >
      {governed.length === 0 && <Alert tone="warning">{text("propose.noRoots")}</Alert>}
      {governed.length > 1 && (
        <Field label={text("propose.root")} htmlFor={rootId}>
          <Select id={rootId} value={repo} onChange={(e) => setRepo(e.target.value)}>
            <option value="" disabled>
              {text("propose.rootPlaceholder")}
            </option>
            {governed.map((r) => {
              const t = trunkOf(r.repo);
              return (
                <option key={r.repo} value={r.repo}>
                  {t
                    ? text("propose.rootOptionTrunk", { repo: r.repo, branch: r.branch, trunk: t.trunk })
                    : text("propose.rootOption", { repo: r.repo, branch: r.branch })}
                </option>
              );
            })}
          </Select>
        </Field>
      )}
      {governed.length === 1 && (
        <p>
          <code className="tk-id">{governed[0].repo}</code>
        </p>
      )}
      {trunksFailed && <Alert tone="warning">{text("propose.trunksFailed", { reason: trunksFailed })}</Alert>}
      {root && (
        <p className="dev-what">
          {governance
            ? text("propose.whatGovernance", { governance: governance.repo, branch: root.branch, trunk: trunkText })
            : text("propose.what", { branch: root.branch, trunk: trunkText })}
        </p>
      )}
      <Field
        label={text("propose.title")}
        htmlFor={titleId}
        error={(tried && titleMissing) || titleRefused ? text("propose.titleMissing") : undefined}
      >
        <Input id={titleId} autoFocus value={title} onChange={(e) => setTitle(e.target.value)} />
      </Field>
      <Field label={text("propose.body")} htmlFor={bodyId}>
        <TextArea id={bodyId} rows={6} value={body} onChange={(e) => setBody(e.target.value)} />
      </Field>
      <Failure failure={failure} />
    </Dialog>
  );
}
