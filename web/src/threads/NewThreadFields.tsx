// The New Thread dialog's project and governance-folder fields: an open project (or none), and
// the governance repository, one of the project's external folders or, without a project, a folder
// picked.
import { useId, useMemo } from "react";
import { Button, Field, Radio, Select } from "../components";
import { runAction } from "../floor/actions";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { pickFolder } from "../ipc/pickers";
import { type ProjectInfo } from "../projects/api";
import { externalFolder, isProjectFolder, type NewThreadStep } from "./newThreadForm";

// The settings window on the project's own page, where its external folders are listed (the
// action is the settings area's, which this area sits below).
const openProjectPage = () => runAction("file.settings", "menu", { context: { settingsPage: "tarnwick.project" } });

export function ProjectChoice({
  openProjects,
  projectId,
  valid,
  step,
}: {
  openProjects: readonly ProjectInfo[];
  projectId: string | null;
  // The project chosen is still open (or none is chosen).
  valid: boolean;
  step: (step: NewThreadStep) => void;
}) {
  const projectFieldId = useId();
  const duplicated = useMemo(() => {
    const seen = new Map<string, number>();
    openProjects.forEach((p) => seen.set(p.name, (seen.get(p.name) ?? 0) + 1));
    return seen;
  }, [openProjects]);
  return (
    <Field label={text("createThread.project")} htmlFor={projectFieldId}>
      <Select
        id={projectFieldId}
        value={valid ? (projectId ?? "") : "?"}
        onChange={(e) => step({ type: "project", projectId: e.target.value === "" ? null : e.target.value })}
      >
        {!valid && (
          <option value="?" disabled>
            {text("createThread.pickProject")}
          </option>
        )}
        {openProjects.length > 0 && (
          <optgroup label={text("createThread.openProjects")}>
            {openProjects.map((p) => (
              <option key={p.id} value={p.id}>
                {(duplicated.get(p.name) ?? 0) > 1 ? `${p.name} (${p.root})` : p.name}
              </option>
            ))}
          </optgroup>
        )}
        <option value="">{text("createThread.noProject")}</option>
      </Select>
    </Field>
  );
}

export function GovernanceFolder({
  project,
  folder,
  step,
}: {
  project: ProjectInfo | null;
  folder: string | null;
  step: (step: NewThreadStep) => void;
}) {
  const chooseFolder = (path: string | null) => step({ type: "folder", path });
  return (
    <>
      {project ? (
        (project.externals ?? []).length === 0 ? (
          <p className="tk-field-hint">
            {text("createThread.noExternalsYet", { project: project.name })}{" "}
            <Button variant="link" onClick={openProjectPage}>
              {text("createThread.openSettings")}
            </Button>
          </p>
        ) : (
          <>
            {(project.externals ?? []).map((x) => {
              const absolute = externalFolder(project, x.path);
              return (
                <Radio
                  key={x.path}
                  name="governance-folder"
                  checked={folder === absolute}
                  disabled={x.missing}
                  onChange={() => chooseFolder(absolute)}
                  label={
                    <span title={absolute}>
                      <code className="tk-id">{x.path}</code>
                      {x.missing && <span className="tk-field-hint"> {text("createThread.externalMissing")}</span>}
                      {!x.missing && isProjectFolder(project, x.path) ? (
                        <span className="tk-field-hint"> {text("createThread.externalProjectFolder")}</span>
                      ) : (
                        x.outside &&
                        !x.missing && <span className="tk-field-hint"> {text("createThread.externalOutside")}</span>
                      )}
                    </span>
                  }
                />
              );
            })}
            <p className="tk-field-hint">{text("createThread.worktreesInside", { project: project.name })}</p>
          </>
        )
      ) : (
        <>
          <div className="new-thread-folder">
            <code className="tk-id">{folder ?? ""}</code>
            <Button
              size="sm"
              onClick={() =>
                void pickFolder(text("createThread.pickFolderTitle")).then(
                  (path) => path && chooseFolder(path),
                  (e: unknown) => step({ type: "pickFailed", failure: { message: errorText(e), paths: [] } }),
                )
              }
            >
              {text("createThread.pickFolder")}
            </Button>
          </div>
          <p className="tk-field-hint">{text("createThread.oneFolderOnly")}</p>
        </>
      )}
    </>
  );
}
