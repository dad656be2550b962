// The Inspections page: the inspection profile in effect and the profiles to choose from ("Default"
// in the application's settings, "Project Default" in the project's, and named ones in either), the
// profile actions, and a searchable tree of the inspections (the built-in ones and the sources the
// problems came from) with, for the one selected, its level, its options and its codes' entries.
import { useEffect, useState } from "react";
import { Button, Checkbox, Confirm, Input, SearchBox, Select } from "../../components";
import { registerSettingsPage, useSettingsPage, type SettingsPageContext } from "../../floor/settingsPages";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { LEVELS } from "../lsp/problems";
import { FILE_REFERENCES_SOURCE } from "./fileReferences";
import "./inspections.css";
import { followKnownInspections, knownInspectionsHere } from "./known";
import {
  copyProfile,
  deleteProfile,
  nameProblem,
  overridesWrite,
  profileById,
  profileList,
  renameProfile,
  restoreDefaults,
  type ProfileLayers,
  type ProfileRef,
  type ProfileStore,
  type ProfileWrite,
} from "./profiles";

const K = (k: string) => `editor.inspections.${k}`;
const record = (v: unknown): Record<string, unknown> =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};

const SPELLING = "builtin:spelling";
const SPELLING_OPTIONS = ["processCode", "processLiterals", "processComments"];

interface Inspection {
  id: string;
  label: string;
  codes: string[];
}

function groups(known: Record<string, string[]>): { key: string; items: Inspection[] }[] {
  return [
    { key: "group.proofreading", items: [{ id: SPELLING, label: text(K("builtin.spelling")), codes: [] }] },
    {
      key: "group.general",
      items: [{ id: FILE_REFERENCES_SOURCE, label: text(K("builtin.fileReferences")), codes: [] }],
    },
    {
      key: "group.other",
      items: Object.entries(known)
        .filter(([s]) => !s.startsWith("builtin:"))
        .map(([s, codes]) => ({ id: s, label: s.replace(/^(lsp|inspect):/, ""), codes })),
    },
  ];
}

function layersOf(page: SettingsPageContext): ProfileLayers {
  return {
    global: {
      default: page.value("inspections.default", "global"),
      ideProfiles: page.value("inspections.ideProfiles", "global"),
    },
    project: page.projectScopeOffered
      ? {
          project: page.value("inspections.project", "project"),
          projectProfiles: page.value("inspections.projectProfiles", "project"),
        }
      : {},
  };
}

type Pending = { kind: "copy"; to: ProfileStore } | { kind: "rename" } | { kind: "delete" } | null;

function NameForm({
  title,
  initial,
  problem,
  onDone,
}: {
  title: string;
  initial: string;
  problem: (name: string) => string | null;
  onDone: (name: string | null) => void;
}) {
  const [name, setName] = useState(initial);
  const why = problem(name);
  return (
    <form
      role="group"
      aria-label={title}
      className="inspections-name"
      onSubmit={(e) => {
        e.preventDefault();
        if (!why) onDone(name.trim());
      }}
    >
      <strong>{title}</strong>{" "}
      <label>
        {text(K("name"))}{" "}
        <Input
          autoFocus
          value={name}
          aria-invalid={why !== null}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              e.stopPropagation();
              onDone(null);
            }
          }}
        />
      </label>{" "}
      <Button type="submit" variant="primary" disabled={why !== null}>
        {text(K("ok"))}
      </Button>{" "}
      <Button type="button" onClick={() => onDone(null)}>
        {text("common.cancel")}
      </Button>
      {why ? (
        <p role="alert" className="tk-set-hint">
          {why}
        </p>
      ) : null}
    </form>
  );
}

