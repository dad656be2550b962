// "Governance Model": the model of the active thread's governance root, its repositories (a governed
// one mounted into the thread on a press), its features and tasks, and a thread created from a task.
import { useId, useState } from "react";
import { Alert, Badge, Button, CheckList, Dialog, Empty, Field, Select } from "../components";
import { useLoad } from "../floor/useLoad";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { profilesList } from "../profiles/api";
import { useStore } from "../state";
import { threadCreate } from "../threads/api";
import { activeThread, putThread, threadsState } from "../threads/store";
import type { ThreadRecord } from "../threads/api";
import { windowState } from "../windows/context";
import { threadAddRoot, type GovernanceModel, type ModelFeature, type ModelTask } from "./api";
import {
  blockedReason,
  filterFeatures,
  governanceRepository,
  governedRepositories,
  notStartable,
  statusChoices,
  taskThread,
} from "./model";
import { governanceRootOf } from "./store";
import { useModel } from "./useModel";

const say = (key: string, params?: Record<string, string | number>) => text(key, params);

export function ModelDialog({ onClose }: { onClose: () => void }) {
  const threads = useStore(threadsState);
  const thread = activeThread(threads);
  const root = governanceRootOf(thread);
  const read = useModel(root);
  let body;
  if (!thread) body = <Empty>{text("governance.openThreadToSee")}</Empty>;
  else if (!root) body = <Empty>{text("governance.noGovernanceRoot")}</Empty>;
  else if (read.error)
    body = (
      <Alert tone="error" selectable>
        {read.error}
      </Alert>
    );
  else if (read.model === undefined) body = <Empty>{text("governance.reading")}</Empty>;
  else if (read.model === null) body = <Empty>{text("governance.rootNotGovernance")}</Empty>;
  else body = <ModelBody model={read.model} root={root} thread={thread} onClose={onClose} />;
  return (
    <Dialog id="governance-model" title={text("governance.model")} onClose={onClose} resizable className="gov-model">
      {body}
    </Dialog>
  );
}

