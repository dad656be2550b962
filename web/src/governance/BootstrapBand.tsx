// The band above a bootstrap thread's session: where its bootstrap stands, Send Again, Cancel and
// Close, and, once the model says the project is active, the offer of its next tasks.
import { useEffect, useState } from "react";
import { Alert, Button, Confirm } from "../components";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { projectsState } from "../projects/store";
import { useStore } from "../state";
import type { ThreadRecord } from "../threads/api";
import { projectBootstrapTasksAdd } from "./api";
import { bootstrapStatus, isActive, nextTasks } from "./bootstrap";
import { bootstraps, deliverBootstrapPrompt } from "./bootstrapController";
import { governanceRootOf } from "./store";
import { useModel } from "./useModel";

const say = (key: string, params?: Record<string, string | number>) => text(key, params);

export function BootstrapBand({
  thread,
  agent,
  stop,
}: {
  thread: ThreadRecord;
  agent: { waiting: boolean; working: boolean };
  stop: () => void;
}) {
  const all = useStore(bootstraps.state);
  const [cancelling, setCancelling] = useState(false);
  const b = all[thread.id];
  return (
    <>
      {b && !b.closed && (
        <section className="gov-bootstrap" aria-label={text("bootstrap.region")}>
          <BandLine
            status={bootstrapStatus(b, agent)}
            delivered={b.delivered}
            failure={b.failure}
            exited={b.exited}
            exitCode={b.exitCode}
            onSendAgain={() => deliverBootstrapPrompt(thread.id)}
            onCancel={() => setCancelling(true)}
            onClose={() => bootstraps.close(thread.id)}
          />
        </section>
      )}
      {cancelling && (
        <Confirm
          title={text("bootstrap.cancelTitle")}
          message={
            <>
              <p>{text("bootstrap.cancelConfirm")}</p>
              <ul>
                <li>{text("bootstrap.cancelStops")}</li>
                <li>{text("bootstrap.cancelKeeps")}</li>
                <li>{text("bootstrap.cancelNoRelaunch")}</li>
              </ul>
            </>
          }
          destructive
          confirmLabel={text("bootstrap.cancelAction")}
          onCancel={() => setCancelling(false)}
          onConfirm={() => {
            setCancelling(false);
            bootstraps.cancel(thread.id);
            stop();
          }}
        />
      )}
      {thread.name === "bootstrap" && <NextTasksOffer thread={thread} />}
    </>
  );
}

function BandLine({
  status,
  delivered,
  failure,
  exited,
  exitCode,
  onSendAgain,
  onCancel,
  onClose,
}: {
  status: ReturnType<typeof bootstrapStatus>;
  delivered: boolean;
  failure: string | null;
  exited: boolean;
  exitCode: number | null;
  onSendAgain: () => void;
  onCancel: () => void;
  onClose: () => void;
}) {
  const active = isActive(status);
  return (
    <div className="gov-bootstrap-line">
      <span>
        {text("bootstrap.name")} · {text(`bootstrap.status.${status}`)}
      </span>
      {active && !delivered && <span className="tk-caption">{text("bootstrap.pendingDelivery")}</span>}
      {status === "failed" && (
        <span className="tk-selectable">
          {failure ??
            (exited && exitCode !== null
              ? text("bootstrap.exitedWith", { code: exitCode })
              : text("bootstrap.exitedWithoutCode"))}
        </span>
      )}
      {active && delivered && <Button onClick={onSendAgain}>{text("bootstrap.sendAgain")}</Button>}
      {active && <Button onClick={onCancel}>{text("bootstrap.cancel")}</Button>}
      {!active && <Button onClick={onClose}>{text("bootstrap.close")}</Button>}
    </div>
  );
}

// Offers closed in this window.
const closedOffers = new Set<string>();

function NextTasksOffer({ thread }: { thread: ThreadRecord }) {
  const projects = useStore(projectsState);
  const project = projects.listed.find((p) => (p.threadIds ?? []).includes(thread.id)) ?? null;
  const launched = project?.bootstrap === "launched" && !closedOffers.has(project.id);
  // The project's own root, as the back end reads it before it adds the tasks.
  const read = useModel(launched ? (project?.root ?? governanceRootOf(thread)) : null);
  const [phase, setPhase] = useState<"offered" | "confirming" | "adding" | "added">("offered");
  const [counts, setCounts] = useState<{ added: number; skipped: number } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [, redraw] = useState(0);
  // Once offered, the offer stays while the window lives (adding changes the project's mark).
  const [offered, setOffered] = useState(false);
  const active = launched && read.model?.project?.status === "active";
  useEffect(() => {
    if (active) setOffered(true);
  }, [active]);
  if (!project || closedOffers.has(project.id) || !(offered || active)) return null;
  const tasks = nextTasks(new Date().getFullYear(), say);
  const add = () => {
    setPhase("adding");
    setError(null);
    projectBootstrapTasksAdd(project.id, tasks).then(
      (answer) => {
        setCounts(answer);
        setPhase("added");
      },
      (e: unknown) => {
        setError(errorText(e));
        setPhase("offered");
      },
    );
  };
  return (
    <section className="gov-bootstrap" aria-label={text("bootstrap.next.confirmTitle")}>
      <div className="gov-bootstrap-line">
        {phase === "added" && counts ? (
          <span>
            {counts.skipped > 0
              ? text("bootstrap.next.addedSkipped", { added: counts.added, skipped: counts.skipped })
              : text("bootstrap.next.added", { added: counts.added })}
          </span>
        ) : (
          <span>{text("bootstrap.next.offer")}</span>
        )}
        {phase !== "added" && (
          <Button busy={phase === "adding"} onClick={() => setPhase("confirming")}>
            {phase === "adding" ? text("bootstrap.next.adding") : text("bootstrap.next.add")}
          </Button>
        )}
        <Button
          onClick={() => {
            closedOffers.add(project.id);
            redraw((n) => n + 1);
          }}
        >
          {text("bootstrap.next.done")}
        </Button>
      </div>
      {error && (
        <Alert tone="error" selectable>
          {error}
        </Alert>
      )}
      {phase === "confirming" && (
        <Confirm
          title={text("bootstrap.next.confirmTitle")}
          message={
            <>
              <p>{text("bootstrap.next.confirmIntro", { name: project.name })}</p>
              <ol>
                {tasks.map((t) => (
                  <li key={t.title}>{t.title}</li>
                ))}
              </ol>
              <p>{text("bootstrap.next.confirmSkips")}</p>
            </>
          }
          confirmLabel={text("bootstrap.next.confirmTitle")}
          onCancel={() => setPhase(counts ? "added" : "offered")}
          onConfirm={add}
        />
      )}
    </section>
  );
}
