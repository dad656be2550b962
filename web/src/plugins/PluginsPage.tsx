// Settings › Plugins: the installed plugins and the packages found on this machine, each entry's
// details and what can be done with it. Plugin texts are shown as text, never as markup.
import { useEffect, useState, type MouseEvent, type ReactNode } from "react";
import { actionShortcut } from "../floor/actions";
import { windowNotifications } from "../floor/notifications";
import {
  Alert,
  Badge,
  Button,
  Checkbox,
  ContextMenu,
  IconButton,
  SearchBox,
  Tabs,
  Text,
  cx,
  type MenuEntry,
} from "../components";
import { text } from "../i18n";
import { useStore } from "../state";
import type { CatalogEntry, PluginInfo } from "./api";
import { ensureSubscribed } from "./host";
import { actionIdOf, authorsText, catalogState, filterEntries, statusDisplay } from "./model";
import { ApprovalHost, PermissionList } from "./Overlays";
import { PluginSettingsTab } from "./PluginSettings";
import {
  applyTheme,
  installFromDisk,
  loadCatalog,
  loadPlugins,
  pluginState,
  runOperation,
  runPluginCommand,
  selectPlugin,
  setAllEnabled,
} from "./store";
import "./plugins.css";

export function PluginsPage() {
  const state = useStore(pluginState);
  const [query, setQuery] = useState("");
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  useEffect(() => {
    void ensureSubscribed();
    void loadCatalog();
  }, []);
  const installedTab = state.tab === "installed";
  const downloaded = state.plugins.filter((p) => p.source === "installed");
  const menu: MenuEntry[] = [
    { label: text("plugins.installFromDisk"), action: () => void installFromDisk() },
    { separator: true },
    {
      label: text("plugins.disableAll"),
      disabled: !downloaded.some((p) => p.enabled),
      action: () => void setAllEnabled(false),
    },
    {
      label: text("plugins.enableAll"),
      disabled: !downloaded.some((p) => !p.enabled),
      action: () => void setAllEnabled(true),
    },
    { separator: true },
    { label: text("plugins.rescan"), action: () => void Promise.all([loadPlugins(), loadCatalog()]) },
  ];
  const openMenu = (e: MouseEvent<HTMLButtonElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    setMenuAt({ x: r.left, y: r.bottom });
  };
  const busyText = state.installing
    ? text("plugins.installing")
    : state.loading && !state.loaded
      ? text("plugins.loadingPlugins")
      : null;
  return (
    <div className="tk-plugins">
      <div className="tk-plugins-top">
        <Tabs
          label={text("plugins.sources")}
          selected={state.tab}
          onSelect={(id) => selectPlugin(id as "installed" | "marketplace", null)}
          tabs={[
            { id: "marketplace", label: text("plugins.marketplace") },
            { id: "installed", label: text("plugins.installed"), count: state.plugins.length },
          ]}
        />
        {busyText && <Text variant="caption">{busyText}</Text>}
        <IconButton icon="gear" label={text("plugins.manage")} onClick={openMenu} />
        {menuAt && <ContextMenu at={menuAt} items={menu} onClose={() => setMenuAt(null)} />}
      </div>
      {state.error && (
        <Alert tone="error" selectable>
          {state.error}
        </Alert>
      )}
      <LatestFailure />
      <div className="tk-plugins-body">
        <div className="tk-plugins-list">
          <SearchBox
            label={text(installedTab ? "plugins.searchInstalled" : "plugins.searchLocal")}
            aria-label={text("plugins.filter")}
            value={query}
            onChange={setQuery}
          />
          {installedTab ? <InstalledList query={query} /> : <CatalogList query={query} />}
        </div>
        <div className="tk-plugins-details">{installedTab ? <InstalledDetails /> : <CatalogDetails />}</div>
      </div>
      <ApprovalHost />
    </div>
  );
}

// A settings window has no notifications list: the newest failure of a plugin operation shows here.
function LatestFailure() {
  const [since] = useState(() => Date.now());
  const [dismissed, setDismissed] = useState<object | null>(null);
  const { list } = useStore(windowNotifications);
  const latest = list.find((n) => n.group === "plugins" && (n.time ?? 0) >= since);
  if (!latest || latest === dismissed) return null;
  return (
    <div className="tk-plugins-failure">
      <Alert tone={latest.level === "error" ? "error" : "warning"} selectable>
        {latest.body ? `${latest.title}: ${latest.body}` : latest.title}
      </Alert>
      <IconButton icon="close" label={text("plugins.dismiss")} onClick={() => setDismissed(latest)} />
    </div>
  );
}