function ModelBody({
  model,
  root,
  thread,
  onClose,
}: {
  model: GovernanceModel;
  root: string;
  thread: ThreadRecord;
  onClose: () => void;
}) {
  const profiles = useLoad(profilesList, []);
  const [profile, setProfile] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [mounting, setMounting] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [starting, setStarting] = useState<{ feature: ModelFeature; task: ModelTask } | null>(null);
  const profileId = useId();
  const statusId = useId();
  const chosenProfile = profile ?? profiles.data?.[0]?.id ?? "";
  const project = model.project;
  const governance = governanceRepository(model);
  const mountedPaths = new Set((thread.roots ?? []).map((r) => r.repo));
  const statuses = statusChoices(model.features, status);
  const features = filterFeatures(model.features, status);

  const mount = (path: string) => {
    if (mounting) return;
    setMounting(path);
    setFailure(null);
    threadAddRoot(thread.id, path).then(
      (record) => {
        setMounting(null);
        if (record && typeof record === "object" && "id" in record) putThread(record);
      },
      (e: unknown) => {
        setMounting(null);
        setFailure(errorText(e));
      },
    );
  };

  const header = [project?.version, project?.status, text("governance.engine", { engine: model.engine ?? "?" })]
    .filter((x): x is string => !!x)
    .join(" · ");
  return (
    <div className="gov-model-body">
      <header>
        <h2 className="tk-h2">{project?.title || project?.name || ""}</h2>
        <p className="tk-caption">{header}</p>
      </header>
      {model.problems.length > 0 && (
        <details open className="gov-problems">
          <summary>{text("governance.modelProblems", { count: model.problems.length })}</summary>
          <ul>
            {model.problems.map((p, i) => (
              <li key={i}>
                <code className="tk-mono">{p.file}</code> {p.what}: {p.message}
              </li>
            ))}
          </ul>
        </details>
      )}
      <section aria-label={text("governance.repositories")}>
        <h3 className="tk-h3">{text("governance.repositories")}</h3>
        <ul className="gov-repos">
          {governance && (
            <li>
              <strong>{governance.name || governance.id}</strong>{" "}
              <code className="tk-mono">{governance.localPath || governance.path}</code>{" "}
              <Badge>{governance.role}</Badge>
            </li>
          )}
          {governedRepositories(model).map((r) => {
            const blocked = blockedReason(r, say);
            return (
              <li key={r.id}>
                <strong>{r.name || r.id}</strong> <code className="tk-mono">{r.localPath || r.path}</code>{" "}
                <Badge>{r.role}</Badge>{" "}
                {blocked ? (
                  <span className="gov-blocked">{blocked}</span>
                ) : mountedPaths.has(r.path) ? (
                  <span>{text("governance.mounted")}</span>
                ) : (
                  <Button busy={mounting === r.path} disabled={mounting !== null} onClick={() => mount(r.path)}>
                    {mounting === r.path ? text("governance.mounting") : text("governance.mountInThread")}
                  </Button>
                )}
              </li>
            );
          })}
        </ul>
        {governedRepositories(model).length === 0 && <p>{text("governance.noGovernedRepos")}</p>}
      </section>
      <section>
        <h3 className="tk-h3">{text("governance.work")}</h3>
        <Field label={text("governance.agentForNewThreads")} htmlFor={profileId} hint={text("governance.agentHint")}>
          <Select id={profileId} value={chosenProfile} onChange={(e) => setProfile(e.target.value)}>
            {(profiles.data ?? []).map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </Select>
        </Field>
      </section>
      <section>
        <h3 className="tk-h3">{text("governance.features")}</h3>
        <Field label={text("governance.filterByStatus")} htmlFor={statusId}>
          <Select id={statusId} value={status ?? ""} onChange={(e) => setStatus(e.target.value || null)}>
            <option value="">{text("governance.allStatuses")}</option>
            {statuses.map((s) => (
              <option key={s} value={s}>
                {s}
              </option>
            ))}
          </Select>
        </Field>
        {model.features.length === 0 && <p>{text("governance.noFeatures")}</p>}
        {model.features.length > 0 && features.length === 0 && (
          <p>{text("governance.noFeaturesWithStatus", { status: status ?? "" })}</p>
        )}
        {features.map((f) => (
          <details key={f.id} className="gov-feature">
            <summary>
              <strong>{f.id}</strong> {f.title} <Badge>{f.status}</Badge>
            </summary>
            <ul className="gov-tasks">
              {f.tasks.map((t) => {
                const reason = notStartable(model, t, say);
                return (
                  <li key={t.id}>
                    <strong>{t.id}</strong> <Badge>{t.status}</Badge> {t.domain} — {t.summary}{" "}
                    {t.branch && <code className="tk-mono">{t.branch}</code>}
                    <div>
                      {reason ? (
                        <span className="gov-blocked">{text("governance.cannotCreateThread", { reason })}</span>
                      ) : (
                        <Button disabled={chosenProfile === ""} onClick={() => setStarting({ feature: f, task: t })}>
                          {text("governance.createThreadFromTask", { task: t.id })}
                        </Button>
                      )}
                    </div>
                  </li>
                );
              })}
            </ul>
          </details>
        ))}
      </section>
      {failure && (
        <Alert tone="error" selectable>
          {failure}
        </Alert>
      )}
      {starting && (
        <StartThread
          model={model}
          root={root}
          feature={starting.feature}
          task={starting.task}
          profile={chosenProfile}
          onCancel={() => setStarting(null)}
          onDone={onClose}
        />
      )}
    </div>
  );
}

// What a thread from the task mounts: the task's repository fixed, the other usable governed ones free.
function StartThread({
  model,
  root,
  feature,
  task,
  profile,
  onCancel,
  onDone,
}: {
  model: GovernanceModel;
  root: string;
  feature: ModelFeature;
  task: ModelTask;
  profile: string;
  onCancel: () => void;
  onDone: () => void;
}) {
  const [checked, setChecked] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const items = governedRepositories(model).map((r) => {
    const blocked = blockedReason(r, say);
    const own = r.id === task.repository;
    return {
      id: r.id,
      label: (
        <>
          {r.name || r.id} {own && <Badge>{text("governance.theTask")}</Badge>}
        </>
      ),
      checked: own || checked.includes(r.id),
      disabled: own || blocked !== null,
      note: blocked ?? undefined,
    };
  });
  const create = () => {
    if (busy) return;
    const planned = taskThread(model, root, feature, task, checked);
    setBusy(true);
    setFailure(null);
    threadCreate({
      ...planned,
      agentProfileId: profile,
      projectId: windowState.get().context.projectId,
    }).then(
      (record) => {
        putThread(record, true);
        onDone();
      },
      (e: unknown) => {
        setBusy(false);
        setFailure(errorText(e));
      },
    );
  };
  return (
    <Dialog
      title={text("governance.createThreadFromTask", { task: task.id })}
      onClose={onCancel}
      footer={
        <>
          <Button onClick={onCancel}>{text("common.cancel")}</Button>
          <Button variant="primary" busy={busy} onClick={create}>
            {busy ? text("governance.creating") : text("governance.createThread")}
          </Button>
        </>
      }
    >
      <h3 className="tk-h3">{text("governance.whatThisMounts")}</h3>
      <CheckList
        items={items}
        onToggle={(id, on) => setChecked((c) => (on ? [...c, id] : c.filter((x) => x !== id)))}
      />
      {failure && (
        <Alert tone="error" selectable>
          {failure}
        </Alert>
      )}
    </Dialog>
  );
}
