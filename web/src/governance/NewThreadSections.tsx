// The New Thread dialog's governance parts: the specification depth to declare for the new thread, and
// the governed repositories of the chosen folder's model that get a worktree too.
import { useEffect, useRef, useState } from "react";
import { Alert, Checkbox, Radio } from "../components";
import { text } from "../i18n";
import { errorText } from "../ipc";
import type { NewThreadGovernance, NewThreadLevelsProps, NewThreadModelProps } from "../threads/newThreadGovernance";
import { specLevels, specLevelSet } from "./api";
import { blockedReason, governedRepositories, levelChoices, preselectedLevel, type LevelChoice } from "./model";
import { governanceRootOf } from "./store";
import { useModel } from "./useModel";

// The dialog marks an unusable repository with its own capitalised words.
const MARKS: Record<string, string> = {
  "governance.blocked.notOnDisk": "createThread.externalMissing",
  "governance.blocked.notAGitRepo": "createThread.notGitRepository",
};
const markOf = (key: string, params?: Record<string, string | number>) => text(MARKS[key] ?? key, params);

function NewThreadLevels({ notGovernance, onChange }: NewThreadLevelsProps) {
  const [levels, setLevels] = useState<{ choices: LevelChoice[] } | { reason: string } | null>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  const told = useRef(onChange);
  told.current = onChange;
  useEffect(() => {
    specLevels().then(
      (catalog) => {
        const choices = levelChoices(catalog?.levels ?? []);
        if (choices.length === 0) setLevels({ reason: text("createThread.noLevels") });
        else {
          setLevels({ choices });
          setChosen(preselectedLevel(choices));
        }
      },
      (e: unknown) => setLevels({ reason: errorText(e) }),
    );
  }, []);
  const choices = levels && "choices" in levels ? levels.choices : [];
  const usable = choices.length > 0 && !notGovernance;
  useEffect(() => told.current(usable ? chosen : null), [usable, chosen]);
  return (
    <fieldset className="gov-new-thread-levels" disabled={!usable}>
      <legend className="tk-label">{text("createThread.specDepth")}</legend>
      {levels === null && <p role="status">{text("governance.readingShort")}</p>}
      {levels && "reason" in levels && (
        <Alert tone="warning">{text("createThread.noLevel", { reason: levels.reason.replace(/\.+$/, "") })}</Alert>
      )}
      {choices.length > 0 && notGovernance && <p className="tk-field-hint">{text("createThread.levelNotGoverned")}</p>}
      {choices.map((c) => (
        <Radio
          key={c.id}
          name="new-thread-level"
          checked={chosen === c.id}
          onChange={() => setChosen(c.id)}
          label={
            <span>
              {c.name} <code className="tk-mono">{c.adds}</code>
            </span>
          }
        />
      ))}
    </fieldset>
  );
}

function NewThreadModel({ folder, onChange }: NewThreadModelProps) {
  const read = useModel(folder);
  const [checked, setChecked] = useState<ReadonlySet<string>>(new Set());
  const told = useRef(onChange);
  told.current = onChange;
  const model = read.model;
  const governed = model ? governedRepositories(model) : [];
  const usable = governed.filter((r) => blockedReason(r, markOf) === null).map((r) => r.path);
  const sent = usable.filter((p) => checked.has(p) && p !== folder);
  const key = `${sent.join("\n")}|${model === null}`;
  // eslint-disable-next-line react-hooks/exhaustive-deps -- told when what is sent changes (its key), not per render
  useEffect(() => told.current(sent, model === null), [key]);

  if (read.error)
    return (
      <Alert tone="warning" selectable>
        {/* The text ends the reason with its own full stop. */}
        {text("createThread.modelUnreadable", { reason: read.error.replace(/[.\s]+$/, "") })}
      </Alert>
    );
  if (model === undefined) return <p role="status">{text("governance.reading")}</p>;
  if (model === null) return <p className="tk-field-hint">{text("createThread.notGovernance")}</p>;
  return (
    <fieldset className="gov-new-thread-model">
      <legend className="tk-label">{text("governance.governedRepos")}</legend>
      {governed.length === 0 && <p className="tk-field-hint">{text("createThread.noGovernedRepos")}</p>}
      {governed.map((r) => {
        const blocked = blockedReason(r, markOf);
        return (
          <Checkbox
            key={r.id}
            checked={blocked === null && checked.has(r.path)}
            disabled={blocked !== null}
            onChange={(e) => {
              const on = e.currentTarget.checked;
              setChecked((s) => {
                const next = new Set(s);
                if (on) next.add(r.path);
                else next.delete(r.path);
                return next;
              });
            }}
            label={
              <span>
                {r.name || r.id} ({r.role}) <code className="tk-mono">{r.localPath ?? r.path}</code>
                {blocked && <span className="tk-field-hint"> {blocked}</span>}
              </span>
            }
          />
        );
      })}
      <p className="tk-field-hint">{text("createThread.checkedGetWorktree")}</p>
      {model.problems.length > 0 && (
        <Alert tone="warning">
          {text("createThread.modelProblems", { count: model.problems.length })}
          <ul>
            {model.problems.map((p, i) => (
              <li key={i}>
                <code className="tk-mono">{p.file}</code> {p.message}
              </li>
            ))}
          </ul>
        </Alert>
      )}
    </fieldset>
  );
}

export const newThreadGovernanceParts: NewThreadGovernance = {
  Levels: NewThreadLevels,
  Model: NewThreadModel,
  declareLevel: async (thread, level) => {
    const dir = governanceRootOf(thread);
    if (dir) await specLevelSet(dir, level, false);
  },
};
