// The forge page: the proposal tool of each git host, and the secrets kept in the system keyring. A
// secret's value lives only in its form's field until it is sent; the list shows the last four
// characters the back end gives.
import { useEffect, useId, useState } from "react";
import { Alert, Button, Checkbox, Confirm, Field, Input, Table, TextArea } from "../components";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { changePreferences } from "../settings/pages/preferences";
import { preferencesLoad } from "../settings/api";
import { secretDelete, secretList, secretSet, type SecretEntry } from "./api";
import {
  argsFromLines,
  normalizeHost,
  secretNameValid,
  tool,
  toolsOf,
  withTool,
  withoutTool,
  type ProposalTools,
} from "./forge";

function ToolForm({
  tools,
  secrets,
  onSave,
  onCancel,
}: {
  tools: ProposalTools;
  secrets: readonly SecretEntry[];
  onSave: (host: string, command: string, args: string[], secrets: string[]) => Promise<boolean>;
  onCancel: () => void;
}) {
  const [host, setHost] = useState("");
  const [command, setCommand] = useState("");
  const [args, setArgs] = useState("");
  const [passed, setPassed] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const ids = { host: useId(), command: useId(), args: useId() };
  const key = normalizeHost(host);
  const ready = key !== "" && command.trim() !== "";
  const save = async () => {
    if (!ready || busy) return;
    setBusy(true);
    const ok = await onSave(key, command, argsFromLines(args), passed);
    setBusy(false);
    if (ok) onCancel();
  };
  return (
    <fieldset className="gov-forge-form" disabled={busy}>
      <Field label={text("forge.tools.host")} htmlFor={ids.host}>
        <Input id={ids.host} value={host} onChange={(e) => setHost(e.target.value)} />
      </Field>
      {key !== "" && tools[key] && <Alert tone="warning">{text("forge.tools.replaces", { host: key })}</Alert>}
      <Field label={text("forge.tools.command")} htmlFor={ids.command}>
        <Input id={ids.command} value={command} onChange={(e) => setCommand(e.target.value)} />
      </Field>
      <Field label={text("forge.tools.args")} htmlFor={ids.args} hint={text("forge.tools.argsForm")}>
        <TextArea id={ids.args} rows={4} value={args} onChange={(e) => setArgs(e.target.value)} />
      </Field>
      <fieldset>
        <legend>{text("forge.tools.secrets")}</legend>
        {secrets.length === 0 && <p>{text("forge.secrets.none")}</p>}
        {secrets.map((s) => (
          <Checkbox
            key={s.name}
            label={s.name}
            checked={passed.includes(s.name)}
            onChange={(e) => {
              const on = e.currentTarget.checked;
              setPassed((p) => (on ? [...p, s.name] : p.filter((n) => n !== s.name)));
            }}
          />
        ))}
      </fieldset>
      <div className="gov-forge-buttons">
        <Button onClick={onCancel}>{text("common.cancel")}</Button>
        <Button variant="primary" disabled={!ready} busy={busy} onClick={() => void save()}>
          {text("forge.tools.save")}
        </Button>
      </div>
    </fieldset>
  );
}

