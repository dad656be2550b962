// The settings dialog: the searchable page tree on the left, the page with its header on the right,
// and the footer with OK, Cancel and Apply. The settings window shows it whole; a window that could
// not make one shows it as a modal dialog. Its texts are the settings pages'.
import "../i18n/settingsTexts";
import {
  Component,
  useEffect,
  useMemo,
  useSyncExternalStore,
  type ErrorInfo,
  type KeyboardEvent,
  type ReactNode,
} from "react";
import { Alert, Button, Dialog, IconButton, SearchBox, Segmented } from "../components";
import { logFailure, reportFailure } from "../floor/notifications";
import {
  onSettingsPagesChanged,
  settingsPageById,
  settingsPages,
  SettingsPageValues,
  type SettingsPage,
  type SettingsPageContext,
} from "../floor/settingsPages";
import { text, useCurrentLanguage } from "../i18n";
import { errorText } from "../ipc";
import { projectTrustSet } from "../projects/api";
import { useStore } from "../state";
import {
  applySettings,
  hasPending,
  holdUnsaved,
  chooseScope,
  dirtyPages,
  goBack,
  projectScopeOffered,
  refreshSnapshot,
  resetPage,
  scopeOf,
  setExpanded,
  setQuery,
  settingsDialog,
  showPage,
  stageSetting,
  valueFor,
  writeAtOnce,
  type SettingsDialogState,
} from "./dialog";
import { Marked, SearchWords } from "./options";
import {
  buildTree,
  filterTree,
  GROUP_PREFIX,
  matchingPages,
  pathTo,
  queryWords,
  visibleNodes,
  type PageTexts,
  type SettingsTreeNode,
} from "./tree";
import "./settings.css";

const TEXTS: PageTexts = {
  title: (page) => page.title ?? (page.titleKey ? text(page.titleKey) : page.id),
  text: (key) => text(key),
};

let pagesVersion = 0;
onSettingsPagesChanged(() => pagesVersion++);

function useTree(): SettingsTreeNode[] {
  const version = useSyncExternalStore(onSettingsPagesChanged, () => pagesVersion);
  const language = useCurrentLanguage();
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the pages' version and the language: the tree made again
  return useMemo(() => buildTree(settingsPages(), TEXTS), [version, language]);
}

// ---- The tree --------------------------------------------------------------------------------