function InstalledList({ query }: { query: string }) {
  const state = useStore(pluginState);
  const shown = filterEntries(state.plugins, query);
  const selected = state.selected ?? shown[0]?.id ?? null;
  return (
    <div role="list" aria-label={text("plugins.installedList")}>
      <Text variant="label">
        {text("plugins.downloaded")} <Badge>{shown.length}</Badge>
      </Text>
      {state.loaded && shown.length === 0 && (
        <Text variant="caption">{text(query.trim() ? "plugins.noMatch" : "plugins.noneInstalled")}</Text>
      )}
      {shown.map((p) => (
        <div
          key={p.id}
          role="listitem"
          aria-label={p.name}
          aria-current={p.id === selected || undefined}
          className={cx("tk-plugin-row", p.id === selected && "is-selected", !p.enabled && "is-dimmed")}
          onClick={() => selectPlugin("installed", p.id)}
        >
          <span className="tk-plugin-row-name">{p.name}</span>
          <Text variant="caption">{authorsText(p)}</Text>
          <Text variant="caption">{p.version}</Text>
          {p.status === "failed" && <Badge tone="error">{text("plugins.status.failed")}</Badge>}
          <Checkbox
            aria-label={text(p.enabled ? "plugins.disableNamed" : "plugins.enableNamed", { name: p.name })}
            checked={p.enabled}
            disabled={state.busy[p.id] === true}
            onClick={(e) => e.stopPropagation()}
            onChange={() => void runOperation(p.id, p.enabled ? "disable" : "enable")}
          />
        </div>
      ))}
    </div>
  );
}

function CatalogList({ query }: { query: string }) {
  const state = useStore(pluginState);
  const shown = filterEntries(state.catalog ?? [], query);
  const selected = state.selected ?? shown[0]?.id ?? null;
  return (
    <div role="list" aria-label={text("plugins.availableList")}>
      <Alert tone="info">{text("plugins.noRepositoryNote")}</Alert>
      <Text variant="label">
        {text("plugins.local")} <Badge>{shown.length}</Badge>
      </Text>
      {state.catalogError ? (
        <Alert tone="error" selectable>
          {state.catalogError}
        </Alert>
      ) : (
        state.catalog !== null &&
        shown.length === 0 && (
          <Text variant="caption">{text(query.trim() ? "plugins.noMatch" : "plugins.noneLocal")}</Text>
        )
      )}
      {shown.map((c) => (
        <div
          key={c.id}
          role="listitem"
          aria-label={c.name}
          aria-current={c.id === selected || undefined}
          className={cx("tk-plugin-row", c.id === selected && "is-selected")}
          onClick={() => selectPlugin("marketplace", c.id)}
        >
          <span className="tk-plugin-row-name">{c.name}</span>
          <Text variant="caption">{c.version}</Text>
          <InstallControl entry={c} />
        </div>
      ))}
    </div>
  );
}

function InstallControl({ entry }: { entry: CatalogEntry }) {
  const state = useStore(pluginState);
  const at = catalogState(entry, state.plugins);
  if (at === "installed") return <Badge tone="ok">{text("plugins.installedTag")}</Badge>;
  const update = at === "update";
  return (
    <Button
      size="sm"
      title={entry.problem ?? undefined}
      aria-label={text(update ? "plugins.updateNamed" : "plugins.installNamed", { name: entry.name })}
      disabled={state.installing || entry.problem !== null}
      onClick={(e) => {
        e.stopPropagation();
        void installFromDisk(entry.path, entry);
      }}
    >
      {text(update ? "plugins.update" : "plugins.install")}
    </Button>
  );
}

function Fact({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="tk-plugin-fact">
      <dt>{label}</dt>
      <dd>{children}</dd>
    </div>
  );
}

// The facts every package has, then `children`.
function PackageFacts({
  entry,
  pathLabel,
  children,
}: {
  entry: Pick<PluginInfo, "id" | "path" | "hasCode">;
  pathLabel: string;
  children?: ReactNode;
}) {
  return (
    <dl className="tk-plugin-facts">
      <Fact label={text("plugins.id")}>
        <code className="tk-id">{entry.id}</code>
      </Fact>
      <Fact label={pathLabel}>
        <code className="tk-mono">{entry.path}</code>
      </Fact>
      <Fact label={text("plugins.code")}>{text(entry.hasCode ? "plugins.codeWasm" : "plugins.codeNone")}</Fact>
      {children}
    </dl>
  );
}

