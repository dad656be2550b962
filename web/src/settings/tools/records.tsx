// The pages made of a list of records: CMake profiles, run targets, deployment servers, SSH
// configurations and external tools. Each record is edited in the form under the table.
import { useId, useState } from "react";
import { Button, Checkbox, Input, Select } from "../../components";
import { useSettingsPage } from "../../floor/settingsPages";
import { text } from "../../i18n";
import { label } from "../options";
import {
  Field,
  I,
  NotApplied,
  RecordList,
  RecordSelect,
  RecordText,
  StringRows,
  TypedInput,
  boolOf,
  type RecordFormProps,
  type RecordListSpec,
  type Token,
} from "./controls";
import {
  envText,
  joinCommandLine,
  nextName,
  records,
  splitCommandLine,
  sshPort,
  sshTitle,
  strings,
  textOf,
  type Rec,
} from "./rules";

function RecordCheck({
  record,
  change,
  field,
  labelKey,
  fallback,
}: RecordFormProps & { field: string; labelKey: string; fallback: boolean }) {
  return (
    <div className="tk-set-row">
      <Checkbox
        label={label(labelKey)}
        checked={boolOf(record[field], fallback)}
        onChange={(e) => change({ [field]: e.target.checked })}
      />
    </div>
  );
}

// Arguments typed as a command line.
function RecordArgs({ record, change, field, labelKey }: RecordFormProps & { field: string; labelKey: string }) {
  const id = useId();
  return (
    <Field labelKey={labelKey} id={id}>
      <TypedInput
        id={id}
        value={joinCommandLine(strings(record[field]))}
        commit={(typed) => change({ [field]: splitCommandLine(typed) })}
      />
    </Field>
  );
}

const sshChoices = (configs: unknown): Token[] => [
  { value: "", label: "" },
  ...records(configs).map((c) => ({ value: textOf(c.id), label: sshTitle(c) })),
];

function SshSelect(props: RecordFormProps & { labelKey: string }) {
  const page = useSettingsPage();
  return <RecordSelect {...props} field="sshConfig" choices={sshChoices(page.value("ssh.configs"))} fallback="" />;
}

const sshName = (id: unknown, value: (key: string) => unknown) => {
  const config = records(value("ssh.configs")).find((c) => c.id === id);
  return config ? sshTitle(config) : textOf(id);
};

// ---- CMake ------------------------------------------------------------------------------------

const BUILD_TYPES = ["Debug", "Release", "RelWithDebInfo", "MinSizeRel"].map((value) => ({ value }));

const cmakeProfile = (name: string): Rec => ({
  name,
  buildType: "Debug",
  generator: "",
  cmakeArgs: [],
  buildDir: "",
  buildArgs: [],
  env: {},
});

function CMakeForm(props: RecordFormProps) {
  const buildType = textOf(props.record.buildType) || "Debug";
  const envId = useId();
  return (
    <>
      <RecordText {...props} field="name" labelKey={I("cmake.name")} />
      <RecordSelect
        {...props}
        field="buildType"
        labelKey={I("cmake.buildType")}
        choices={BUILD_TYPES}
        fallback="Debug"
      />
      <RecordText
        {...props}
        field="generator"
        labelKey={I("cmake.generator")}
        placeholder={text(I("cmake.generatorPlaceholder"))}
      />
      <RecordArgs {...props} field="cmakeArgs" labelKey={I("cmake.cmakeArgs")} />
      <RecordText
        {...props}
        field="buildDir"
        labelKey={I("cmake.buildDir")}
        placeholder={`cmake-build-${buildType.toLowerCase()}`}
      />
      <RecordArgs {...props} field="buildArgs" labelKey={I("cmake.buildArgs")} />
      <Field labelKey={I("cmake.env")} id={envId}>
        <Input id={envId} readOnly value={envText(props.record.env)} />
        <Button disabled>{text(I("cmake.envEdit"))}</Button>
      </Field>
      <p className="tk-hint">{text(I("cmake.note"))}</p>
    </>
  );
}

export const CMAKE: RecordListSpec = {
  key: "cmake.profiles",
  listLabelKey: I("cmake.profiles"),
  toolbarLabelKey: I("cmake.toolbar"),
  emptyKey: I("cmake.empty"),
  defaults: () => [cmakeProfile("Debug")],
  make: (list) => cmakeProfile(nextName(list, text(I("cmake.newName")))),
  title: (r) => textOf(r.name),
  detail: (r) => textOf(r.buildType),
  Form: CMakeForm,
};

