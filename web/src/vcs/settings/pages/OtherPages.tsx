// The pages "Version Control › Directory Mappings", "› Issue Navigation", "› Log" and "› GitHub".
import { useEffect, useRef, useState } from "react";
import { Alert, Button, Checkbox, ContextMenu, Empty, Input, Table } from "../../../components";
import { useLoad } from "../../../floor/useLoad";
import { logged } from "../../../floor/notifications";
import { text, useCurrentLanguage } from "../../../i18n";
import { useSettingsPage } from "../../../floor/settingsPages";
import { useStore } from "../../../state";
import { logOptions, setLogOption } from "../../log/logStore";
import type { LogOptions } from "../../log/model";
import { vcsRootsOfWindow } from "../api";
import { invalidIssuePatterns, type IssueLink } from "../store";
import { Section, settingKeys, useVcsValues } from "./controls";
import { setVcsPageValue } from "./pageStore";

export function MappingsPage() {
  useCurrentLanguage();
  const { data: roots } = useLoad(
    () =>
      vcsRootsOfWindow().then(
        (list) => (Array.isArray(list) ? list.map((r) => r.root) : []),
        logged("the repositories of the window could not be read", []),
      ),
    [],
  );
  if (roots === undefined) return null;
  return (
    <Table
      caption={text("vcs.settings.mappings.table")}
      columns={[text("vcs.settings.mappings.directory"), text("vcs.settings.mappings.vcs")]}
      rows={
        roots.length === 0
          ? [{ key: "none", cells: [text("vcs.settings.mappings.noProject"), ""] }]
          : roots.map((root) => ({
              key: root,
              cells: [text("vcs.settings.mappings.projectRoot", { root }), text("vcs.settings.mappings.git")],
            }))
      }
    />
  );
}

// The presets' link templates name example trackers.
const ISSUE_PRESETS = {
  jira: { pattern: "[A-Z][A-Z0-9]+-\\d+", link: "https://jira.example.com/browse/$0" },
  youTrack: { pattern: "[A-Z][A-Z0-9]+-\\d+", link: "https://youtrack.example.com/issue/$0" },
  gitHub: { pattern: "#(\\d+)", link: "https://github.com/example/repository/issues/$1" },
} as const;