function InstalledDetails() {
  const state = useStore(pluginState);
  const plugin = state.plugins.find((p) => p.id === state.selected) ?? state.plugins[0];
  if (!plugin)
    return (
      <div className="tk-plugins-empty">
        <Text variant="label">{text(state.loaded ? "plugins.noneSelected" : "plugins.loading")}</Text>
        <Text variant="caption">{text("plugins.emptyHint")}</Text>
      </div>
    );
  return <PluginDetails key={plugin.id} plugin={plugin} />;
}

function PluginDetails({ plugin }: { plugin: PluginInfo }) {
  const state = useStore(pluginState);
  const [tab, setTab] = useState("overview");
  const [asking, setAsking] = useState(false);
  const busy = state.busy[plugin.id] === true;
  const status = statusDisplay(plugin.status);
  const hasSettings = (plugin.settings ?? []).length > 0;
  const toggle =
    plugin.status === "failed"
      ? "restart"
      : plugin.status === "needsApproval"
        ? null
        : plugin.enabled
          ? "disable"
          : "enable";
  return (
    <section className="tk-plugin-details" aria-label={text("plugins.detailsOf", { name: plugin.name })}>
      <header className="tk-plugin-header">
        <h2 className="tk-h2">{plugin.name}</h2>
        <Text variant="caption">{authorsText(plugin)}</Text>
        <Text variant="caption">{plugin.version}</Text>
        <Badge tone={status.tone}>{text(status.key)}</Badge>
      </header>
      <div className="tk-plugin-actions">
        {busy && <Text variant="caption">{text("plugins.working")}</Text>}
        {plugin.status === "needsApproval" && (
          <Button variant="primary" disabled={busy} onClick={() => void installFromDisk(plugin.path, plugin)}>
            {text("plugins.approve.action")}
          </Button>
        )}
        {toggle && (
          <Button disabled={busy} onClick={() => void runOperation(plugin.id, toggle)}>
            {text(`plugins.${toggle}`)}
          </Button>
        )}
        <IconButton
          icon="refresh"
          label={text("plugins.reload")}
          disabled={busy}
          onClick={() => void runOperation(plugin.id, "reload")}
        />
        {asking ? (
          <>
            <Button
              variant="destructive"
              disabled={busy}
              aria-label={text("plugins.confirmUninstall", { name: plugin.name })}
              onClick={() => {
                setAsking(false);
                void runOperation(plugin.id, "uninstall");
              }}
            >
              {text("plugins.uninstall")}
            </Button>
            <Button onClick={() => setAsking(false)}>{text("plugins.cancel")}</Button>
          </>
        ) : (
          <Button disabled={busy} onClick={() => setAsking(true)}>
            {text("plugins.uninstallAsk")}
          </Button>
        )}
      </div>
      <Tabs
        label={text("plugins.detailsTabs")}
        selected={tab}
        onSelect={setTab}
        tabs={[
          { id: "overview", label: text("plugins.overview") },
          { id: "whatsNew", label: text("plugins.whatsNew") },
          ...(hasSettings ? [{ id: "settings", label: text("plugins.observe.settingsTab") }] : []),
        ]}
      />
      {tab === "overview" && <Overview plugin={plugin} />}
      {tab === "whatsNew" && <ChangeNotes notes={plugin.changeNotes} />}
      {tab === "settings" && hasSettings && <PluginSettingsTab plugin={plugin} />}
    </section>
  );
}

function ChangeNotes({ notes }: { notes: string | null }) {
  return notes ? <pre className="tk-mono tk-plugin-notes">{notes}</pre> : <Text>{text("plugins.noNotes")}</Text>;
}