function SettingsTree({ s, tree }: { s: SettingsDialogState; tree: SettingsTreeNode[] }) {
  const words = useMemo(() => queryWords(s.query), [s.query]);
  const filtered = useMemo(() => filterTree(tree, words, TEXTS), [tree, words]);
  const shownPath = pathTo(tree, s.pageId).map((n) => n.key);
  const expanded = (n: SettingsTreeNode) =>
    words.length > 0 || (s.expanded.get(n.key) ?? shownPath.slice(0, -1).includes(n.key));
  const visible = visibleNodes(filtered, expanded);
  const dirty = dirtyPages(s);

  // A query the shown page no longer matches shows the first page that does.
  const firstMatch = words.length > 0 ? matchingPages(filtered)[0]?.id : undefined;
  const shownMatches = words.length === 0 || matchingPages(filtered).some((p) => p.id === s.pageId);
  useEffect(() => {
    if (!shownMatches && firstMatch) showPage(firstMatch);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a changed query moves to another page
  }, [s.query]);

  const onSearchKey = (e: KeyboardEvent) => {
    if (e.key === "Escape" && s.query !== "") {
      e.preventDefault();
      e.stopPropagation();
      e.nativeEvent.stopImmediatePropagation();
      setQuery("");
      return;
    }
    if ((e.key !== "ArrowDown" && e.key !== "ArrowUp") || e.altKey || e.ctrlKey || e.metaKey) return;
    e.preventDefault();
    const at = visible.findIndex((v) => v.node.key === s.pageId);
    const next = visible[Math.max(0, Math.min(visible.length - 1, at + (e.key === "ArrowDown" ? 1 : -1)))];
    if (next) showPage(next.node.key);
  };

  return (
    <div className="tk-set-tree">
      <SearchBox
        label={text("settings.search")}
        clearLabel={text("settings.search.clear")}
        value={s.query}
        onChange={setQuery}
        onKeyDown={onSearchKey}
        className="tk-set-search"
        // The first key typed into the settings searches them.
        autoFocus
      />
      <nav aria-label={text("settings.pages")}>
        {visible.length === 0 ? (
          <p className="tk-set-empty">{text("settings.noMatches")}</p>
        ) : (
          <ul>
            {visible.map(({ node, depth }) => {
              const open = node.children.length > 0 && expanded(node);
              return (
                <li
                  key={node.key}
                  style={{ paddingLeft: `calc(${depth} * var(--tk-set-group-indent))` }}
                  className="tk-set-tree-row"
                >
                  {node.children.length > 0 && words.length === 0 ? (
                    <IconButton
                      icon="chevron"
                      rotate={open ? 90 : 0}
                      size="sm"
                      className="tk-set-toggle"
                      label={text(open ? "settings.collapse" : "settings.expand", { title: node.title })}
                      onClick={() => setExpanded(node.key, !open)}
                    />
                  ) : (
                    <span className="tk-set-toggle-space" />
                  )}
                  <button
                    type="button"
                    className={[
                      "tk-set-node",
                      dirty.has(node.key) ? "tk-set-node--dirty" : "",
                      node.page ? "" : "tk-set-node--group",
                    ].join(" ")}
                    aria-current={node.key === s.pageId ? "page" : undefined}
                    data-page-id={node.key}
                    onClick={() => {
                      showPage(node.key);
                      if (node.children.length > 0) setExpanded(node.key, true);
                    }}
                  >
                    <Marked>{node.title}</Marked>
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </nav>
    </div>
  );
}

// ---- The page --------------------------------------------------------------------------------

class PageBoundary extends Component<{ pageId: string; children: ReactNode }, { error: string | null }> {
  state = { error: null as string | null };

  static getDerivedStateFromError(error: unknown) {
    return { error: errorText(error instanceof Error ? error.message : error) };
  }

  componentDidCatch(error: unknown, _info: ErrorInfo) {
    logFailure(`settings page ${this.props.pageId} failed`, error);
  }

  render() {
    if (this.state.error !== null)
      return (
        <Alert tone="error" selectable>
          {text("settings.pageFailed", { error: this.state.error })}
        </Alert>
      );
    return this.props.children;
  }
}

function GroupPage({ node }: { node: SettingsTreeNode }) {
  return (
    <div className="tk-set-group">
      {node.descriptionKey && <p className="tk-hint">{text(node.descriptionKey)}</p>}
      <ul className="tk-set-links">
        {node.children.map((c) => (
          <li key={c.key}>
            <Button variant="link" onClick={() => showPage(c.key)}>
              {c.title}
            </Button>
          </li>
        ))}
      </ul>
    </div>
  );
}

// The root folder of a project layer's file ("<root>/.tarnwick/settings.toml").
const layerRoot = (path: string) => path.replace(/[/\\]\.tarnwick[/\\]settings\.toml$/, "");

function WithheldNotice({ s }: { s: SettingsDialogState }) {
  const project = s.snapshot?.project;
  const keys = s.snapshot?.withheld ?? [];
  if (!project || keys.length === 0 || s.newProjects) return null;
  const trust = () =>
    projectTrustSet(layerRoot(project.path), true).then(
      () => refreshSnapshot(),
      (e: unknown) => reportFailure(text("settings.withheld.trustFailed"), e),
    );
  return (
    <Alert tone="warning" selectable>
      <span className="tk-set-withheld">{text("settings.withheld", { keys: keys.join(", ") })}</span>{" "}
      <Button onClick={() => void trust()}>{text("settings.withheld.trust")}</Button>
    </Alert>
  );
}

function PageHeader({ s, tree, page }: { s: SettingsDialogState; tree: SettingsTreeNode[]; page?: SettingsPage }) {
  const crumbs = pathTo(tree, s.pageId);
  const dirty = dirtyPages(s).has(s.pageId);
  const offered = projectScopeOffered(s, page);
  return (
    <header className="tk-set-header">
      <nav aria-label={text("settings.breadcrumb")} className="tk-set-breadcrumb">
        {crumbs.map((c, i) => (
          <span key={c.key}>
            {i > 0 && " › "}
            <Marked>{c.title}</Marked>
          </span>
        ))}
      </nav>
      <div className="tk-set-header-tools">
        {dirty && <Button onClick={() => resetPage(s.pageId)}>{text("settings.reset")}</Button>}
        {page && offered && !page.ownScopeSwitch && (
          <Segmented
            label={text("settings.scope")}
            value={scopeOf(s, page)}
            onChange={(scope) => chooseScope(page, scope)}
            options={[
              { value: "global", label: text("settings.scope.global") },
              { value: "project", label: text("settings.scope.project") },
            ]}
          />
        )}
        <IconButton
          icon="chevron"
          rotate={180}
          size="sm"
          label={text("settings.back")}
          disabled={s.historyAt <= 0}
          onClick={() => goBack(-1)}
        />
        <IconButton
          icon="chevron"
          size="sm"
          label={text("settings.forward")}
          disabled={s.historyAt >= s.history.length - 1}
          onClick={() => goBack(1)}
        />
      </div>
    </header>
  );
}

function PageNotes({ s, page }: { s: SettingsDialogState; page?: SettingsPage }) {
  if (!page || page.savesApart) return null;
  const scope = scopeOf(s, page);
  const layer = scope === "project" ? s.snapshot?.project : s.snapshot?.global;
  const globalNote = s.newProjects || (page.projectScope && page.defaultScope === "project" && scope === "global");
  return (
    <>
      {scope === "project" && <p className="tk-hint tk-set-note">{text("settings.note.project")}</p>}
      {globalNote && <p className="tk-hint tk-set-note">{text("settings.note.global")}</p>}
      {layer && !layer.readable && (
        <Alert tone="warning" selectable>
          {text("editorSettings.layerUnreadable", { path: layer.path, error: layer.error ?? "" })}
        </Alert>
      )}
    </>
  );
}

function PagePane({ s, tree }: { s: SettingsDialogState; tree: SettingsTreeNode[] }) {
  const page = settingsPageById(s.pageId);
  const groupNode = s.pageId.startsWith(GROUP_PREFIX) ? pathTo(tree, s.pageId).at(-1) : undefined;
  const scope = scopeOf(s, page);
  const context: SettingsPageContext = {
    pageId: s.pageId,
    scope,
    threadId: s.threadId,
    projectId: s.projectId,
    newProjects: s.newProjects,
    value: (key, at) => valueFor(s, at ?? scope, key),
    set: (key, value, at) =>
      page?.savesApart ? writeAtOnce(at ?? scope, key, value) : stageSetting(s.pageId, at ?? scope, key, value),
    open: showPage,
    projectScopeOffered: projectScopeOffered(s, page),
    chooseScope: (chosen) => page && chooseScope(page, chosen),
    holdUnsaved: (save) => holdUnsaved(s.pageId, save),
  };
  const Body = page?.component;
  const needsSnapshot = page && !page.savesApart;
  return (
    <section className="tk-set-page" aria-label={crumbTitle(tree, s.pageId)} data-page={s.pageId}>
      <PageHeader s={s} tree={tree} page={page} />
      <WithheldNotice s={s} />
      <PageNotes s={s} page={page} />
      {groupNode && <GroupPage node={groupNode} />}
      {needsSnapshot && !s.snapshot && !s.loadError && <p>{text("editorSettings.loading")}</p>}
      {needsSnapshot && !s.snapshot && s.loadError && (
        <Alert tone="error" selectable>
          {text("editorSettings.loadFailed", { error: s.loadError })}
        </Alert>
      )}
      {Body && (!needsSnapshot || s.snapshot) && (
        <SettingsPageValues.Provider value={context}>
          <PageBoundary key={s.pageId} pageId={s.pageId}>
            <Body />
          </PageBoundary>
        </SettingsPageValues.Provider>
      )}
    </section>
  );
}

const crumbTitle = (tree: SettingsTreeNode[], id: string) => pathTo(tree, id).at(-1)?.title ?? "";

// ---- The footer ------------------------------------------------------------------------------

export function SettingsFooter({ s, onClose }: { s: SettingsDialogState; onClose: () => void }) {
  const pending = hasPending(s);
  const ok = () => void applySettings().then((all) => all && onClose());
  const buttons = [
    <Button key="ok" variant="primary" disabled={s.saving} onClick={ok}>
      {text("settings.ok")}
    </Button>,
    <Button key="cancel" onClick={onClose}>
      {text("settings.cancel")}
    </Button>,
    <Button key="apply" disabled={!pending || s.saving} onClick={() => void applySettings()}>
      {text("settings.apply")}
    </Button>,
  ];
  const mac = /Mac/.test(globalThis.navigator?.platform ?? "");
  return (
    <div className="tk-set-footer-row">
      <div className="tk-set-status" role="status">
        {s.error && text("settings.couldNotSave", { error: s.error })}
      </div>
      <div className="tk-set-buttons">{mac ? [buttons[1], buttons[2], buttons[0]] : buttons}</div>
    </div>
  );
}

// The tree and the page side by side.
export function SettingsDialogBody() {
  useCurrentLanguage();
  const s = useStore(settingsDialog);
  const tree = useTree();
  // A page that is not there (not registered yet, or not here) gives way to the first one.
  const missing = pathTo(tree, s.pageId).length === 0;
  useEffect(() => {
    const first = matchingPages(tree)[0];
    if (missing && first) showPage(first.id);
  }, [missing, tree]);
  return (
    <SearchWords.Provider value={queryWords(s.query)}>
      <div className="tk-set-dialog">
        <SettingsTree s={s} tree={tree} />
        <PagePane s={s} tree={tree} />
      </div>
    </SearchWords.Provider>
  );
}

export const dialogTitle = (s: SettingsDialogState) =>
  text(s.newProjects ? "settings.title.newProjects" : "settings.title");

// The dialog inside a window that could not make a settings window; closing only hides it.
export function ModalSettingsDialog({ onClose }: { onClose: () => void }) {
  const s = useStore(settingsDialog);
  if (!s.open || !s.modal) return null;
  return (
    <Dialog
      id="settings"
      className="tk-set-modal"
      title={dialogTitle(s)}
      resizable
      width={980}
      onClose={onClose}
      footer={<SettingsFooter s={s} onClose={onClose} />}
    >
      <SettingsDialogBody />
    </Dialog>
  );
}
