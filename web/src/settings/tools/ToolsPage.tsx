// The Editor Tools page: the tools the installer knows, each with its state, install, cancel and
// uninstall, and for servers the command and environment the workbench starts them with.
import { useEffect, useId, useState } from "react";
import { Alert, Badge, Button, Checkbox, Select, SearchBox } from "../../components";
import { logFailure, notifyWindow } from "../../floor/notifications";
import { useSettingsPage } from "../../floor/settingsPages";
import { text } from "../../i18n";
import { errorText, requestIdGenerator } from "../../ipc";
import { Store, useStore } from "../../state";
import { label } from "../options";
import { lspRestart, lspServers, type ToolInfo, toolsCancel, toolsInstall, toolsList, toolsUninstall } from "./api";
import { Field, TypedInput } from "./controls";
import {
  envText,
  installEvent,
  installStarted,
  NO_INSTALL,
  parseEnv,
  progressText,
  textOf,
  toolMatches,
  type InstallState,
  type ToolFilter,
} from "./rules";

const T = (key: string) => `tools.${key}`;

export const TOOLS_PAGE_LABELS = [
  "page.title",
  "search",
  "filter",
  "filter.all",
  "filter.installed",
  "filter.missing",
  "install",
  "uninstall",
  "configure",
  "config.enabled",
  "config.command",
  "config.env",
].map(T);

interface ListState {
  tools: ToolInfo[] | null;
  error: string | null;
}

// Kept beside the page, so an install goes on while another page is shown.
const listed = new Store<ListState>({ tools: null, error: null });
const installing = new Store<InstallState>(NO_INSTALL);
const busy = new Store<ReadonlySet<string>>(new Set());
const nextRequest = requestIdGenerator("tools");
let request: string | null = null;
let loads = 0;

function reload(): void {
  const n = ++loads;
  toolsList().then(
    (tools) => n === loads && listed.set({ tools, error: null }),
    (e: unknown) => n === loads && listed.set({ tools: listed.get().tools, error: errorText(e) }),
  );
}

const INSTALL_TEXTS = {
  network: (tool: string) => text(T("error.network"), { tool }),
  failed: (tool: string, message: string) => text(T("error.failed"), { tool, message }),
};

// Servers of the thread that were missing this tool start again.
async function restartMissing(threadId: string | null, tool: string): Promise<void> {
  if (!threadId) return;
  const servers = await lspServers(threadId);
  for (const s of servers) if (s.status === "missing" && (s.installTool || s.name) === tool) await lspRestart(s.id);
}

async function install(tool: ToolInfo, threadId: string | null): Promise<void> {
  // One install at a time from this page.
  if (installing.get().tool !== null) return;
  const id = nextRequest();
  request = id;
  installing.set(installStarted(tool.name));
  try {
    await toolsInstall(tool.name, id, (event) => installing.update((s) => installEvent(s, event, INSTALL_TEXTS)));
    installing.set(NO_INSTALL);
    notifyWindow({ level: "info", title: text(T("installed"), { tool: tool.name }) });
    reload();
    if (tool.kind !== "formatter")
      await restartMissing(threadId, tool.name).catch((e: unknown) =>
        logFailure(`the servers missing ${tool.name} were not restarted`, e),
      );
  } catch (e) {
    const s = installing.get();
    const error = s.cancelled ? text(T("cancelled"), { tool: tool.name }) : (s.error ?? errorText(e));
    installing.set({ ...NO_INSTALL, error, failed: tool.name, cancelled: s.cancelled });
    reload();
  } finally {
    if (request === id) request = null;
  }
}

function cancel(): void {
  if (request) toolsCancel(request).catch((e: unknown) => logFailure("the installation could not be cancelled", e));
}

async function uninstall(tool: ToolInfo): Promise<void> {
  busy.update((b) => new Set([...b, tool.name]));
  try {
    await toolsUninstall(tool.name);
    listed.update((s) => ({ ...s, error: null }));
  } catch (e) {
    listed.update((s) => ({ ...s, error: errorText(e) }));
  } finally {
    busy.update((b) => new Set([...b].filter((n) => n !== tool.name)));
    reload();
  }
}

const KEY = (name: string, field: string) => `languageServers.${name}.${field}`;

function ServerConfig({ tool }: { tool: ToolInfo }) {
  const page = useSettingsPage();
  const commandId = useId();
  const envId = useId();
  const [envTyped, setEnvTyped] = useState<string | null>(null);
  const env = page.value(KEY(tool.name, "env"));
  return (
    <div className="tk-set-tools-config" role="group" aria-label={text(T("configureNamed"), { tool: tool.name })}>
      <Checkbox
        label={label(T("config.enabled"))}
        checked={page.value(KEY(tool.name, "enabled")) !== false}
        onChange={(e) => page.set(KEY(tool.name, "enabled"), e.target.checked)}
      />
      <Field labelKey={T("config.command")} id={commandId}>
        <TypedInput
          id={commandId}
          value={textOf(page.value(KEY(tool.name, "command")))}
          placeholder={text(T("config.commandPlaceholder"))}
          commit={(typed) => page.set(KEY(tool.name, "command"), typed)}
        />
      </Field>
      <Field labelKey={T("config.env")} id={envId}>
        <input
          id={envId}
          className="tk-input"
          value={envTyped ?? envText(env)}
          placeholder={text(T("config.envPlaceholder"))}
          onChange={(e) => {
            setEnvTyped(e.target.value);
            page.set(KEY(tool.name, "env"), parseEnv(e.target.value));
          }}
          onBlur={() => setEnvTyped(null)}
        />
      </Field>
    </div>
  );
}

