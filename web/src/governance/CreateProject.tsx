// The two ways to make a governed project: in a folder of this disk from a foundational document, or
// from the URL of a repository. The back end lays the project out and opens it.
import { useId, useState } from "react";
import { Alert, Button, Dialog, Field, Input, PathPicker } from "../components";
import { text } from "../i18n";
import { errorKind, errorText } from "../ipc";
import { pickFilePath, pickFolder } from "../ipc/pickers";
import { reloadProjects } from "../projects/store";
import { globalSetting, globalSettings } from "../settings/store";
import { projectCreate, projectCreateFromRepository, projectRepositoryProbe, projectTopologySet } from "./api";
import { offerLooseThreads, offersLooseThreads } from "./bringIn";
import { failurePlace, lastSegment, plannedLayout } from "./creation";
import { ResidenceChoice, saveServer, ServerFields, useServerSettings, type Residence } from "./ProjectPage";
import { sameServer } from "./projectSettings";

function defaultDirectory(): string | undefined {
  const start = globalSetting(globalSettings.get(), "general.defaultProjectDirectory");
  return typeof start === "string" && start !== "" ? start : undefined;
}

export function NewProjectDialog({
  folder: initialFolder,
  notAProject,
  welcome,
  onClose,
}: {
  folder: string | null;
  notAProject: boolean;
  welcome: boolean;
  onClose: () => void;
}) {
  const [folder, setFolder] = useState(initialFolder ?? "");
  const [document, setDocument] = useState("");
  const [name, setName] = useState(initialFolder ? lastSegment(initialFolder) : "");
  const [typed, setTyped] = useState(false);
  const [residence, setResidence] = useState<Residence>("github");
  const [serverRead, server, setServer] = useServerSettings();
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const nameId = useId();
  const layout = plannedLayout(folder, document, name);

  const chooseFolder = async () => {
    try {
      const chosen = await pickFolder(text("project.pickMainFolderNew"), folder || defaultDirectory());
      if (!chosen) return;
      setFolder(chosen);
      if (!typed) setName(lastSegment(chosen));
    } catch (e) {
      setFailure(errorText(e));
    }
  };
  const chooseDocument = async () => {
    try {
      const chosen = await pickFilePath(text("project.pickFoundational"), ["md"]);
      if (chosen) setDocument(chosen);
    } catch (e) {
      setFailure(errorText(e));
    }
  };
  const create = async () => {
    if (!layout || busy) return;
    setBusy(true);
    setFailure(null);
    const offer = offersLooseThreads(welcome);
    let project;
    try {
      project = await projectCreate({ name: name.trim(), foundational: document, root: folder, newWindow: !welcome });
    } catch (e) {
      setBusy(false);
      setFailure(errorText(e));
      return;
    }
    reloadProjects();
    try {
      // The server's address and token files go into the preferences before the residence names it.
      if (residence === "stellwort" && !sameServer(server, serverRead)) await saveServer(server);
      await projectTopologySet(project.id, residence);
    } catch (e) {
      setBusy(false);
      setFailure(`${text("project.createdButTopologyFailed")} ${errorText(e)}`);
      return;
    }
    // Threads of no project are offered to the new one.
    if (!(offer && (await offerLooseThreads(project, offer)))) onClose();
  };

  return (
    <Dialog
      title={notAProject ? text("project.notAProjectYet") : text("project.title")}
      onClose={onClose}
      className="gov-create"
      footer={
        <>
          <Button onClick={onClose}>{text("common.cancel")}</Button>
          <Button variant="primary" disabled={!layout} busy={busy} onClick={() => void create()}>
            {text("project.createHere")}
          </Button>
        </>
      }
    >
      <fieldset disabled={busy} className="gov-create-fields">
        <PathPicker
          label={text("project.mainFolderLabel")}
          path={folder}
          placeholder={text("project.noFolderYet")}
          onBrowse={() => void chooseFolder()}
        />
        <PathPicker
          label={text("project.foundationalLabel")}
          path={document}
          placeholder={text("project.noFoundational")}
          onBrowse={() => void chooseDocument()}
        />
        <Field label={text("project.repositoryNameLabel")} htmlFor={nameId} hint={text("project.repositoryNameHint")}>
          <Input
            id={nameId}
            value={name}
            onChange={(e) => {
              setTyped(true);
              setName(e.target.value);
            }}
          />
        </Field>
        <fieldset className="gov-residence">
          <legend>{text("topology.title")}</legend>
          <ResidenceChoice value={residence} onChange={setResidence} />
          {residence === "stellwort" && <ServerFields value={server} onChange={setServer} />}
        </fieldset>
      </fieldset>
      {layout && (
        <Alert tone="info">
          <div>{text("project.willCreate")}</div>
          <ul>
            <li>{text("project.willCreateGovernance", { path: layout.governance })}</li>
            <li>{text("project.willCreateSources", { path: layout.sources })}</li>
          </ul>
          <div>{text("project.willInitGit")}</div>
          <div>{text("project.willLaunchBootstrap")}</div>
        </Alert>
      )}
      {failure && (
        <Alert tone="error" selectable>
          {failure}
        </Alert>
      )}
    </Dialog>
  );
}

