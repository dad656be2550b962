// The welcome screen of a window without project: the brand, the recent projects with a search, and
// the ways in. Opening goes through the open policy (./open).
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import {
  Alert,
  Button,
  Checkbox,
  ContextMenu,
  Empty,
  Field,
  IconButton,
  openDialogCount,
  SearchBox,
  Segmented,
  Select,
  type MenuEntry,
} from "../components";
import { copyText, reportFailure } from "../floor/notifications";
import { changeGlobalSetting, globalSetting, globalSettings, showGlobalSetting } from "../settings/store";
import { resolveScope, sizesOffered, useViewSettings, withScopeField, withTheme } from "../view";
import { text } from "../i18n";
import { errorKind, errorText } from "../ipc";
import { onFileDrag } from "../shell/api";
import { shellState } from "../shell/store";
import { useStore } from "../state";
import { projectReveal, type RecentProject } from "../projects/api";
import { searchProjects, shownPath } from "../projects/match";
import { openFolder, openProjectRoot, opening, pickAndOpen } from "../frame/open";
import { openGovernanceDialog } from "../governance/store";
import { projectsState } from "../projects/store";
import { ProjectTile } from "../projects/ProjectTile";
import { AppIcon } from "../frame/AppIcon";
import { openDialog } from "../frame/dialogs";
import { useForgetRecent } from "../frame/forgetRecent";
import { Highlighted, revealLabel as revealLabelOf } from "../frame/Highlighted";
import { KEYMAP_PAGE, openSettingsPage } from "../frame/settingsPage";
import "./welcome.css";

const revealLabel = () => revealLabelOf(text);
// The settings window's view page, which the Customize page's link opens.
const VIEW_PAGE = "tarnwick.view";

interface Notice {
  title: string;
  detail?: string;
  project?: RecentProject;
}

const PAGE = 8;

// The Customize page: theme, the IDE font size and whether the last project reopens at start.
function Customize() {
  const { view, theme, changeView } = useViewSettings();
  const settings = useStore(globalSettings);
  const reopen = globalSetting(settings, "general.reopenLastProject") !== false;
  const size = resolveScope(view, "app").size ?? 13;
  return (
    <div className="welcome-customize">
      <Field label={text("welcome.customize.theme.section")}>
        <Segmented
          label={text("welcome.customize.theme")}
          value={theme}
          onChange={(t) => void changeView(withTheme(view, t))}
          options={[
            { value: "light", label: text("welcome.customize.theme.light") },
            { value: "dark", label: text("welcome.customize.theme.dark") },
          ]}
        />
      </Field>
      <Field label={text("welcome.customize.accessibility")}>
        <Select
          aria-label={text("welcome.customize.fontSize")}
          value={size}
          onChange={(e) => void changeView(withScopeField(view, "app", "size", Number(e.target.value)))}
        >
          {sizesOffered("app").map((n) => (
            <option key={n} value={n}>
              {n}
            </option>
          ))}
        </Select>
      </Field>
      <Field label={text("welcome.customize.startup")}>
        <Checkbox
          label={text("welcome.customize.reopen")}
          checked={reopen}
          onChange={(e) => {
            // A choice that was not saved shows as it is stored, and says so.
            void changeGlobalSetting("general.reopenLastProject", e.target.checked).catch((error: unknown) => {
              showGlobalSetting("general.reopenLastProject", globalSetting(settings, "general.reopenLastProject"));
              reportFailure(text("welcome.customize.reopenNotSaved"), error);
            });
          }}
        />
      </Field>
      <div>
        <Button variant="link" className="welcome-link" onClick={() => openSettingsPage(VIEW_PAGE)}>
          {text("welcome.customize.all")}
        </Button>
      </div>
    </div>
  );
}

