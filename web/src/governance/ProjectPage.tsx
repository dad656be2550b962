// The project page of the settings window, and where a project's work lives (also part of the
// new-project form). The page reads the project list once for the project of the window that opened
// the settings; the residence is read from the project's topology file.
import { useCallback, useEffect, useId, useReducer, useRef, useState } from "react";
import { Alert, Badge, Button, Confirm, Field, Input, PathPicker, Radio } from "../components";
import { dropped } from "../floor/drops";
import { showFailure } from "../floor/notifications";
import { useSettingsPage } from "../floor/settingsPages";
import { text } from "../i18n";
import { errorKind, errorText } from "../ipc";
import { pickFilePath, pickFolder } from "../ipc/pickers";
import { projectsList, projectUpdate, type ProjectExternal } from "../projects/api";
import { preferencesLoad } from "../settings/api";
import { changePreferences } from "../settings/pages/preferences";
import { projectTopology, projectTopologySet, type Topology } from "./api";
import {
  absoluteExternal,
  outsideProject,
  addedAbsolute,
  sameServer,
  serverOf,
  storedAbsolute,
  updateOf,
  withServer,
  type ProjectForm,
  type ServerSettings,
} from "./projectSettings";
import { ProjectFields } from "./ProjectFields";
import { addedExternals, initialProjectPage, projectPage, type ReadProject } from "./projectPageForm";

export type Residence = "github" | "stellwort";

const sameForm = (a: ProjectForm, b: ProjectForm) => JSON.stringify(a) === JSON.stringify(b);

const NO_SERVER: ServerSettings = { stellwortUrl: "", stellwortTokenPath: "", stellwortClientTokenPath: "" };

// The coordination server's three fields, machine-wide.
export function ServerFields({ value, onChange }: { value: ServerSettings; onChange: (v: ServerSettings) => void }) {
  const urlId = useId();
  const pick = async (title: string, key: "stellwortTokenPath" | "stellwortClientTokenPath") => {
    const chosen = await pickFilePath(title, []).catch((e: unknown) => {
      showFailure(e);
      return null;
    });
    if (chosen) onChange({ ...value, [key]: chosen });
  };
  return (
    <div className="gov-server">
      <p className="gov-hint">{text("topology.serverIsGlobal")}</p>
      <Field label={text("topology.serverUrl")} htmlFor={urlId}>
        <Input
          id={urlId}
          value={value.stellwortUrl}
          onChange={(e) => onChange({ ...value, stellwortUrl: e.target.value })}
        />
      </Field>
      <PathPicker
        label={text("topology.tokenFile")}
        path={value.stellwortTokenPath}
        placeholder={text("topology.noTokenYet")}
        onBrowse={() => void pick(text("topology.pickToken"), "stellwortTokenPath")}
      />
      <PathPicker
        label={text("topology.clientTokenFile")}
        path={value.stellwortClientTokenPath}
        placeholder={text("topology.noTokenYet")}
        onBrowse={() => void pick(text("topology.pickClientToken"), "stellwortClientTokenPath")}
      />
    </div>
  );
}

// The server's fields as the preferences hold them, and a save that writes only blank-free values.
export function useServerSettings(): [ServerSettings, ServerSettings, (v: ServerSettings) => void] {
  const [read, setRead] = useState<ServerSettings>(NO_SERVER);
  const [value, setValue] = useState<ServerSettings>(NO_SERVER);
  useEffect(() => {
    preferencesLoad().then((p) => {
      setRead(serverOf(p));
      setValue(serverOf(p));
    }, dropped("the server settings could not be read"));
  }, []);
  return [read, value, setValue];
}

export async function saveServer(server: ServerSettings): Promise<void> {
  await changePreferences((p) => withServer(p, server));
}

export function ResidenceChoice({ value, onChange }: { value: Residence; onChange: (r: Residence) => void }) {
  return (
    <>
      <Radio
        name="residence"
        label={text("topology.github")}
        checked={value === "github"}
        onChange={() => onChange("github")}
      />
      <Radio
        name="residence"
        label={text("topology.stellwort")}
        checked={value === "stellwort"}
        onChange={() => onChange("stellwort")}
      />
    </>
  );
}