function InspectionsPage() {
  const page = useSettingsPage();
  const known = useStore(knownInspectionsHere);
  useEffect(() => followKnownInspections(), []);
  const layers = layersOf(page);
  const list = profileList(
    layers,
    { default: text(K("profile.default")), project: text(K("profile.project")) },
    page.projectScopeOffered,
  );
  const profile = profileById(list, page.value("inspections.profile", "global"));
  const map = profile.overrides;
  const [selected, setSelected] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [collapsed, setCollapsed] = useState<Set<string>>(new Set());
  const [pending, setPending] = useState<Pending>(null);

  const apply = (writes: ProfileWrite[]) => writes.forEach((w) => page.set(w.key, w.value, w.scope));
  const choose = (id: string) => page.set("inspections.profile", id, "global");
  const writeMap = (next: Record<string, unknown>) => apply([overridesWrite(layers, profile, next)]);
  const change = (id: string, patch: Record<string, unknown>) => {
    const entry = { ...record(map[id]), ...patch };
    for (const [k, v] of Object.entries(patch)) if (v === undefined) delete entry[k];
    writeMap({ ...map, [id]: entry });
  };
  const remove = (id: string) => {
    const next = { ...map };
    delete next[id];
    writeMap(next);
  };

  const all = groups(known);
  const q = query.trim().toLowerCase();
  const shown = all
    .map((g) => ({
      ...g,
      items: g.items.filter(
        (i) => q === "" || i.label.toLowerCase().includes(q) || text(K(g.key)).toLowerCase().includes(q),
      ),
    }))
    .filter((g) => g.items.length > 0);
  const current = all.flatMap((g) => g.items).find((i) => i.id === selected) ?? null;
  const problemText = (name: string, except: ProfileRef | null) => {
    const why = nameProblem(list, name, except);
    return why === "nameTaken" ? text(K("nameTaken"), { name: name.trim() }) : why ? text(K(why)) : null;
  };
  const canProject = page.projectScopeOffered;

  return (
    <div className="inspections-settings">
      <label>
        {text(K("profileLabel"))}{" "}
        <Select aria-label={text(K("profileInEffect"))} value={profile.id} onChange={(e) => choose(e.target.value)}>
          {(["ide", "project"] as const).map((stored) => {
            const of = list.filter((p) => p.stored === stored);
            return of.length === 0 ? null : (
              <optgroup key={stored} label={text(K(stored === "ide" ? "storedInIde" : "storedInProject"))}>
                {of.map((p) => (
                  <option key={p.id} value={p.id}>
                    {p.name}
                  </option>
                ))}
              </optgroup>
            );
          })}
        </Select>
      </label>
      <p className="tk-set-hint">{text(profile.stored === "project" ? K("storedInProject") : K("storedInIde"))}</p>
      <div role="toolbar" aria-label={text(K("profileActions"))} className="inspections-actions">
        <Button onClick={() => setPending({ kind: "copy", to: profile.stored })}>{text(K("copyHere"))}</Button>
        {profile.stored === "ide" && canProject ? (
          <Button onClick={() => setPending({ kind: "copy", to: "project" })}>{text(K("copyToProject"))}</Button>
        ) : null}
        {profile.stored === "project" ? (
          <Button onClick={() => setPending({ kind: "copy", to: "ide" })}>{text(K("copyToIde"))}</Button>
        ) : null}
        {profile.key !== null ? (
          <Button onClick={() => setPending({ kind: "rename" })}>{text(K("rename"))}</Button>
        ) : null}
        <Button onClick={() => apply(restoreDefaults(layers, profile))}>{text(K("restoreDefaults"))}</Button>
        {profile.key !== null ? (
          <Button variant="destructive" onClick={() => setPending({ kind: "delete" })}>
            {text(K("delete"))}
          </Button>
        ) : null}
      </div>
      {pending?.kind === "copy" ? (
        <NameForm
          key={`copy-${pending.to}`}
          title={text(K("copyProfile"))}
          initial={text(K("copyName"), { name: profile.name })}
          problem={(n) => problemText(n, null)}
          onDone={(name) => {
            setPending(null);
            if (name === null) return;
            const made = copyProfile(layers, profile, pending.to, name);
            apply(made.writes);
            choose(made.id);
          }}
        />
      ) : null}
      {pending?.kind === "rename" ? (
        <NameForm
          key="rename"
          title={text(K("renameProfile"))}
          initial={profile.name}
          problem={(n) => problemText(n, profile)}
          onDone={(name) => {
            setPending(null);
            if (name !== null) apply(renameProfile(layers, profile, name));
          }}
        />
      ) : null}
      {pending?.kind === "delete" ? (
        <Confirm
          inline
          title={text(K("deleteProfile"))}
          message={
            <>
              <p>{text(K("deleteConfirm"), { name: profile.name })}</p>
              <p>{text(K("deleteBody"))}</p>
            </>
          }
          destructive
          confirmLabel={text(K("delete"))}
          onCancel={() => setPending(null)}
          onConfirm={() => {
            setPending(null);
            apply(deleteProfile(layers, profile));
            choose(profile.stored === "project" ? "project" : "default");
          }}
        />
      ) : null}
      <div className="inspections-tools">
        <SearchBox value={query} onChange={setQuery} label={text(K("search"))} clearLabel={text(K("clearSearch"))} />{" "}
        <Button variant="ghost" onClick={() => setCollapsed(new Set())}>
          {text(K("expandAll"))}
        </Button>{" "}
        <Button variant="ghost" onClick={() => setCollapsed(new Set(all.map((g) => g.key)))}>
          {text(K("collapseAll"))}
        </Button>
      </div>
      <div className="inspections-body">
        <div role="tree" aria-label={text(K("listLabel"))} className="inspections-tree">
          {shown.length === 0 ? <p className="tk-set-hint">{text(K("nothing"))}</p> : null}
          {shown.map((g) => {
            const open = q !== "" || !collapsed.has(g.key);
            return (
              <div key={g.key} role="group" aria-label={text(K(g.key))}>
                <button
                  type="button"
                  className="editor-problems-file"
                  aria-expanded={open}
                  onClick={() =>
                    setCollapsed((c) => {
                      const next = new Set(c);
                      if (next.has(g.key)) next.delete(g.key);
                      else next.add(g.key);
                      return next;
                    })
                  }
                >
                  {open ? "▾" : "▸"} {text(K(g.key))}
                </button>
                {open
                  ? g.items.map((s) => (
                      <div
                        key={s.id}
                        role="treeitem"
                        aria-selected={selected === s.id}
                        aria-label={s.label}
                        className="editor-problems-row"
                        onClick={() => setSelected(s.id)}
                      >
                        <Checkbox
                          aria-label={s.label}
                          checked={record(map[s.id]).enabled !== false}
                          onClick={(e) => e.stopPropagation()}
                          onChange={(e) => change(s.id, { enabled: e.target.checked })}
                        />{" "}
                        <span>{s.label}</span>
                      </div>
                    ))
                  : null}
              </div>
            );
          })}
        </div>
        <div className="inspections-detail" role="region" aria-label={text(K("settingsTitle"))}>
          {current ? (
            <InspectionDetail inspection={current} map={map} change={change} remove={remove} />
          ) : (
            <p className="tk-set-hint">{text(K("selectOne"))}</p>
          )}
        </div>
      </div>
    </div>
  );
}

