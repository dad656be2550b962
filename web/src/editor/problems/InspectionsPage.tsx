// The Inspections page: the profile in effect ("Default" in the application's settings, "Project
// Default" in the project's) and, per inspection, whether it runs and the level it is shown at. The
// inspections are the built-in ones and the sources the open threads' problems came from.
import { Checkbox, Select } from "../../components";
import { registerSettingsPage, useSettingsPage, type SettingsScope } from "../../floor/settingsPages";
import { text } from "../../i18n";
import { LEVELS } from "../lsp/problems";
import { knownSources } from "../lsp/diagnostics";
import { FILE_REFERENCES_SOURCE } from "./fileReferences";

const K = (k: string) => `editor.inspections.${k}`;
const record = (v: unknown): Record<string, unknown> =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};

const GROUPS: { key: string; sources: () => { id: string; label: string }[] }[] = [
  { key: "group.proofreading", sources: () => [{ id: "builtin:spelling", label: text(K("builtin.spelling")) }] },
  { key: "group.general", sources: () => [{ id: FILE_REFERENCES_SOURCE, label: text(K("builtin.fileReferences")) }] },
  {
    key: "group.other",
    sources: () =>
      knownSources()
        .filter((s) => !s.startsWith("builtin:"))
        .map((s) => ({ id: s, label: s.replace(/^(lsp|inspect):/, "") })),
  },
];

function InspectionsPage() {
  const page = useSettingsPage();
  const setting = record(page.value("inspections"));
  const profile = setting.profile === "project" ? "project" : "default";
  const scope: SettingsScope = profile === "project" ? "project" : "global";
  const map = record(page.value(`inspections.${profile}`, scope));
  const change = (id: string, patch: Record<string, unknown>) =>
    page.set(`inspections.${profile}`, { ...map, [id]: { ...record(map[id]), ...patch } }, scope);
  return (
    <div className="inspections-settings">
      <label>
        {text(K("profileLabel"))}{" "}
        <Select
          aria-label={text(K("profileInEffect"))}
          value={profile}
          onChange={(e) => page.set("inspections.profile", e.target.value, "global")}
        >
          <option value="default">{text(K("profile.default"))}</option>
          {page.projectScopeOffered ? <option value="project">{text(K("profile.project"))}</option> : null}
        </Select>
      </label>
      <p className="tk-set-hint">{text(profile === "project" ? K("storedInProject") : K("storedInIde"))}</p>
      <div role="tree" aria-label={text(K("listLabel"))}>
        {GROUPS.map((g) => (
          <div key={g.key} role="group" aria-label={text(K(g.key))}>
            <div className="editor-problems-file">{text(K(g.key))}</div>
            {g.sources().map((s) => {
              const entry = record(map[s.id]);
              return (
                <div key={s.id} role="treeitem" aria-selected={false} className="editor-problems-row">
                  <Checkbox
                    label={s.label}
                    checked={entry.enabled !== false}
                    onChange={(e) => change(s.id, { enabled: e.target.checked })}
                  />{" "}
                  <Select
                    aria-label={text(K("severityLabel"), { name: s.label })}
                    value={typeof entry.severity === "string" ? entry.severity : ""}
                    onChange={(e) => change(s.id, { severity: e.target.value || undefined })}
                  >
                    <option value="">{text(K("levelDefault"))}</option>
                    {LEVELS.map((l) => (
                      <option key={l} value={l}>
                        {text(K(`level.${l}`))}
                      </option>
                    ))}
                  </Select>
                </div>
              );
            })}
          </div>
        ))}
      </div>
    </div>
  );
}

registerSettingsPage({
  id: "editor.inspections",
  titleKey: K("title"),
  groupKey: "settings.group.editor",
  order: 44,
  projectScope: true,
  labelKeys: ["profileLabel", "group.proofreading", "group.general", "group.other"].map(K),
  component: InspectionsPage,
});