export function Welcome() {
  const { recent, recentReady } = useStore(projectsState);
  const { home, homeRead } = useStore(shellState);
  const busy = useStore(opening);
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const [menu, setMenu] = useState<{ at: { x: number; y: number }; project: RecentProject } | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const removal = useForgetRecent<RecentProject>({
    onFailure: (e) => setNotice({ title: text("welcome.open.failed"), detail: errorText(e) }),
    onForget: () => setNotice(null),
  });
  const { hidden, forget } = removal;
  const [page, setPage] = useState<"projects" | "customize">("projects");
  const [dragging, setDragging] = useState(false);
  const [manage, setManage] = useState<{ x: number; y: number } | null>(null);

  // A folder dropped on the screen opens like a chosen one; drops wait while a dialog is open.
  useEffect(
    () =>
      onFileDrag((drag) => {
        if (drag.kind === "enter") setDragging(true);
        else if (drag.kind === "leave") setDragging(false);
        else {
          setDragging(false);
          if (openDialogCount() > 0 || drag.paths.length === 0) return;
          setNotice(null);
          void openFolder(drag.paths[0], true);
        }
      }),
    [],
  );
  // The screen's menus are drawn in the portal layer, outside it: the root says the screen shows (a
  // `:root:has(.welcome)` rule instead had every node added anywhere restyle the whole page).
  useEffect(() => {
    document.documentElement.dataset.welcome = "";
    return () => {
      delete document.documentElement.dataset.welcome;
    };
  }, []);
  const search = useRef<HTMLInputElement | null>(null);
  const list = useRef<HTMLUListElement>(null);

  const shown = recent.filter((p) => !hidden.has(p.id));
  const matches = useMemo(
    () =>
      searchProjects(
        query,
        shown,
        (p) => p.name,
        (p) => shownPath(p.root, home),
      ),
    [query, shown, home],
  );
  const current = Math.min(selected, Math.max(0, matches.length - 1));

  const open = async (project: RecentProject, newWindow = false) => {
    setNotice(null);
    const outcome = await openProjectRoot(project.root, { newWindow, welcome: true });
    if (outcome.ok || errorKind(outcome.error) === "projectLive") return;
    if (project.missing || errorKind(outcome.error) === "notAProject")
      setNotice({ title: text("welcome.open.notFound"), detail: project.root, project });
    else setNotice({ title: text("welcome.open.failed"), detail: errorText(outcome.error), project });
  };

  const rowMenu = (project: RecentProject): MenuEntry[] => [
    { label: text("welcome.row.open"), action: () => void open(project) },
    { label: text("welcome.row.openInNewWindow"), action: () => void open(project, true) },
    {
      label: revealLabel(),
      action: () =>
        void projectReveal(project.id).catch((e: unknown) => setNotice({ title: revealLabel(), detail: errorText(e) })),
    },
    { label: text("welcome.row.copyPath"), action: () => copyText(project.root) },
    { separator: true },
    { label: text("welcome.row.remove"), danger: true, action: () => removal.ask(project) },
  ];

  const onKey = (e: KeyboardEvent) => {
    const last = matches.length - 1;
    const move = (to: number) => {
      e.preventDefault();
      setSelected(Math.max(0, Math.min(last, to)));
    };
    const target = matches[current]?.item;
    if (e.key === "ArrowDown") move(current + 1);
    else if (e.key === "ArrowUp") move(current - 1);
    else if (e.key === "Home" && e.target !== search.current) move(0);
    else if (e.key === "End" && e.target !== search.current) move(last);
    else if (e.key === "PageDown") move(current + PAGE);
    else if (e.key === "PageUp") move(current - PAGE);
    else if (e.key === "Enter" && target) {
      e.preventDefault();
      void open(target);
    } else if (
      target &&
      ((e.key === "Delete" && (e.target !== search.current || search.current.selectionStart === query.length)) ||
        (e.key === "Backspace" && e.metaKey))
    ) {
      e.preventDefault();
      removal.ask(target);
    } else if (target && (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey))) {
      e.preventDefault();
      const row = list.current?.children[current]?.getBoundingClientRect();
      setMenu({ at: { x: row?.left ?? 0, y: row?.bottom ?? 0 }, project: target });
    } else if (e.target !== search.current && e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
      e.preventDefault();
      setQuery((q) => q + e.key);
      setSelected(0);
      search.current?.focus();
    }
  };

  const actions = (
    <div className="welcome-actions">
      <Button
        variant="primary"
        disabled={busy.size > 0}
        onClick={() => {
          setNotice(null);
          void pickAndOpen(true);
        }}
      >
        {text("welcome.action.open")}
      </Button>
      <Button
        onClick={() => openGovernanceDialog({ kind: "newProject", folder: null, notAProject: false, welcome: true })}
      >
        {text("welcome.action.new")}
      </Button>
      <Button onClick={() => openGovernanceDialog({ kind: "fromRepository", welcome: true })}>
        {text("welcome.action.clone")}
      </Button>
    </div>
  );

  return (
    <div className="welcome" onKeyDown={onKey}>
      <nav className="welcome-sidebar" aria-label={text("welcome.nav")}>
        <AppIcon size={128} />
        <div className="welcome-brand">
          <div>
            <div className="welcome-brand-name">{text("welcome.brand")}</div>
            <div className="welcome-version">0.2.1</div>
          </div>
        </div>
        <p className="welcome-tagline">{text("welcome.tagline")}</p>
        {(["projects", "customize"] as const).map((p) => (
          <button
            key={p}
            type="button"
            aria-current={page === p ? "page" : undefined}
            className={page === p ? "welcome-nav-item welcome-nav-item--active" : "welcome-nav-item"}
            onClick={() => setPage(p)}
          >
            {text(p === "projects" ? "welcome.nav.projects" : "welcome.nav.customize")}
          </button>
        ))}
        <IconButton
          icon="gear"
          className="welcome-manage"
          label={text("welcome.manage")}
          onClick={(e) => {
            const r = e.currentTarget.getBoundingClientRect();
            setManage({ x: r.left, y: r.bottom });
          }}
        />
      </nav>
      {page === "customize" ? (
        <section className="welcome-main" aria-label={text("welcome.nav.customize")}>
          <Customize />
        </section>
      ) : (
        <section className="welcome-main" aria-label={text("welcome.nav.projects")}>
          {notice && (
            <Alert tone="warning" selectable>
              <strong>{notice.title}</strong>
              {notice.detail && <div className="tk-id">{notice.detail}</div>}
              {notice.project && (
                <Button size="sm" onClick={() => forget(notice.project!)}>
                  {text("welcome.open.remove")}
                </Button>
              )}
            </Alert>
          )}
          {!recentReady || !homeRead ? null : shown.length === 0 ? (
            <div className="welcome-landing">
              <h1 className="tk-h1">{text("welcome.empty.title")}</h1>
              <p>{text("welcome.empty.text")}</p>
              <p className="welcome-hint">{text("welcome.empty.drop")}</p>
              {actions}
            </div>
          ) : (
            <>
              <div className="welcome-top">
                <SearchBox
                  autoFocus
                  label={text("welcome.search")}
                  value={query}
                  onChange={(v) => {
                    setQuery(v);
                    setSelected(0);
                  }}
                  onFocus={(e) => (search.current = e.currentTarget)}
                />
                {actions}
              </div>
              {matches.length === 0 ? (
                <Empty>{text("welcome.noMatches")}</Empty>
              ) : (
                <ul ref={list} className="welcome-list" role="listbox" aria-label={text("welcome.recent")} tabIndex={0}>
                  {matches.map((m, i) => (
                    <li
                      key={m.item.id}
                      role="option"
                      aria-selected={i === current}
                      className={i === current ? "welcome-row welcome-row--selected" : "welcome-row"}
                      onClick={() => setSelected(i)}
                      onDoubleClick={() => void open(m.item)}
                      onContextMenu={(e) => {
                        e.preventDefault();
                        setSelected(i);
                        setMenu({ at: { x: e.clientX, y: e.clientY }, project: m.item });
                      }}
                    >
                      <button
                        type="button"
                        className="welcome-row-open"
                        onClick={() => void open(m.item)}
                        aria-busy={busy.has(m.item.root) || undefined}
                      >
                        <ProjectTile name={m.item.name} />
                        <span className="welcome-row-text">
                          <span className="welcome-row-name">
                            <Highlighted value={m.item.name} at={m.name} />
                          </span>
                          <span className="welcome-row-path">
                            <Highlighted value={shownPath(m.item.root, home)} at={m.path} />
                          </span>
                        </span>
                        {busy.has(m.item.root) && <span className="tk-spinner" aria-hidden="true" />}
                      </button>
                      <IconButton
                        icon="more"
                        size="sm"
                        label={text("welcome.row.actions", { name: m.item.name })}
                        onClick={(e) => {
                          const r = e.currentTarget.getBoundingClientRect();
                          setMenu({ at: { x: r.left, y: r.bottom }, project: m.item });
                        }}
                      />
                    </li>
                  ))}
                </ul>
              )}
            </>
          )}
        </section>
      )}
      {dragging && <div className="welcome-drop">{text("welcome.drop")}</div>}
      {menu && <ContextMenu at={menu.at} items={rowMenu(menu.project)} onClose={() => setMenu(null)} />}
      {manage && (
        <ContextMenu
          at={manage}
          onClose={() => setManage(null)}
          items={[
            { label: text("welcome.gear.settings"), action: () => openSettingsPage() },
            { label: text("welcome.gear.keymap"), action: () => openSettingsPage(KEYMAP_PAGE) },
            { label: text("welcome.gear.about"), action: () => openDialog("about") },
          ]}
        />
      )}
      {removal.question}
    </div>
  );
}
