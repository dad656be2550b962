// The rows the Actions menu adds for each reported problem under the selection: turn its inspection
// off, or give it another level, in the inspection profile in effect.
import type { EditorView } from "@codemirror/view";
import { menuItem, type MenuItem } from "../../floor/menus";
import { reportFailure } from "../../floor/notifications";
import { text } from "../../i18n";
import { editorSettingsSet } from "../api";
import { fileOf, type LanguageContext } from "../lsp/context";
import { forEachDiagnostic } from "@codemirror/lint";
import { inspectionProfile, problemStore, shownSource } from "../lsp/diagnostics";
import { LEVELS, type Level } from "../lsp/problems";
import { threadPrefs } from "../manager";

type Override = { enabled?: boolean; severity?: Level };

const record = (v: unknown): Record<string, unknown> =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};

// Where the profile in effect keeps its overrides: the setting's key and the layer that holds it.
/** @testOnly */
export function profileTarget(setting: unknown): {
  key: string;
  scope: "global" | "project";
  map: Record<string, unknown>;
} {
  const s = record(setting);
  const name = typeof s.profile === "string" ? s.profile : "default";
  const named = (table: string, key: string) => ({
    key: `inspections.${table}.${key}.overrides`,
    map: record(record(record(s[table])[key]).overrides),
  });
  if (name === "project") return { key: "inspections.project", scope: "project", map: record(s.project) };
  if (name.startsWith("ide:") && record(s.ideProfiles)[name.slice(4)])
    return { ...named("ideProfiles", name.slice(4)), scope: "global" };
  if (name.startsWith("project:") && record(s.projectProfiles)[name.slice(8)])
    return { ...named("projectProfiles", name.slice(8)), scope: "project" };
  if (name.startsWith("project:")) return { key: "inspections.project", scope: "project", map: record(s.project) };
  return { key: "inspections.default", scope: "global", map: record(s.default) };
}

// The profile's override map with `name`'s entry changed.
/** @testOnly */
export function withOverride(map: Record<string, unknown>, name: string, change: Override): Record<string, unknown> {
  return { ...map, [name]: { ...record(map[name]), ...change } };
}

export async function writeOverride(threadId: string, name: string, change: Override): Promise<void> {
  const target = profileTarget(threadPrefs(threadId).get().lsp.inspections);
  try {
    await editorSettingsSet(threadId, target.key, withOverride(target.map, name, change), target.scope);
  } catch (e) {
    reportFailure(text("editor.intentions.profileFailed"), e);
  }
}

// The inspection names (a source, or a source and its code) of the problems the selection touches:
// the marks drawn (which follow the typing) matched to the reported items by source and message.
function inspectionsUnder(lc: LanguageContext, view: EditorView): string[] {
  const { root, path } = fileOf(lc.ctx);
  const { from, to } = view.state.selection.main;
  const touched = new Set<string>();
  forEachDiagnostic(view.state, (d, start, end) => {
    if (start <= to && end >= from) touched.add(`${d.source ?? ""}\u0000${d.message}`);
  });
  const names = new Set<string>();
  for (const e of problemStore(lc.ctx.threadId).fileEntries(root, path, inspectionProfile(lc.ctx.threadId))) {
    const code = e.diagnostic.code;
    if (!e.source || !touched.has(`${shownSource(e)}\u0000${e.diagnostic.message}`)) continue;
    names.add(code !== undefined ? `${e.source}:${code}` : e.source);
  }
  return [...names];
}

export function inspectionRows(lc: LanguageContext, view: EditorView): MenuItem[] {
  const threadId = lc.ctx.threadId;
  return inspectionsUnder(lc, view).flatMap((name) => [
    menuItem(`inspection.disable.${name}`, text("editor.intentions.disableInspection", { name }), () => {
      void writeOverride(threadId, name, { enabled: false }).then(() => view.focus());
    }),
    ...LEVELS.map((level) =>
      menuItem(
        `inspection.severity.${name}.${level}`,
        text("editor.intentions.setSeverity", { name, level: text(`editor.intentions.level.${level}`) }),
        () => void writeOverride(threadId, name, { severity: level }).then(() => view.focus()),
      ),
    ),
  ]);
}
