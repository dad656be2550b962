// The steps of a move as they are reported: a badge and a label per step, the documents as one group,
// and where a person is needed (a token the administrator registers, a job to merge) what to do with
// a button that copies the command line. A token's digest is shown, never a token.
import { useState } from "react";
import { Alert, Badge, Button, type BadgeTone } from "../components";
import { copyText, showMessage } from "../floor/notifications";
import { lookup, text } from "../i18n";
import { useStore } from "../state";
import { documentGroup, progressEntries, refusalText, TOKEN_STEPS, type ProgressLine } from "./progress";
import { moves } from "./store";

const TONES: Record<string, BadgeTone> = {
  started: "working",
  ok: "ok",
  skipped: "neutral",
  waiting: "warn",
  failed: "error",
};

const known = (key: string, fallback: string) => lookup(key) ?? fallback;

function CopyLine({ line }: { line: string }) {
  return (
    <div className="stellwort-command">
      <code className="stellwort-command-line">{line}</code>
      <Button size="sm" onClick={() => copyText(line, () => showMessage(text("stellwortMove.copied")))}>
        {text("stellwortMove.copyLine")}
      </Button>
    </div>
  );
}

function StepLine({ line }: { line: ProgressLine }) {
  const token = TOKEN_STEPS.includes(line.step);
  const tokenWaits = token && line.outcome === "waiting";
  const integrationWaits = line.step === "integration" && line.outcome === "waiting";
  const ownDetail = tokenWaits || integrationWaits;
  return (
    <li className="stellwort-line" data-step={line.step} data-outcome={line.outcome}>
      <div className="stellwort-line-head">
        <Badge tone={TONES[line.outcome] ?? "neutral"}>
          {known(`stellwortMove.outcome.${line.outcome}`, line.outcome)}
        </Badge>
        <span className="stellwort-line-step">{known(`stellwortMove.step.${line.step}`, line.step)}</span>
        {line.path && <code className="stellwort-line-path">{line.path}</code>}
        {line.detail && !ownDetail && <span className="stellwort-line-detail">{line.detail}</span>}
      </div>
      {tokenWaits && (
        <div className="stellwort-wait">
          {line.scope && <div>{text("stellwortMove.scope", { scope: line.scope })}</div>}
          {line.sha256 && (
            <div>
              {text("stellwortMove.digest")} <code>{line.sha256}</code>
            </div>
          )}
          {line.detail && (
            <>
              <div>{text("stellwortMove.commandLine")}</div>
              <CopyLine line={line.detail} />
            </>
          )}
          {line.refusal && <Alert tone="warning">{refusalText(line.refusal)}</Alert>}
          <p>{text("stellwortMove.tokenWaiting")}</p>
        </div>
      )}
      {token && line.outcome === "failed" && line.refusal && <Alert tone="error">{refusalText(line.refusal)}</Alert>}
      {integrationWaits && (
        <div className="stellwort-wait">
          <p>{text("stellwortMove.integrationWaiting")}</p>
          {line.detail && <CopyLine line={line.detail} />}
        </div>
      )}
    </li>
  );
}

function Documents({ lines }: { lines: ProgressLine[] }) {
  const [expanded, setExpanded] = useState(false);
  const group = documentGroup(lines, expanded);
  return (
    <li className="stellwort-documents">
      {group.collapsible && (
        <Button size="sm" variant="ghost" aria-expanded={expanded} onClick={() => setExpanded(!expanded)}>
          {text("stellwortMove.documents", { ok: group.ok, total: group.total })}
        </Button>
      )}
      <ul className="stellwort-lines">
        {group.shown.map((line) => (
          <StepLine key={line.key} line={line} />
        ))}
      </ul>
    </li>
  );
}

// The progress of the move over `root`; `project` names it in the outcome.
export function MoveProgress({ root, project }: { root: string; project: string }) {
  const progress = useStore(moves).roots[root];
  if (!progress) return null;
  const outcome = progress.running
    ? null
    : progress.outcome === "moved"
      ? { tone: "info" as const, text: text("stellwortMove.moved", { project }) }
      : progress.outcome === "waiting"
        ? { tone: "warning" as const, text: text("stellwortMove.waiting") }
        : {
            tone: "error" as const,
            text: text("stellwortMove.failed", {
              step: progress.failedStep
                ? known(`stellwortMove.step.${progress.failedStep}`, progress.failedStep)
                : (progress.outcome ?? ""),
            }),
          };
  return (
    <section className="stellwort-progress" aria-label={text("stellwortMove.progress")} aria-busy={progress.running}>
      <ul className="stellwort-lines">
        {progressEntries(progress.lines).map((entry) =>
          entry.kind === "line" ? (
            <StepLine key={entry.line.key} line={entry.line} />
          ) : (
            <Documents key="documents" lines={entry.lines} />
          ),
        )}
      </ul>
      {progress.running ? (
        <p className="stellwort-running">
          <span className="tk-spinner" aria-hidden="true" /> {text("stellwortMove.running")}
        </p>
      ) : (
        outcome && (
          <Alert tone={outcome.tone} selectable>
            {outcome.text}
          </Alert>
        )
      )}
    </section>
  );
}