export function FromRepositoryDialog({ welcome, onClose }: { welcome: boolean; onClose: () => void }) {
  const [url, setUrl] = useState("");
  const [destination, setDestination] = useState("");
  const [step, setStep] = useState<"form" | "checking" | "confirm" | "writing">("form");
  const [failure, setFailure] = useState<{ place: "url" | "destination" | "buttons"; message: string } | null>(null);
  const urlId = useId();
  const fail = (e: unknown) => setFailure({ place: failurePlace(errorKind(e)), message: errorText(e) });
  const at = (place: "url" | "destination" | "buttons") => (failure?.place === place ? failure.message : undefined);

  const choose = async () => {
    try {
      const chosen = await pickFolder(text("fromRepository.pickDestination"), destination || defaultDirectory());
      if (chosen) setDestination(chosen);
    } catch (e) {
      fail(e);
    }
  };
  const probe = () => {
    if (url.trim() === "" || destination === "") return;
    setStep("checking");
    setFailure(null);
    projectRepositoryProbe(url.trim()).then(
      () => setStep("confirm"),
      (e: unknown) => {
        setStep("form");
        fail(e);
      },
    );
  };
  const accept = () => {
    setStep("writing");
    setFailure(null);
    const offer = offersLooseThreads(welcome);
    projectCreateFromRepository({ url: url.trim(), destination, newWindow: !welcome }).then(
      async (project) => {
        reloadProjects();
        if (!(offer && (await offerLooseThreads(project, offer)))) onClose();
      },
      (e: unknown) => {
        const place = failurePlace(errorKind(e));
        setStep(place === "buttons" ? "confirm" : "form");
        fail(e);
      },
    );
  };
  const confirming = step === "confirm" || step === "writing";
  return (
    <Dialog
      title={text("fromRepository.title")}
      onClose={onClose}
      footer={
        <>
          <Button onClick={() => (confirming && step !== "writing" ? setStep("form") : onClose())}>
            {text("common.cancel")}
          </Button>
          {confirming ? (
            <Button variant="primary" busy={step === "writing"} onClick={accept}>
              {text("fromRepository.accept")}
            </Button>
          ) : (
            <Button
              variant="primary"
              busy={step === "checking"}
              disabled={url.trim() === "" || destination === ""}
              onClick={probe}
            >
              {text("fromRepository.create")}
            </Button>
          )}
        </>
      }
    >
      <fieldset disabled={step !== "form"} className="gov-create-fields">
        <Field label={text("fromRepository.urlLabel")} htmlFor={urlId} error={at("url")}>
          <Input
            id={urlId}
            value={url}
            onChange={(e) => {
              setUrl(e.target.value);
              if (failure?.place === "url") setFailure(null);
              setStep("form");
            }}
          />
        </Field>
        <PathPicker label={text("fromRepository.destinationLabel")} path={destination} onBrowse={() => void choose()} />
        {at("destination") && (
          <div className="tk-field-error" role="alert">
            {at("destination")}
          </div>
        )}
      </fieldset>
      {step === "checking" && <p role="status">{text("fromRepository.checking")}</p>}
      {step === "writing" && <p role="status">{text("fromRepository.writing")}</p>}
      {confirming && (
        <Alert tone="info">
          {text("fromRepository.willBring")} <code className="tk-mono">{url.trim()}</code>{" "}
          {text("fromRepository.willBringTo")} <code className="tk-mono">{destination}</code>{" "}
          {text("fromRepository.willGovern")} <code className="tk-mono">{`${destination}-engineering`}</code>.{" "}
          {text("fromRepository.willInitGit")}
        </Alert>
      )}
      {at("buttons") && (
        <Alert tone="error" selectable>
          {at("buttons")}
        </Alert>
      )}
    </Dialog>
  );
}
