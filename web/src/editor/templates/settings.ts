// The template settings kept in local storage: switches, disabled ids, the user's own templates and
// the changes made to built-in ones. Every field is checked; what does not fit is dropped.
import { lookup } from "../../i18n";
import { BUILTIN_LIVE, DESCRIPTION_KEYS, type LiveTemplate, type PostfixTemplate } from "./builtins";
import { parseStored, writeStored } from "./stored";
import { isVariableName, type TemplateVariable } from "./language";

/** @testOnly */
export const TEMPLATES_KEY = "tarnwick.editor.templates";

export interface TemplateSettings {
  emmet: boolean;
  liveTemplates: boolean;
  liveShowInCompletion: boolean;
  postfix: boolean;
  postfixExpandWithTab: boolean;
  postfixShowInCompletion: boolean;
  disabledLive: string[];
  disabledPostfix: string[];
  userTemplates: LiveTemplate[];
  liveOverrides: Record<string, Partial<LiveTemplate>>;
}

/** @testOnly */
export const DEFAULT_TEMPLATE_SETTINGS: TemplateSettings = {
  emmet: true,
  liveTemplates: true,
  liveShowInCompletion: true,
  postfix: true,
  postfixExpandWithTab: true,
  postfixShowInCompletion: true,
  disabledLive: [],
  disabledPostfix: [],
  userTemplates: [],
  liveOverrides: {},
};

const MAX_TEMPLATES = 2000;
const MAX_BODY = 100_000;

const isStr = (x: unknown): x is string => typeof x === "string";
const strings = (x: unknown): string[] => (Array.isArray(x) ? x.filter(isStr).slice(0, MAX_TEMPLATES) : []);

function variablesOf(x: unknown): TemplateVariable[] {
  if (!Array.isArray(x)) return [];
  return x.flatMap((v) => {
    if (!v || typeof v !== "object") return [];
    const r = v as Record<string, unknown>;
    if (!isStr(r.name) || !isVariableName(r.name)) return [];
    return [
      {
        name: r.name,
        expression: isStr(r.expression) ? r.expression : "",
        defaultValue: isStr(r.defaultValue) ? r.defaultValue : "",
        skipIfDefined: r.skipIfDefined === true,
      },
    ];
  });
}

// A user template needs its id, abbreviation, body, group and contexts.
function readUserTemplate(x: unknown): LiveTemplate | null {
  if (!x || typeof x !== "object") return null;
  const r = x as Record<string, unknown>;
  if (!isStr(r.id) || !isStr(r.abbrev) || !isStr(r.body) || !isStr(r.group) || !Array.isArray(r.contexts)) return null;
  if (!r.id || !r.abbrev || r.body.length > MAX_BODY) return null;
  return {
    id: r.id,
    abbrev: r.abbrev,
    body: r.body,
    group: r.group,
    contexts: strings(r.contexts),
    description: isStr(r.description) ? r.description : "",
    variables: variablesOf(r.variables),
    scope: r.scope === "any" ? "any" : "code",
    kind: isStr(r.kind) ? r.kind : undefined,
  };
}

/** @testOnly */
export function readTemplateSettings(raw: string | null): TemplateSettings {
  const r = parseStored(raw);
  if (!r) return { ...DEFAULT_TEMPLATE_SETTINGS };
  const bool = (k: keyof TemplateSettings) =>
    typeof r[k] === "boolean" ? (r[k] as boolean) : (DEFAULT_TEMPLATE_SETTINGS[k] as boolean);
  const overrides: Record<string, Partial<LiveTemplate>> = {};
  if (r.liveOverrides && typeof r.liveOverrides === "object")
    for (const [id, o] of Object.entries(r.liveOverrides as Record<string, unknown>)) {
      if (!o || typeof o !== "object") continue;
      const x = o as Record<string, unknown>;
      const entry: Partial<LiveTemplate> = {};
      if (isStr(x.body)) entry.body = x.body;
      if (isStr(x.abbrev)) entry.abbrev = x.abbrev;
      if (isStr(x.description)) entry.description = x.description;
      if (Array.isArray(x.contexts)) entry.contexts = strings(x.contexts);
      if (x.variables) entry.variables = variablesOf(x.variables);
      if (x.scope === "any" || x.scope === "code") entry.scope = x.scope;
      overrides[id] = entry;
    }
  return {
    emmet: bool("emmet"),
    liveTemplates: bool("liveTemplates"),
    liveShowInCompletion: bool("liveShowInCompletion"),
    postfix: bool("postfix"),
    postfixExpandWithTab: bool("postfixExpandWithTab"),
    postfixShowInCompletion: bool("postfixShowInCompletion"),
    disabledLive: strings(r.disabledLive),
    disabledPostfix: strings(r.disabledPostfix),
    userTemplates: Array.isArray(r.userTemplates)
      ? r.userTemplates
          .slice(0, MAX_TEMPLATES)
          .map(readUserTemplate)
          .filter((t): t is LiveTemplate => t !== null)
      : [],
    liveOverrides: overrides,
  };
}

// Asked at every completion query, that is at every key: read again only when the stored text
// changed. What it answers is shared and only read.
let lastRead: { stored: string | null; settings: TemplateSettings } | null = null;
export function templateSettings(): TemplateSettings {
  try {
    const stored = localStorage.getItem(TEMPLATES_KEY);
    if (!lastRead || lastRead.stored !== stored) lastRead = { stored, settings: readTemplateSettings(stored) };
    return lastRead.settings;
  } catch {
    return { ...DEFAULT_TEMPLATE_SETTINGS };
  }
}

// The built-ins with their overrides, then the user's; made once for each settings read.
const effective = new WeakMap<TemplateSettings, LiveTemplate[]>();
export function effectiveLiveTemplates(s: TemplateSettings): LiveTemplate[] {
  let list = effective.get(s);
  if (!list) {
    list = [...BUILTIN_LIVE.map((t) => ({ ...t, ...(s.liveOverrides[t.id] ?? {}) })), ...s.userTemplates].filter(
      (t) => !s.disabledLive.includes(t.id),
    );
    effective.set(s, list);
  }
  return list;
}

// Writes the settings; false when the browser refuses (storage full or off).
export function saveTemplateSettings(s: TemplateSettings): boolean {
  return writeStored(TEMPLATES_KEY, s);
}

// A built-in with the user's changes (disabled or not).
export function withOverrides(s: TemplateSettings, t: LiveTemplate): LiveTemplate {
  return { ...t, ...(s.liveOverrides[t.id] ?? {}) };
}

// The description the user gave, else the catalog's for a built-in.
// A built-in postfix template's catalog description.
export function postfixDescription(t: PostfixTemplate): string {
  return lookup(`editor.templates.postfix.${t.id}`) ?? "";
}

export function liveDescription(t: LiveTemplate): string {
  return t.description || lookup(`editor.templates.live.${DESCRIPTION_KEYS[t.id] ?? t.id}`) || "";
}