function SecretForm({ fixed, onDone }: { fixed: string | null; onDone: (saved: boolean) => void }) {
  const [name, setName] = useState(fixed ?? "");
  const [value, setValue] = useState("");
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const ids = { name: useId(), value: useId() };
  const save = async () => {
    if (busy) return;
    if (!secretNameValid(name)) {
      setFailure(text("forge.secrets.nameInvalid"));
      return;
    }
    setBusy(true);
    setFailure(null);
    try {
      await secretSet(name, value);
      setValue("");
      onDone(true);
    } catch (e) {
      // Only the typed value goes; the name stays for another try.
      setValue("");
      setFailure(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <fieldset className="gov-forge-form" disabled={busy}>
      {fixed !== null && <h4 className="tk-h4">{text("forge.secrets.changeTitle", { name: fixed })}</h4>}
      <Field label={text("forge.secrets.name")} htmlFor={ids.name} hint={text("forge.secrets.nameForm")}>
        <Input id={ids.name} value={name} readOnly={fixed !== null} onChange={(e) => setName(e.target.value)} />
      </Field>
      <Field label={text("forge.secrets.value")} htmlFor={ids.value}>
        <Input
          id={ids.value}
          type="password"
          autoComplete="off"
          value={value}
          onChange={(e) => setValue(e.target.value)}
        />
      </Field>
      {failure && (
        <Alert tone="error" selectable>
          {failure}
        </Alert>
      )}
      <div className="gov-forge-buttons">
        <Button onClick={() => onDone(false)}>{text("common.cancel")}</Button>
        <Button variant="primary" busy={busy} disabled={name === ""} onClick={() => void save()}>
          {text("forge.secrets.save")}
        </Button>
      </div>
    </fieldset>
  );
}

export function ForgePage() {
  const [tools, setTools] = useState<ProposalTools>({});
  const [toolFailure, setToolFailure] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [secrets, setSecrets] = useState<SecretEntry[]>([]);
  const [secretFailure, setSecretFailure] = useState<string | null>(null);
  const [editing, setEditing] = useState<{ name: string | null } | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [deleteFailure, setDeleteFailure] = useState<string | null>(null);

  const readSecrets = () =>
    secretList().then(
      (list) => {
        setSecrets(list);
        setSecretFailure(null);
      },
      (e: unknown) => setSecretFailure(errorText(e)),
    );
  useEffect(() => {
    preferencesLoad().then(
      (p) => setTools(toolsOf(p)),
      (e: unknown) => setToolFailure(errorText(e)),
    );
    void readSecrets();
  }, []);

  // The whole map is written back; a failed save leaves the map as it was.
  const saveTools = async (next: ProposalTools): Promise<boolean> => {
    try {
      const saved = await changePreferences((p) => ({ ...p, proposalTools: next }));
      setTools(toolsOf(saved));
      setToolFailure(null);
      return true;
    } catch (e) {
      setToolFailure(errorText(e));
      return false;
    }
  };
  const stored = new Set(secrets.map((s) => s.name));
  const hosts = Object.keys(tools).sort();

  const remove = async (name: string) => {
    try {
      await secretDelete(name);
      setDeleting(null);
      setDeleteFailure(null);
      void readSecrets();
    } catch (e) {
      setDeleteFailure(errorText(e));
    }
  };

  return (
    <div className="gov-forge-page">
      <section aria-label={text("forge.tools.title")}>
        <h3 className="tk-h3">{text("forge.tools.title")}</h3>
        {hosts.length === 0 ? (
          <p>{text("forge.tools.none")}</p>
        ) : (
          <Table
            caption={text("forge.tools.list")}
            columns={[
              text("forge.tools.host"),
              text("forge.tools.command"),
              text("forge.tools.args"),
              text("forge.tools.secrets"),
              "",
            ]}
            rows={hosts.map((host) => {
              const t = tools[host];
              const passed = t.secrets ?? [];
              return {
                key: host,
                cells: [
                  host,
                  <code key="c" className="tk-mono">
                    {t.command}
                  </code>,
                  <code key="a" className="tk-mono">
                    {(t.args ?? []).join(" ")}
                  </code>,
                  passed.length === 0
                    ? text("forge.tools.secretsNone")
                    : passed.map((n) => (stored.has(n) ? n : text("forge.tools.absent", { name: n }))).join(", "),
                  <Button
                    key="r"
                    aria-label={text("forge.tools.removeOne", { host })}
                    onClick={() => void saveTools(withoutTool(tools, host))}
                  >
                    {text("forge.tools.remove")}
                  </Button>,
                ],
              };
            })}
          />
        )}
        <p className="gov-hint">{text("forge.tools.implicit")}</p>
        {toolFailure && (
          <Alert tone="error" selectable>
            {toolFailure}
          </Alert>
        )}
        {adding ? (
          <ToolForm
            tools={tools}
            secrets={secrets}
            onCancel={() => setAdding(false)}
            onSave={(host, command, args, passed) => saveTools(withTool(tools, host, tool(command, args, passed)))}
          />
        ) : (
          <Button onClick={() => setAdding(true)}>{text("forge.tools.add")}</Button>
        )}
      </section>

      <section aria-label={text("forge.secrets.title")}>
        <h3 className="tk-h3">{text("forge.secrets.title")}</h3>
        <p className="gov-hint">{text("forge.secrets.hint")}</p>
        {secretFailure ? (
          <Alert tone="error" selectable>
            {secretFailure} {text("forge.secrets.restKeepsWorking")}
          </Alert>
        ) : secrets.length === 0 ? (
          <p>{text("forge.secrets.none")}</p>
        ) : (
          <Table
            caption={text("forge.secrets.list")}
            columns={[text("forge.secrets.name"), text("forge.secrets.shown"), "", ""]}
            rows={secrets.map((s) => ({
              key: s.name,
              cells: [
                s.name,
                s.lastFour === ""
                  ? text("forge.secrets.maskedShort")
                  : text("forge.secrets.masked", { lastFour: s.lastFour }),
                <Button key="c" onClick={() => setEditing({ name: s.name })}>
                  {text("forge.secrets.change")}
                </Button>,
                <Button key="d" variant="destructive" onClick={() => setDeleting(s.name)}>
                  {text("forge.secrets.delete")}
                </Button>,
              ],
            }))}
          />
        )}
        {deleting !== null && (
          <Confirm
            inline
            severity="severe"
            title={text("forge.secrets.deleteTitle")}
            message={
              <>
                {text("forge.secrets.deleteMessage", { name: deleting })}
                {deleteFailure && (
                  <Alert tone="error" selectable>
                    {deleteFailure}
                  </Alert>
                )}
              </>
            }
            destructive
            confirmLabel={text("forge.secrets.deleteConfirm")}
            onCancel={() => {
              setDeleting(null);
              setDeleteFailure(null);
            }}
            onConfirm={() => void remove(deleting)}
          />
        )}
        {editing ? (
          <SecretForm
            key={editing.name ?? ""}
            fixed={editing.name}
            onDone={(saved) => {
              setEditing(null);
              if (saved) void readSecrets();
            }}
          />
        ) : (
          <Button onClick={() => setEditing({ name: null })}>{text("forge.secrets.add")}</Button>
        )}
      </section>
    </div>
  );
}