export function IssueNavigationPage() {
  useCurrentLanguage();
  const stored = useVcsValues().issueNavigation;
  // The rows as edited; written when a field is left, a row added or removed.
  const [rows, setRows] = useState<IssueLink[]>(stored);
  const editing = useRef(false);
  useEffect(() => {
    if (!editing.current) setRows(stored);
  }, [stored]);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const save = (next: IssueLink[]) => {
    editing.current = false;
    setRows(next);
    void setVcsPageValue("issueNavigation", next);
  };
  const edit = (index: number, field: keyof IssueLink, value: string) => {
    editing.current = true;
    setRows((r) => r.map((row, i) => (i === index ? { ...row, [field]: value } : row)));
  };
  const invalid = invalidIssuePatterns(rows);
  const preset = (p: IssueLink) => save([...rows, { ...p }]);
  return (
    <div data-setting-keys={settingKeys("issueNavigation")}>
      <p className="tk-hint">{text("vcs.settings.issues.hint")}</p>
      {rows.length === 0 ? (
        <Empty>{text("vcs.settings.issues.empty")}</Empty>
      ) : (
        <Table
          caption={text("vcs.settings.issues.links")}
          columns={[text("vcs.settings.issues.id"), text("vcs.settings.issues.link"), ""]}
          rows={rows.map((row, i) => ({
            key: String(i),
            label: text("vcs.settings.issues.rowOf", { n: i + 1 }),
            cells: [
              <Input
                key="pattern"
                aria-label={text("vcs.settings.issues.id")}
                placeholder={text("vcs.settings.issues.idPlaceholder")}
                value={row.pattern}
                aria-invalid={invalid.includes(row.pattern) || undefined}
                onChange={(e) => edit(i, "pattern", e.target.value)}
                onBlur={() => save(rows)}
              />,
              <Input
                key="link"
                aria-label={text("vcs.settings.issues.link")}
                placeholder={text("vcs.settings.issues.linkPlaceholder")}
                value={row.link}
                onChange={(e) => edit(i, "link", e.target.value)}
                onBlur={() => save(rows)}
              />,
              <Button key="remove" size="sm" variant="ghost" onClick={() => save(rows.filter((_, j) => j !== i))}>
                {text("vcs.settings.issues.remove")}
              </Button>,
            ],
          }))}
        />
      )}
      {invalid.length > 0 && (
        <Alert tone="warning" selectable>
          {text("vcs.settings.issues.invalid", { patterns: invalid.join(", ") })}
        </Alert>
      )}
      <div className="vcs-set-inline">
        <Button size="sm" icon="plus" onClick={() => save([...rows, { pattern: "", link: "" }])}>
          {text("vcs.settings.issues.add")}
        </Button>
        <Button
          size="sm"
          aria-haspopup="menu"
          onClick={(e) => {
            const box = e.currentTarget.getBoundingClientRect();
            setMenu({ x: box.left, y: box.bottom });
          }}
        >
          {text("vcs.settings.issues.addPattern")}
        </Button>
      </div>
      {menu && (
        <ContextMenu
          at={menu}
          onClose={() => setMenu(null)}
          items={[
            { label: text("vcs.settings.issues.addJira"), action: () => preset(ISSUE_PRESETS.jira) },
            { label: text("vcs.settings.issues.addYouTrack"), action: () => preset(ISSUE_PRESETS.youTrack) },
            { label: text("vcs.settings.issues.addGitHub"), action: () => preset(ISSUE_PRESETS.gitHub) },
          ]}
        />
      )}
    </div>
  );
}

type BooleanOption = { [K in keyof LogOptions]: LogOptions[K] extends boolean ? K : never }[keyof LogOptions];

function LogCheck({ option, label }: { option: BooleanOption; label: string }) {
  const options = useStore(logOptions);
  return (
    <div className="vcs-set-row" data-setting-keys={`vcs.log.${option}`}>
      <Checkbox label={label} checked={options[option]} onChange={(e) => setLogOption(option, e.target.checked)} />
    </div>
  );
}

// The log view's own options, kept with them in the browser's storage.
export function LogPage() {
  useCurrentLanguage();
  return (
    <>
      <p className="tk-hint">{text("vcs.settings.log.storedHere")}</p>
      <LogCheck option="compactRefs" label={text("vcs.settings.log.compactRefs")} />
      <LogCheck option="tagNames" label={text("vcs.settings.log.tagNames")} />
      <LogCheck option="commitTimestamp" label={text("vcs.settings.log.commitTimestamp")} />
      <LogCheck option="refsOnLeft" label={text("vcs.settings.log.refsOnLeft")} />
      <Section title={text("vcs.settings.log.visibleColumns")}>
        <LogCheck option="showAuthor" label={text("vcs.settings.log.showAuthor")} />
        <LogCheck option="showHash" label={text("vcs.settings.log.showHash")} />
        <LogCheck option="showDate" label={text("vcs.settings.log.showDate")} />
      </Section>
    </>
  );
}

// How the workbench reaches GitHub: a proposal on a GitHub remote opens with gh, which gets the
// GH_TOKEN secret when one is saved; both are set on the Forge page.
export function GitHubPage() {
  useCurrentLanguage();
  const page = useSettingsPage();
  return (
    <>
      <p>{text("vcs.settings.github.hint")}</p>
      <p className="tk-hint">{text("vcs.settings.github.issues")}</p>
      <Button variant="link" onClick={() => page.open("tarnwick.forge")}>
        {text("vcs.settings.github.forge")}
      </Button>
      <Button variant="link" onClick={() => page.open("vcs.issueNavigation")}>
        {text("vcs.settings.page.issueNavigation")}
      </Button>
    </>
  );
}