function LevelSelect({ label, value, onChange }: { label: string; value: unknown; onChange: (v: string) => void }) {
  return (
    <Select
      aria-label={label}
      value={typeof value === "string" ? value : ""}
      onChange={(e) => onChange(e.target.value)}
    >
      <option value="">{text(K("levelDefault"))}</option>
      {LEVELS.map((l) => (
        <option key={l} value={l}>
          {text(K(`level.${l}`))}
        </option>
      ))}
    </Select>
  );
}

function InspectionDetail({
  inspection,
  map,
  change,
  remove,
}: {
  inspection: Inspection;
  map: Record<string, unknown>;
  change: (id: string, patch: Record<string, unknown>) => void;
  remove: (id: string) => void;
}) {
  const [code, setCode] = useState("");
  const entry = record(map[inspection.id]);
  const options = record(entry.options);
  const prefix = `${inspection.id}:`;
  const codes = Object.keys(map)
    .filter((k) => k.startsWith(prefix))
    .map((k) => k.slice(prefix.length))
    .sort();
  const add = () => {
    const c = code.trim();
    if (c === "" || codes.includes(c)) return;
    change(`${prefix}${c}`, { enabled: true });
    setCode("");
  };
  const listId = `inspection-seen-${inspection.id.replace(/[^A-Za-z0-9]/g, "-")}`;
  return (
    <div>
      <h3 className="tk-h3">{inspection.label}</h3>
      <label>
        {text(K("severity"))}{" "}
        <LevelSelect
          label={text(K("severityLabel"), { name: inspection.label })}
          value={entry.severity}
          onChange={(v) => change(inspection.id, { severity: v || undefined })}
        />
      </label>{" "}
      <Button variant="ghost" onClick={() => remove(inspection.id)}>
        {text(K("resetToDefault"))}
      </Button>
      {inspection.id === SPELLING ? (
        <fieldset>
          <legend>{text(K("options"))}</legend>
          {SPELLING_OPTIONS.map((o) => (
            <Checkbox
              key={o}
              label={text(K(`option.${o}`))}
              checked={options[o] !== false}
              onChange={(e) => change(inspection.id, { options: { ...options, [o]: e.target.checked } })}
            />
          ))}
        </fieldset>
      ) : null}
      <fieldset>
        <legend>{text(K("codeOf"), { name: inspection.label })}</legend>
        {codes.map((c) => {
          const of = record(map[`${prefix}${c}`]);
          return (
            <div key={c} className="editor-problems-row">
              <Checkbox
                label={c}
                checked={of.enabled !== false}
                onChange={(e) => change(`${prefix}${c}`, { enabled: e.target.checked })}
              />{" "}
              <LevelSelect
                label={text(K("levelOf"), { name: `${inspection.label} ${c}` })}
                value={of.severity}
                onChange={(v) => change(`${prefix}${c}`, { severity: v || undefined })}
              />{" "}
              <Button
                variant="ghost"
                aria-label={text(K("removeCode"), { code: c })}
                onClick={() => remove(`${prefix}${c}`)}
              >
                {text(K("remove"))}
              </Button>
            </div>
          );
        })}
        <Input
          aria-label={text(K("addCodeTo"), { name: inspection.label })}
          placeholder={text(K("codePlaceholder"))}
          list={inspection.codes.length ? listId : undefined}
          value={code}
          onChange={(e) => setCode(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              add();
            }
          }}
        />{" "}
        <Button onClick={add} disabled={code.trim() === ""}>
          {text(K("addCode"))}
        </Button>
        {inspection.codes.length ? (
          <>
            <datalist id={listId}>
              {inspection.codes.map((c) => (
                <option key={c} value={c} />
              ))}
            </datalist>{" "}
            <Select aria-label={text(K("seenPlaceholder"))} value="" onChange={(e) => setCode(e.target.value)}>
              <option value="">{text(K("seenPlaceholder"))}</option>
              {inspection.codes.map((c) => (
                <option key={c} value={c}>
                  {c}
                </option>
              ))}
            </Select>
            <p className="tk-set-hint">{text(K("seenOf"), { codes: inspection.codes.join(", ") })}</p>
          </>
        ) : null}
      </fieldset>
    </div>
  );
}

registerSettingsPage({
  id: "editor.inspections",
  titleKey: K("title"),
  groupKey: "settings.group.editor",
  order: 44,
  projectScope: true,
  labelKeys: [
    "profileLabel",
    "group.proofreading",
    "group.general",
    "group.other",
    "builtin.spelling",
    "builtin.fileReferences",
  ].map(K),
  component: InspectionsPage,
});