function stateLabel(tool: ToolInfo): string {
  if (tool.state !== "installed") return text(T("state.notInstalled"));
  return text(tool.managed ? T("state.installed") : T("state.external"));
}

function ToolRow({ tool, threadId }: { tool: ToolInfo; threadId: string | null }) {
  const inst = useStore(installing);
  const removing = useStore(busy).has(tool.name);
  const [open, setOpen] = useState(false);
  const mine = inst.tool === tool.name;
  const installed = tool.state === "installed";
  return (
    <li className="tk-set-tools-tool" aria-label={tool.name} data-tool={tool.name}>
      <div className="tk-set-tools-tool-head">
        <strong>{tool.name}</strong>
        <span className="tk-hint">{text(T(`origin.${tool.origin}`))}</span>
        {tool.version && <span className="tk-hint">{text(T("version"), { version: tool.version })}</span>}
        {mine ? (
          <span className="tk-set-tools-progress" role="status">
            {progressText(inst, {
              progress: (received, total) => text(T("progress"), { received, total }),
              progressUnknown: (received) => text(T("progressUnknown"), { received }),
              working: (name) => text(T("working"), { tool: name }),
            })}
          </span>
        ) : (
          <Badge tone={installed ? "ok" : "neutral"}>{stateLabel(tool)}</Badge>
        )}
        <span className="tk-set-tools-actions">
          {!installed && !mine && (
            <Button
              aria-label={text(T("installNamed"), { tool: tool.name })}
              disabled={inst.tool !== null || !tool.canInstall}
              onClick={() => void install(tool, threadId)}
            >
              {text(T("install"))}
            </Button>
          )}
          {mine && (
            <Button aria-label={text(T("cancelNamed"), { tool: tool.name })} onClick={cancel}>
              {text(T("cancel"))}
            </Button>
          )}
          {tool.kind === "server" && (
            <Button
              aria-label={text(T("configureNamed"), { tool: tool.name })}
              aria-expanded={open}
              onClick={() => setOpen(!open)}
            >
              {text(T("configure"))}
            </Button>
          )}
          {installed && tool.managed && (
            <Button
              aria-label={text(T("uninstallNamed"), { tool: tool.name })}
              disabled={inst.tool !== null || removing}
              aria-busy={removing || undefined}
              onClick={() => void uninstall(tool)}
            >
              {text(T("uninstall"))}
            </Button>
          )}
        </span>
      </div>
      <code className="tk-set-tools-command">{tool.command}</code>
      {installed && tool.path && <div className="tk-hint">{text(T("path"), { path: tool.path })}</div>}
      {!tool.canInstall && tool.unavailableReason && <div className="tk-hint">{tool.unavailableReason}</div>}
      {open && <ServerConfig tool={tool} />}
    </li>
  );
}

export function ToolsPage() {
  const page = useSettingsPage();
  const { tools, error } = useStore(listed);
  const inst = useStore(installing);
  const [query, setQuery] = useState("");
  const [filter, setFilter] = useState<ToolFilter>("all");
  const filterId = useId();
  useEffect(reload, []);
  const shown = (tools ?? []).filter((t) => toolMatches(t, query, filter));
  return (
    <div className="tk-set-tools-page">
      <div className="tk-set-line">
        <SearchBox label={text(T("search"))} value={query} onChange={setQuery} />
        <label htmlFor={filterId} className="tk-label">
          {label(T("filter"))}
        </label>
        <Select id={filterId} value={filter} onChange={(e) => setFilter(e.target.value as ToolFilter)}>
          <option value="all">{text(T("filter.all"))}</option>
          <option value="installed">{text(T("filter.installed"))}</option>
          <option value="missing">{text(T("filter.missing"))}</option>
        </Select>
      </div>
      {error && (
        <Alert tone="error" selectable>
          {error}
        </Alert>
      )}
      {inst.tool === null && inst.error && (
        <Alert tone="error" selectable>
          {inst.error} <Button onClick={() => installing.set(NO_INSTALL)}>{text(T("dismiss"))}</Button>
        </Alert>
      )}
      {tools === null ? null : tools.length === 0 ? (
        <p className="tk-hint">{text(T("page.empty"))}</p>
      ) : shown.length === 0 ? (
        <p className="tk-hint">{text(T("page.noMatch"))}</p>
      ) : (
        <ul className="tk-set-tools-list" aria-label={text(T("page.title"))}>
          {shown.map((t) => (
            <ToolRow key={t.name} tool={t} threadId={page.threadId} />
          ))}
        </ul>
      )}
    </div>
  );
}