// ---- Run targets ------------------------------------------------------------------------------

function RunTargetForm(props: RecordFormProps) {
  return (
    <>
      <RecordText {...props} field="name" labelKey={I("runTargets.name")} />
      <SshSelect {...props} labelKey={I("runTargets.ssh")} />
      <RecordText
        {...props}
        field="projectRoot"
        labelKey={I("runTargets.projectRoot")}
        hintKey={I("runTargets.projectRootHint")}
        placeholder={text(I("runTargets.projectRootPlaceholder"))}
      />
      <RecordCheck {...props} field="syncBeforeRun" labelKey={I("runTargets.sync")} fallback={false} />
      <RecordText
        {...props}
        field="python"
        labelKey={I("runTargets.python")}
        placeholder={text(I("runTargets.pythonPlaceholder"))}
      />
      <RecordText
        {...props}
        field="node"
        labelKey={I("runTargets.node")}
        placeholder={text(I("runTargets.nodePlaceholder"))}
      />
      <RecordText
        {...props}
        field="java"
        labelKey={I("runTargets.java")}
        placeholder={text(I("runTargets.javaPlaceholder"))}
      />
    </>
  );
}

export const RUN_TARGETS: RecordListSpec = {
  key: "runTargets",
  listLabelKey: I("runTargets.list"),
  toolbarLabelKey: I("runTargets.toolbar"),
  emptyKey: I("runTargets.empty"),
  idPrefix: "target",
  copy: true,
  move: true,
  make: (list) => ({
    name: nextName(list, text(I("runTargets.newName"))),
    sshConfig: "",
    projectRoot: "",
    syncBeforeRun: true,
    python: "",
    node: "",
    java: "",
  }),
  title: (r) => textOf(r.name),
  detail: (r, value) => sshName(r.sshConfig, value),
  Form: RunTargetForm,
};

// ---- Deployment ---------------------------------------------------------------------------------

interface Mapping {
  local: string;
  deployment: string;
  web: string;
}
const mappingsOf = (v: unknown): Mapping[] =>
  records(v).map((m) => ({ local: textOf(m.local), deployment: textOf(m.deployment), web: textOf(m.web) }));

function Mappings(props: RecordFormProps) {
  const list = mappingsOf(props.record.mappings);
  const set = (next: Mapping[]) => props.change({ mappings: next });
  const columns: [keyof Mapping, string, string][] = [
    ["local", "deployment.localPath", "deployment.localPlaceholder"],
    ["deployment", "deployment.deploymentPath", "deployment.deploymentPlaceholder"],
    ["web", "deployment.webPath", "deployment.webPlaceholder"],
  ];
  return (
    <div className="tk-set-row" role="group" aria-label={text(I("deployment.mappings"))}>
      <span className="tk-label">{label(I("deployment.mappings"))}</span>
      {list.length === 0 && <p className="tk-hint">{text(I("deployment.noMappings"))}</p>}
      {list.map((m, i) => (
        <div key={i} className="tk-set-line">
          {columns.map(([field, labelKey, placeholderKey]) => (
            <TypedInput
              key={field}
              label={`${text(I(labelKey))} ${i + 1}`}
              value={m[field]}
              placeholder={text(I(placeholderKey))}
              commit={(typed) => set(list.map((old, j) => (j === i ? { ...old, [field]: typed } : old)))}
            />
          ))}
          <Button onClick={() => set(list.filter((_, j) => j !== i))}>{text(I("remove"))}</Button>
        </div>
      ))}
      <Button onClick={() => set([...list, { local: "", deployment: "", web: "" }])}>{text(I("add"))}</Button>
      <p className="tk-hint">{text(I("deployment.mappingsNote"))}</p>
    </div>
  );
}

const KINDS: Token[] = [
  { value: "sftp", labelKey: I("deployment.typeSftp") },
  { value: "local", labelKey: I("deployment.typeLocal") },
];