function TopologySection({
  projectId,
  server,
  setServer,
  serverRead,
  onServerSaved,
  chosen,
  setChosen,
}: {
  chosen: Residence;
  setChosen: (r: Residence) => void;
  projectId: string;
  server: ServerSettings;
  setServer: (v: ServerSettings) => void;
  serverRead: ServerSettings;
  onServerSaved: () => void;
}) {
  const [topology, setTopology] = useState<Topology | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const read = useCallback(
    () =>
      projectTopology(projectId).then(
        (t) => {
          setTopology(t);
          setChosen(t.residence ?? "github");
        },
        (e: unknown) => setFailure(errorText(e)),
      ),
    [projectId, setChosen],
  );
  useEffect(() => {
    void read();
  }, [read]);
  if (failure && !topology)
    return (
      <Alert tone="error" selectable>
        {failure}
      </Alert>
    );
  if (!topology) return <p role="status">{text("topology.reading")}</p>;
  if (topology.governanceRoot === "") return <p>{text("topology.noGovernance")}</p>;
  const current = topology.residence ?? null;
  const name = (r: Residence | null) => (r ? text(`topology.${r}`) : text("topology.foreign"));
  const confirm = async () => {
    setBusy(true);
    setFailure(null);
    try {
      if (chosen === "stellwort" && !sameServer(server, serverRead)) {
        await saveServer(server);
        onServerSaved();
      }
      if (chosen !== current) await projectTopologySet(projectId, chosen);
      setConfirming(false);
      await read();
    } catch (e) {
      setChosen(current ?? "github");
      setConfirming(false);
      setFailure(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="gov-topology">
      {topology.declared && !topology.residence && (
        <Alert tone="warning">{text("topology.foreignValue", { value: topology.declared })}</Alert>
      )}
      {topology.origin === "default" && <p className="gov-hint">{text("topology.undeclared")}</p>}
      <ResidenceChoice value={chosen} onChange={setChosen} />
      {chosen === "stellwort" && <ServerFields value={server} onChange={setServer} />}
      <Button disabled={chosen === current} onClick={() => setConfirming(true)}>
        {text("topology.change")}
      </Button>
      {confirming && (
        <Confirm
          inline
          title={text("topology.confirmTitle")}
          message={
            <>
              <p>{text(topology.present ? "topology.willEdit" : "topology.willCreate", { path: topology.path })}</p>
              <p>
                {text("topology.from")} {name(current)} {text("topology.to")} {name(chosen)}
              </p>
              <p>{text("topology.notCommitted")}</p>
            </>
          }
          confirmLabel={text("topology.confirm")}
          busy={busy}
          onCancel={() => setConfirming(false)}
          onConfirm={() => void confirm()}
        />
      )}
      {failure && (
        <Alert tone="error" selectable>
          {failure}
        </Alert>
      )}
    </div>
  );
}

function ExternalRow({
  path,
  e,
  root,
  onRemove,
}: {
  path: string;
  e?: ProjectExternal;
  root: string;
  onRemove: () => void;
}) {
  const absolute = e ? absoluteExternal(e.path, root) : path;
  return (
    <li className="gov-external">
      <code className="tk-mono">{absolute}</code>
      {e && outsideProject(e, root) && <Badge>{text("project.outsideFolder")}</Badge>}
      {e?.missing && <Badge tone="warn">{text("createThread.externalMissing")}</Badge>}
      {e && storedAbsolute(e) && (
        <span data-tooltip={text("project.savedAbsolute", { paths: e.path })}>
          <Badge>{text("project.externalAbsolute")}</Badge>
        </span>
      )}
      <Button aria-label={`${text("common.remove")} ${absolute}`} onClick={onRemove}>
        {text("common.remove")}
      </Button>
    </li>
  );
}

export function ProjectPage() {
  const page = useSettingsPage();
  const [state, step] = useReducer(projectPage, initialProjectPage);
  const { project, readFailure, read, form, failure, warning, saved, busy } = state;
  const [serverRead, server, setServer] = useServerSettings();
  const [serverBase, setServerBase] = useState<ServerSettings | null>(null);
  // The residence chosen in the section below.
  const [residence, setResidence] = useState<Residence>("github");
  // What the user changed and did not save yet, handed to the dialog for its OK and Apply: the latest
  // form's save, held through a stable function while the form differs from the one read.
  const unsavedSave = useRef<(() => Promise<string | null>) | null>(null);
  const unsaved = Boolean(form && read && !sameForm(form, read));
  const hold = useRef(page.holdUnsaved);
  hold.current = page.holdUnsaved;
  const saveHeld = useCallback(() => unsavedSave.current?.() ?? Promise.resolve(null), []);
  useEffect(() => {
    hold.current(unsaved ? saveHeld : null);
  }, [unsaved, saveHeld]);

  useEffect(() => {
    if (!page.projectId) {
      step({ type: "gone" });
      return;
    }
    projectsList().then(
      (list) => {
        const p = list.find((x) => x.id === page.projectId) as ReadProject | undefined;
        step(p ? { type: "taken", project: p } : { type: "gone" });
      },
      (e: unknown) => step({ type: "readFailed", error: errorText(e) }),
    );
  }, [page.projectId]);

  if (readFailure)
    return (
      <Alert tone="error" selectable>
        {readFailure}
      </Alert>
    );
  if (project === "gone") return <p>{text("project.noLongerOpenHere")}</p>;
  if (!project || !form || !read) return null;
  const root = project.root ?? "";
  const listed = new Map((project.externals ?? []).map((e) => [absoluteExternal(e.path, root), e]));
  const edit = (patch: Partial<ProjectForm>) => step({ type: "edit", patch });

  const addExternal = async () => {
    const chosen = await pickFolder(text("project.pickExternalFolder"), root || undefined).catch((e: unknown) => {
      showFailure(e);
      return null;
    });
    if (chosen && !form.externals.includes(chosen)) edit({ externals: [...form.externals, chosen] });
  };
  // Answers the failure's text, null when saved: the settings dialog's OK saves through it too.
  const save = async (): Promise<string | null> => {
    if (busy) return null;
    step({ type: "saving" });
    const added = addedExternals(read, form);
    try {
      const answer = (await projectUpdate(updateOf(project.id, read, form))) as ReadProject;
      const absolute = addedAbsolute(added, answer.externals ?? [], answer.root ?? root);
      if (absolute.length > 0)
        step({ type: "warned", warning: text("project.savedAbsolute", { paths: absolute.join(", ") }) });
      step({ type: "taken", project: answer });
      // The server's values go with the page's save when the server is where the work lives.
      const base = serverBase ?? serverRead;
      if (residence === "stellwort" && !sameServer(server, base)) {
        await saveServer(server);
        setServerBase(server);
      }
      step({ type: "saved" });
      return null;
    } catch (e) {
      step({ type: "saveFailed", failure: { trunk: errorKind(e) === "trunkInvalid", message: errorText(e) } });
      return errorText(e);
    } finally {
      step({ type: "saveEnded" });
    }
  };
  unsavedSave.current = unsaved ? save : null;

  return (
    <section className="gov-project-page" aria-label={text("projectSettings.region", { name: project.name })}>
      <fieldset disabled={busy} className="gov-create-fields">
        <ProjectFields form={form} edit={edit} trunkFailure={failure?.trunk ? failure.message : undefined} />
        <Field label={text("project.mainFolder")}>
          <code className="tk-mono">{root}</code>
        </Field>
        <fieldset>
          <legend>{text("project.externals")}</legend>
          {form.externals.length === 0 ? (
            <p>{text("project.noExternals")}</p>
          ) : (
            <ul className="gov-externals">
              {form.externals.map((p) => (
                <ExternalRow
                  key={p}
                  path={p}
                  e={listed.get(p)}
                  root={root}
                  onRemove={() => edit({ externals: form.externals.filter((x) => x !== p) })}
                />
              ))}
            </ul>
          )}
          <Button onClick={() => void addExternal()}>{text("project.addExternal")}</Button>
        </fieldset>
      </fieldset>
      <fieldset className="gov-residence">
        <legend>{text("topology.title")}</legend>
        <TopologySection
          projectId={project.id}
          server={server}
          setServer={setServer}
          serverRead={serverBase ?? serverRead}
          onServerSaved={() => setServerBase(server)}
          chosen={residence}
          setChosen={setResidence}
        />
      </fieldset>
      {warning && <Alert tone="warning">{warning}</Alert>}
      {failure && !failure.trunk && (
        <Alert tone="error" selectable>
          {failure.message}
        </Alert>
      )}
      {saved && <p role="status">{text("project.saved")}</p>}
      <Button variant="primary" busy={busy} onClick={() => void save().catch(dropped("the project's save"))}>
        {text("project.save")}
      </Button>
    </section>
  );
}