function Overview({ plugin }: { plugin: PluginInfo }) {
  const { activeTheme } = useStore(pluginState);
  const running = plugin.status === "active";
  return (
    <div className="tk-plugin-overview">
      {plugin.error && (
        <Alert tone="error" selectable>
          {plugin.error}
        </Alert>
      )}
      {plugin.description && <Text>{plugin.description}</Text>}
      <PackageFacts entry={plugin} pathLabel={text("plugins.location")}>
        {plugin.homepage && <Fact label={text("plugins.homepage")}>{plugin.homepage}</Fact>}
      </PackageFacts>
      {plugin.hasCode && (
        <>
          <h3 className="tk-h3">{text("plugins.permissions")}</h3>
          <PermissionList permissions={plugin.permissions} />
        </>
      )}
      <ListSection title={text("plugins.commands")} items={plugin.commands}>
        {(c) => {
          const id = actionIdOf(plugin.id, c.id);
          const chord = actionShortcut(id);
          return (
            <li key={c.id}>
              <span>{c.title}</span>
              {chord && <kbd>{chord}</kbd>}
              <code className="tk-id" title={text("plugins.actionId")}>
                {id}
              </code>
              <Button
                size="sm"
                disabled={!running}
                aria-label={text("plugins.runNamed", { title: c.title })}
                onClick={() => void runPluginCommand(plugin.id, c.id, c.title, null)}
              >
                {text("plugins.run")}
              </Button>
            </li>
          );
        }}
      </ListSection>
      <ListSection title={text("plugins.themes")} items={plugin.themes}>
        {(t) => (
          <li key={t.id}>
            <span>{t.name}</span>
            <Text variant="caption">{text(t.kind === "light" ? "plugins.light" : "plugins.dark")}</Text>
            {activeTheme?.pluginId === plugin.id && activeTheme.theme.id === t.id ? (
              <Button size="sm" onClick={() => void applyTheme(null, null)}>
                {text("plugins.useDefaultTheme")}
              </Button>
            ) : (
              <Button
                size="sm"
                disabled={plugin.status !== "active" && plugin.status !== "static"}
                aria-label={text("plugins.applyThemeNamed", { name: t.name })}
                onClick={() => void applyTheme(plugin.id, t.id)}
              >
                {text("plugins.applyTheme")}
              </Button>
            )}
          </li>
        )}
      </ListSection>
      <ListSection title={text("plugins.languages")} items={plugin.languages}>
        {(l) => (
          <li key={l.id}>
            <span>{l.name}</span>
            <Text variant="caption">{l.extensions.length > 0 ? l.extensions.map((e) => `.${e}`).join(" ") : l.id}</Text>
          </li>
        )}
      </ListSection>
    </div>
  );
}

function ListSection<T>({
  title,
  items,
  children,
}: {
  title: string;
  items: readonly T[];
  children: (item: T) => ReactNode;
}) {
  if (items.length === 0) return null;
  return (
    <>
      <h3 className="tk-h3">{title}</h3>
      <ul className="tk-plugin-commands">{items.map(children)}</ul>
    </>
  );
}

function contributesText(c: CatalogEntry): string {
  const part = (n: number, one: string, many: string) => (n > 0 ? [text(n === 1 ? one : many, { count: n })] : []);
  return [
    ...part(c.commands.length, "plugins.commandOne", "plugins.commandMany"),
    ...part(c.themeCount, "plugins.themeOne", "plugins.themeMany"),
    ...part(c.languageCount, "plugins.languageOne", "plugins.languageMany"),
  ].join(", ");
}

function CatalogDetails() {
  const state = useStore(pluginState);
  const [tab, setTab] = useState("overview");
  const entry = (state.catalog ?? []).find((c) => c.id === state.selected) ?? state.catalog?.[0];
  if (!entry)
    return (
      <div className="tk-plugins-empty">
        <Text variant="label">{text("plugins.noRepository")}</Text>
        <Text variant="caption">{text("plugins.emptyCatalogHint")}</Text>
      </div>
    );
  return (
    <section className="tk-plugin-details" aria-label={text("plugins.detailsOf", { name: entry.name })}>
      <header className="tk-plugin-header">
        <h2 className="tk-h2">{entry.name}</h2>
        <Text variant="caption">{authorsText(entry)}</Text>
        <Text variant="caption">{entry.version}</Text>
        <InstallControl entry={entry} />
      </header>
      {entry.problem && (
        <Alert tone="error" selectable>
          {entry.problem}
        </Alert>
      )}
      <Tabs
        label={text("plugins.detailsTabs")}
        selected={tab}
        onSelect={setTab}
        tabs={[
          { id: "overview", label: text("plugins.overview") },
          { id: "whatsNew", label: text("plugins.whatsNew") },
        ]}
      />
      {tab === "overview" ? (
        <div className="tk-plugin-overview">
          {entry.description && <Text>{entry.description}</Text>}
          <PackageFacts entry={entry} pathLabel={text("plugins.source")}>
            {contributesText(entry) && <Fact label={text("plugins.contributes")}>{contributesText(entry)}</Fact>}
          </PackageFacts>
          <h3 className="tk-h3">{text("plugins.permissions")}</h3>
          <PermissionList permissions={entry.permissions} />
        </div>
      ) : (
        <ChangeNotes notes={entry.changeNotes} />
      )}
    </section>
  );
}