function DeploymentForm(props: RecordFormProps) {
  const kind = textOf(props.record.kind) || "sftp";
  return (
    <>
      <fieldset className="tk-set-section">
        <legend>{text(I("deployment.connection"))}</legend>
        <RecordText {...props} field="name" labelKey={I("deployment.name")} />
        <RecordSelect {...props} field="kind" labelKey={I("deployment.type")} choices={KINDS} fallback="sftp" />
        {kind === "sftp" && <SshSelect {...props} labelKey={I("deployment.ssh")} />}
        <RecordText
          {...props}
          field="rootPath"
          labelKey={I(kind === "sftp" ? "deployment.rootPath" : "deployment.folderPath")}
          hintKey={kind === "sftp" ? I("deployment.rootPathHint") : undefined}
          placeholder={kind === "sftp" ? "/var/www" : text(I("deployment.loginFolder"))}
        />
        <RecordText
          {...props}
          field="webUrl"
          labelKey={I("deployment.webUrl")}
          placeholder={text(I("deployment.webUrlPlaceholder"))}
        />
        <Button disabled>{text(I("deployment.test"))}</Button>
      </fieldset>
      <Mappings {...props} />
      <StringRows
        labelKey={I("deployment.excludedList")}
        values={strings(props.record.excludedPaths)}
        change={(next) => props.change({ excludedPaths: next })}
        placeholder={text(I("deployment.excludedPlaceholder"))}
        emptyKey={I("deployment.noExcluded")}
      />
    </>
  );
}

function UseAsDefault({ record }: { record: Rec | undefined }) {
  const page = useSettingsPage();
  const id = textOf(record?.id);
  return (
    <Button
      disabled={!record || id === "" || page.value("deployment.defaultServer") === id}
      onClick={() => page.set("deployment.defaultServer", id)}
    >
      {text(I("deployment.useAsDefault"))}
    </Button>
  );
}

export const DEPLOYMENT: RecordListSpec = {
  key: "deployment.servers",
  listLabelKey: I("deployment.servers"),
  toolbarLabelKey: I("deployment.toolbar"),
  emptyKey: I("deployment.empty"),
  idPrefix: "server",
  copy: true,
  make: (list) => ({
    kind: "sftp",
    name: nextName(list, text(I("deployment.name"))),
    sshConfig: "",
    rootPath: "",
    webUrl: "",
    mappings: [{ local: "", deployment: "", web: "" }],
    excludedPaths: [],
  }),
  title: (r) => textOf(r.name),
  detail: (r, value) =>
    value("deployment.defaultServer") === r.id && textOf(r.id) !== "" ? text(I("deployment.default")) : "",
  Form: DeploymentForm,
  extra: UseAsDefault,
};

// ---- SSH configurations -----------------------------------------------------------------------

const AUTHS: Token[] = [
  { value: "password", labelKey: I("ssh.authPassword") },
  { value: "keyPair", labelKey: I("ssh.authKeyPair") },
  { value: "openSsh", labelKey: I("ssh.authOpenSsh") },
];

function PortField(props: RecordFormProps) {
  const id = useId();
  const [typed, setTyped] = useState<string | null>(null);
  const port = props.record.port;
  return (
    <Field labelKey={I("ssh.port")} id={id}>
      <Input
        id={id}
        inputMode="numeric"
        placeholder="22"
        value={typed ?? (typeof port === "number" ? String(port) : "")}
        onChange={(e) => {
          setTyped(e.target.value);
          props.change({ port: sshPort(e.target.value) });
        }}
        onBlur={() => setTyped(null)}
      />
    </Field>
  );
}

function SshForm(props: RecordFormProps) {
  const auth = textOf(props.record.auth) || "openSsh";
  const passwordId = useId();
  return (
    <>
      <RecordText {...props} field="name" labelKey={I("ssh.name")} />
      <RecordText
        {...props}
        field="host"
        labelKey={I("ssh.host")}
        placeholder={text(I("ssh.hostExample"))}
        hintKey={I("ssh.hostAlias")}
      />
      <PortField {...props} />
      <RecordText {...props} field="user" labelKey={I("ssh.user")} placeholder={text(I("ssh.userFromConfig"))} />
      <RecordSelect {...props} field="auth" labelKey={I("ssh.auth")} choices={AUTHS} fallback="openSsh" />
      {auth === "keyPair" && (
        <RecordText
          {...props}
          field="keyFile"
          labelKey={I("ssh.keyFile")}
          placeholder={text(I("ssh.keyFilePlaceholder"))}
          trim
        />
      )}
      {auth === "password" || auth === "keyPair" ? (
        <>
          <Field labelKey={I(auth === "password" ? "ssh.password" : "ssh.passphrase")} id={passwordId}>
            <Input id={passwordId} type="password" disabled value="" />
          </Field>
          <RecordCheck
            {...props}
            field="saveSecret"
            labelKey={I(auth === "password" ? "ssh.savePassword" : "ssh.savePassphrase")}
            fallback={false}
          />
        </>
      ) : (
        <p className="tk-hint">{text(I("ssh.openSshNote"))}</p>
      )}
      <Button disabled>{text(I("ssh.test"))}</Button>
      <p className="tk-hint">{text(I("ssh.note"))}</p>
    </>
  );
}

export const SSH: RecordListSpec = {
  key: "ssh.configs",
  listLabelKey: I("ssh.list"),
  toolbarLabelKey: I("ssh.toolbar"),
  emptyKey: I("ssh.empty"),
  idPrefix: "ssh",
  copy: true,
  make: (list) => ({
    name: nextName(list, text(I("ssh.newName"))),
    host: "",
    user: "",
    auth: "openSsh",
    keyFile: "",
    saveSecret: false,
  }),
  title: sshTitle,
  Form: SshForm,
};

// ---- External tools ---------------------------------------------------------------------------

const MACROS = [
  "$FilePath$",
  "$FileDir$",
  "$FileName$",
  "$FileNameWithoutExtension$",
  "$FileExt$",
  "$FileRelativePath$",
  "$FileDirRelativeToProjectRoot$",
  "$ProjectFileDir$",
  "$ProjectName$",
  "$LineNumber$",
  "$ColumnNumber$",
  "$SelectedText$",
  "$Prompt$",
];

const withMacro = (value: string, macro: string) =>
  value === "" || /\s$/.test(value) ? `${value}${macro}` : `${value} ${macro}`;

function MacroText(props: RecordFormProps & { field: string; labelKey: string; placeholderKey?: string }) {
  const id = useId();
  const value = textOf(props.record[props.field]);
  return (
    <Field labelKey={props.labelKey} id={id}>
      <TypedInput
        id={id}
        value={value}
        placeholder={props.placeholderKey ? text(props.placeholderKey) : undefined}
        commit={(typed) => props.change({ [props.field]: typed })}
      />
      <Select
        aria-label={`${text(I("tools.insertMacro"))} ${text(props.labelKey)}`}
        value=""
        onChange={(e) => e.target.value && props.change({ [props.field]: withMacro(value, e.target.value) })}
      >
        <option value="">{text(I("tools.insertMacro"))}</option>
        {MACROS.map((m) => (
          <option key={m} value={m}>
            {m}
          </option>
        ))}
      </Select>
    </Field>
  );
}

function ExternalToolForm(props: RecordFormProps) {
  return (
    <>
      <RecordCheck {...props} field="enabled" labelKey={I("tools.enabled")} fallback />
      <RecordText {...props} field="name" labelKey={I("tools.name")} />
      <RecordText
        {...props}
        field="group"
        labelKey={I("tools.group")}
        placeholder={text(I("tools.groupPlaceholder"))}
      />
      <RecordText {...props} field="description" labelKey={I("tools.description")} />
      <MacroText
        {...props}
        field="program"
        labelKey={I("tools.program")}
        placeholderKey={I("tools.programPlaceholder")}
      />
      <MacroText {...props} field="arguments" labelKey={I("tools.arguments")} />
      <MacroText
        {...props}
        field="workingDirectory"
        labelKey={I("tools.workingDirectory")}
        placeholderKey={I("tools.workingDirectoryPlaceholder")}
      />
      <RecordCheck {...props} field="synchronizeAfter" labelKey={I("tools.synchronize")} fallback />
      <RecordCheck {...props} field="openConsole" labelKey={I("tools.openConsole")} fallback />
      <p className="tk-hint">{text(I("tools.note"))}</p>
    </>
  );
}

export const EXTERNAL_TOOLS: RecordListSpec = {
  key: "externalTools",
  listLabelKey: I("tools.list"),
  toolbarLabelKey: I("tools.toolbar"),
  emptyKey: I("tools.empty"),
  idPrefix: "tool",
  copy: true,
  move: true,
  make: (list) => ({
    name: nextName(list, text(I("tools.newName"))),
    description: "",
    group: "External Tools",
    enabled: true,
    program: "",
    arguments: "",
    workingDirectory: "$ProjectFileDir$",
    synchronizeAfter: true,
    openConsole: true,
  }),
  title: (r) => textOf(r.name),
  detail: (r) => textOf(r.group),
  Form: ExternalToolForm,
};

export function recordPage(spec: RecordListSpec) {
  return function RecordPage() {
    return (
      <>
        <RecordList spec={spec} />
        <NotApplied settingKey={spec.key} />
      </>
    );
  };
}
