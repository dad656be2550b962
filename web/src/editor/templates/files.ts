// File templates: the built-in set, the user's own and the changes made to built-ins (kept in local
// storage), the includes and code templates they name, and the file a template makes from a typed name.
import { lookup, text } from "../../i18n";
import { Store } from "../../state";
import { threadsState } from "../../threads/store";
import { expandTemplate, formatDate, wordsOf } from "./language";
import { parseStored, writeStored } from "./stored";

const FILE_TEMPLATES_KEY = "tarnwick.editor.fileTemplates";

export type NameStyle = "asis" | "snake" | "pascal" | "kebab";
export const NAME_STYLES: readonly NameStyle[] = ["asis", "snake", "pascal", "kebab"];

export interface FileTemplateKind {
  id: string;
  label: string;
  body: string;
}

export interface FileTemplate {
  id: string;
  // Plain text; a built-in's is empty and its catalog name is shown.
  name: string;
  extension: string;
  body: string;
  group: string;
  nameStyle: NameStyle;
  enabled: boolean;
  kinds: FileTemplateKind[];
  reformat: boolean;
}

// A named body: an include (inserted by `#parse("name")` on a line of its own) or a code template
// (inserted by `#code("name")`).
export interface NamedBody {
  id: string;
  name: string;
  body: string;
  usedBy?: string;
}

export interface FileTemplateStore {
  userTemplates: FileTemplate[];
  // id → the changed fields of a built-in file template, include or code template.
  overrides: Record<string, Partial<FileTemplate & NamedBody>>;
  userIncludes: NamedBody[];
}

/** @testOnly */
export const EMPTY_FILE_TEMPLATES: FileTemplateStore = { userTemplates: [], overrides: {}, userIncludes: [] };

export const FILE_GROUPS = ["java", "web", "rust", "python", "other"] as const;

type FRow = [id: string, extension: string, body: string, nameStyle?: NameStyle];

const HEADER = '#parse("File Header")\n';

const FILES: Record<(typeof FILE_GROUPS)[number], FRow[]> = {
  java: [
    ["class", "java", `${HEADER}$PACKAGE_DECLARATION$public class $NAME$ {\n\t$END$\n}\n`, "pascal"],
    ["interface", "java", `${HEADER}$PACKAGE_DECLARATION$public interface $NAME$ {\n\t$END$\n}\n`, "pascal"],
    ["enum", "java", `${HEADER}$PACKAGE_DECLARATION$public enum $NAME$ {\n\t$END$\n}\n`, "pascal"],
    ["record", "java", `${HEADER}$PACKAGE_DECLARATION$public record $NAME$($END$) {\n}\n`, "pascal"],
    ["annotation", "java", `${HEADER}$PACKAGE_DECLARATION$public @interface $NAME$ {\n\t$END$\n}\n`, "pascal"],
  ],
  web: [
    [
      "html",
      "html",
      '<!DOCTYPE html>\n<html lang="en">\n<head>\n\t<meta charset="UTF-8">\n\t<title>$NAME$</title>\n</head>\n<body>\n$END$\n</body>\n</html>\n',
    ],
    ["css", "css", `${HEADER}$END$\n`],
    ["js", "js", `${HEADER}$END$\n`],
    ["ts", "ts", `${HEADER}$END$\n`],
  ],
  rust: [
    ["struct", "rs", `${HEADER}pub struct $TYPE$ {\n\t$END$\n}\n`, "snake"],
    ["enum", "rs", `${HEADER}pub enum $TYPE$ {\n\t$END$\n}\n`, "snake"],
    ["trait", "rs", `${HEADER}pub trait $TYPE$ {\n\t$END$\n}\n`, "snake"],
  ],
  python: [
    ["file", "py", `${HEADER}$END$\n`, "snake"],
    ["class", "py", `${HEADER}class $TYPE$:\n\tdef __init__(self):\n\t\t$END$pass\n`, "snake"],
  ],
  other: [
    ["text", "txt", "$END$"],
    ["markdown", "md", "# $NAME$\n\n$END$\n"],
    ["json", "json", "{\n\t$END$\n}\n"],
    ["yaml", "yaml", "$END$\n"],
    ["shell", "sh", "#!/bin/sh\nset -eu\n\n$END$\n"],
  ],
};

/** @testOnly */
export const BUILTIN_FILE_TEMPLATES: FileTemplate[] = FILE_GROUPS.flatMap((group) =>
  FILES[group].map(([id, extension, body, nameStyle]) => ({
    id: `${group}.${id}`,
    name: "",
    extension,
    body,
    group,
    nameStyle: nameStyle ?? "asis",
    enabled: true,
    kinds: [],
    reformat: true,
  })),
);

export const BUILTIN_INCLUDES: NamedBody[] = [{ id: "include.fileHeader", name: "File Header", body: "" }];

export const BUILTIN_CODE_TEMPLATES: NamedBody[] = [
  {
    id: "code.junit",
    name: "JUnit5 Test Method",
    body: "@org.junit.jupiter.api.Test\nvoid $NAME$() {\n\t$END$\n}\n",
    usedBy: "junit",
  },
  {
    id: "code.kotlinJunit",
    name: "Kotlin JUnit5 Test Method",
    body: "@org.junit.jupiter.api.Test\nfun $NAME$() {\n\t$END$\n}\n",
    usedBy: "kotlinJunit",
  },
  {
    id: "code.goTest",
    name: "Go Test Function",
    body: "func Test$NAME$(t *testing.T) {\n\t$END$\n}\n",
    usedBy: "goTest",
  },
  { id: "code.rustTest", name: "Rust Test Function", body: "#[test]\nfn $NAME$() {\n\t$END$\n}\n", usedBy: "rustTest" },
  { id: "code.vitest", name: "Vitest Test", body: 'it("$NAME$", () => {\n\t$END$\n});\n', usedBy: "vitest" },
  { id: "code.pytest", name: "pytest Test Function", body: "def test_$NAME$():\n\t$END$\n", usedBy: "pytest" },
];

const MAX_TEMPLATES = 500;
const MAX_BODY = 100_000;
const MAX_NAME = 200;

const isStr = (x: unknown): x is string => typeof x === "string";
const short = (x: unknown): x is string => isStr(x) && x.length <= MAX_NAME;

function kindsOf(x: unknown): FileTemplateKind[] {
  if (!Array.isArray(x)) return [];
  return x.slice(0, 50).flatMap((k) => {
    if (!k || typeof k !== "object") return [];
    const r = k as Record<string, unknown>;
    if (!short(r.id) || !r.id || !short(r.label) || !isStr(r.body) || r.body.length > MAX_BODY) return [];
    return [{ id: r.id, label: r.label, body: r.body }];
  });
}

const extensionOf = (x: unknown) => (short(x) ? x.replace(/^\.+/, "") : "");
const styleOf = (x: unknown): NameStyle => (NAME_STYLES.includes(x as NameStyle) ? (x as NameStyle) : "asis");

// A user template needs its id, name, group and body.
function readFileTemplate(x: unknown): FileTemplate | null {
  if (!x || typeof x !== "object") return null;
  const r = x as Record<string, unknown>;
  if (!short(r.id) || !r.id || !short(r.name) || !r.name.trim() || !short(r.group) || !isStr(r.body)) return null;
  if (r.body.length > MAX_BODY) return null;
  return {
    id: r.id,
    name: r.name,
    extension: extensionOf(r.extension),
    body: r.body,
    group: r.group,
    nameStyle: styleOf(r.nameStyle),
    enabled: r.enabled !== false,
    kinds: kindsOf(r.kinds),
    reformat: r.reformat === true,
  };
}

function readOverride(x: unknown): Partial<FileTemplate & NamedBody> | null {
  if (!x || typeof x !== "object") return null;
  const r = x as Record<string, unknown>;
  const o: Partial<FileTemplate & NamedBody> = {};
  if (short(r.name) && r.name.trim()) o.name = r.name;
  if (isStr(r.body) && r.body.length <= MAX_BODY) o.body = r.body;
  if (short(r.extension)) o.extension = extensionOf(r.extension);
  if (r.nameStyle !== undefined) o.nameStyle = styleOf(r.nameStyle);
  if (typeof r.enabled === "boolean") o.enabled = r.enabled;
  if (typeof r.reformat === "boolean") o.reformat = r.reformat;
  if (Array.isArray(r.kinds)) o.kinds = kindsOf(r.kinds);
  return o;
}

function readNamed(x: unknown): NamedBody | null {
  if (!x || typeof x !== "object") return null;
  const r = x as Record<string, unknown>;
  if (!short(r.id) || !r.id || !short(r.name) || !r.name.trim() || !isStr(r.body) || r.body.length > MAX_BODY)
    return null;
  return { id: r.id, name: r.name, body: r.body };
}

const listOf = <T>(x: unknown, read: (v: unknown) => T | null): T[] =>
  Array.isArray(x)
    ? x
        .slice(0, MAX_TEMPLATES)
        .map(read)
        .filter((v): v is T => v !== null)
    : [];

function readStore(r: Record<string, unknown>): FileTemplateStore {
  const overrides: FileTemplateStore["overrides"] = {};
  if (r.overrides && typeof r.overrides === "object")
    for (const [id, o] of Object.entries(r.overrides as Record<string, unknown>).slice(0, MAX_TEMPLATES)) {
      const read = readOverride(o);
      if (read) overrides[id] = read;
    }
  return {
    userTemplates: listOf(r.userTemplates, readFileTemplate),
    overrides,
    userIncludes: listOf(r.userIncludes, readNamed),
  };
}

/** @testOnly */
export function readFileTemplateStore(raw: string | null): FileTemplateStore {
  const r = parseStored(raw);
  return r ? readStore(r) : { ...EMPTY_FILE_TEMPLATES };
}

// The schemes: "default" for every project, or "project", a project's own templates (by the folder
// of its repository), kept beside the default ones with the scheme the project chose.
export type FileTemplateScheme = "default" | "project";
interface ProjectTemplates {
  scheme: FileTemplateScheme;
  store: FileTemplateStore;
}
interface StoredFileTemplates {
  defaults: FileTemplateStore;
  projects: Record<string, ProjectTemplates>;
}

const MAX_PROJECTS = 200;

/** @testOnly */
export function readStoredFileTemplates(raw: string | null): StoredFileTemplates {
  const r = parseStored(raw);
  if (!r) return { defaults: { ...EMPTY_FILE_TEMPLATES }, projects: {} };
  const projects: Record<string, ProjectTemplates> = {};
  if (r.projects && typeof r.projects === "object" && !Array.isArray(r.projects))
    for (const [key, p] of Object.entries(r.projects as Record<string, unknown>).slice(0, MAX_PROJECTS)) {
      if (!key || key.length > 4096 || !p || typeof p !== "object") continue;
      const q = p as Record<string, unknown>;
      projects[key] = {
        scheme: q.scheme === "project" ? "project" : "default",
        store: readStore(q.store && typeof q.store === "object" ? (q.store as Record<string, unknown>) : {}),
      };
    }
  return { defaults: readStore(r), projects };
}

// The stored form: the default templates as they always were, the projects' beside them.
/** @testOnly */
export const storedForm = (s: StoredFileTemplates) => ({ ...s.defaults, projects: s.projects });

/** @testOnly */
export function schemeOf(s: StoredFileTemplates, project: string | null): FileTemplateScheme {
  return project && s.projects[project]?.scheme === "project" ? "project" : "default";
}

// The templates a project uses: its own under the project scheme, else the default ones.
/** @testOnly */
export function storeOf(s: StoredFileTemplates, project: string | null): FileTemplateStore {
  return project && schemeOf(s, project) === "project" ? s.projects[project].store : s.defaults;
}

// The project switched to a scheme: its own templates start as a copy of the default ones and are
// kept when it goes back to the default scheme.
/** @testOnly */
export function withScheme(s: StoredFileTemplates, project: string, scheme: FileTemplateScheme): StoredFileTemplates {
  const own = s.projects[project]?.store ?? structuredClone(s.defaults);
  return { ...s, projects: { ...s.projects, [project]: { scheme, store: own } } };
}

/** @testOnly */
export function withStore(
  s: StoredFileTemplates,
  project: string | null,
  store: FileTemplateStore,
): StoredFileTemplates {
  if (project && schemeOf(s, project) === "project")
    return { ...s, projects: { ...s.projects, [project]: { scheme: "project", store } } };
  return { ...s, defaults: store };
}

// The project of the window's thread: the repository folder of its first root.
export function currentTemplateProject(): string | null {
  const t = threadsState.get();
  const thread = t.list.find((x) => x.id === t.active);
  return thread?.roots?.[0]?.repo || null;
}

function storedFileTemplates(): StoredFileTemplates {
  try {
    return readStoredFileTemplates(localStorage.getItem(FILE_TEMPLATES_KEY));
  } catch {
    return { defaults: { ...EMPTY_FILE_TEMPLATES }, projects: {} };
  }
}

// The templates of the window's project under its scheme.
export function fileTemplateStore(project: string | null = currentTemplateProject()): FileTemplateStore {
  return storeOf(storedFileTemplates(), project);
}

export function fileTemplateScheme(project: string | null = currentTemplateProject()): FileTemplateScheme {
  return schemeOf(storedFileTemplates(), project);
}

// Counts the saves, so the menus that list the templates draw them again.
export const fileTemplatesSaved = new Store(0);

function saveStored(s: StoredFileTemplates): boolean {
  if (!writeStored(FILE_TEMPLATES_KEY, storedForm(s))) return false;
  fileTemplatesSaved.set(fileTemplatesSaved.get() + 1);
  return true;
}

// Writes the templates of the project's scheme; false when the browser refuses (storage full or off).
export function saveFileTemplateStore(
  store: FileTemplateStore,
  project: string | null = currentTemplateProject(),
): boolean {
  return saveStored(withStore(storedFileTemplates(), project, store));
}

export function saveFileTemplateScheme(project: string, scheme: FileTemplateScheme): boolean {
  return saveStored(withScheme(storedFileTemplates(), project, scheme));
}

const withOverride = <T extends { id: string }>(s: FileTemplateStore, t: T): T => ({
  ...t,
  ...((s.overrides[t.id] as Partial<T>) ?? {}),
});

// The built-ins with their changes, then the user's; disabled ones included (the page lists them).
export function allFileTemplates(s: FileTemplateStore): FileTemplate[] {
  return [...BUILTIN_FILE_TEMPLATES.map((t) => withOverride(s, t)), ...s.userTemplates];
}

export function includesOf(s: FileTemplateStore): NamedBody[] {
  return [...BUILTIN_INCLUDES.map((t) => withOverride(s, t)), ...s.userIncludes];
}

export function codeTemplatesOf(s: FileTemplateStore): NamedBody[] {
  return BUILTIN_CODE_TEMPLATES.map((t) => withOverride(s, t));
}

export const isBuiltinFileTemplate = (id: string) => BUILTIN_FILE_TEMPLATES.some((t) => t.id === id);

// The shown name: the user's or changed name, else the catalog's.
export function fileTemplateName(t: FileTemplate): string {
  return t.name || lookup(`editor.templates.files.name.${t.id}`) || t.id;
}

export const USER_FILE_GROUP = "user";

export function fileGroupName(group: string): string {
  if (group === USER_FILE_GROUP) return text("editor.templates.files.userGroup");
  return lookup(`editor.templates.files.group.${group}`) ?? group;
}

function styled(name: string, style: NameStyle): string {
  const words = wordsOf(name);
  if (style === "asis" || words.length === 0) return name;
  if (style === "pascal") return words.map((w) => w.charAt(0).toUpperCase() + w.slice(1).toLowerCase()).join("");
  return words.map((w) => w.toLowerCase()).join(style === "snake" ? "_" : "-");
}

// The typed name (which may hold folders) as the file's path: its last part in the template's name
// style, with the extension unless the name already ends with it.
export function fileNameFor(typed: string, t: Pick<FileTemplate, "extension" | "nameStyle">): string {
  const clean = typed.trim().replace(/\\/g, "/");
  const slash = clean.lastIndexOf("/");
  const folder = clean.slice(0, slash + 1);
  let last = clean.slice(slash + 1);
  const ext = t.extension;
  const dotted = ext ? `.${ext}` : "";
  const hasExt = !!ext && last.toLowerCase().endsWith(dotted.toLowerCase()) && last.length > dotted.length;
  const stem = hasExt ? last.slice(0, last.length - dotted.length) : last;
  last = styled(stem, t.nameStyle) + dotted;
  return folder + last;
}

// Why a typed path cannot be made inside the folder: absolute, leaving it, or empty.
export function pathProblem(path: string): "empty" | "outside" | null {
  const parts = path.split("/");
  if (!path || parts[parts.length - 1] === "") return "empty";
  if (path.startsWith("/") || /^[A-Za-z]:/.test(path) || parts.some((p) => p === ".." || p === ".")) return "outside";
  return null;
}

// The package of a file under src/main/java, src/test/kotlin and the like; empty elsewhere.
/** @testOnly */
export function packageOf(path: string): string {
  const parts = path.split("/").slice(0, -1);
  for (let i = 0; i + 2 < parts.length; i++)
    if (parts[i] === "src" && /^(main|test)$/.test(parts[i + 1] ?? "") && /^(java|kotlin)$/.test(parts[i + 2] ?? ""))
      return parts.slice(i + 3).join(".");
  return "";
}

const DIRECTIVE = /^([ \t]*)#(parse|code)\("([^"\n]*)"\)[ \t]*$/;

// Includes and code templates put in at their directives, indented like them; a directive whose body
// is empty (or unknown) goes with its line. Nested directives are left as written.
/** @testOnly */
export function insertNamedBodies(body: string, includes: readonly NamedBody[], code: readonly NamedBody[]): string {
  const lines = body.split("\n");
  const out: string[] = [];
  for (const line of lines) {
    const m = DIRECTIVE.exec(line);
    if (!m) {
      out.push(line);
      continue;
    }
    const found = (m[2] === "parse" ? includes : code).find((n) => n.name === m[3]);
    const inserted = found?.body.replace(/\n$/, "") ?? "";
    if (!inserted) continue;
    for (const l of inserted.split("\n")) out.push(l ? m[1] + l : l);
  }
  return out.join("\n");
}

interface MadeFile {
  path: string;
  text: string;
  // Where the caret goes when the file opens.
  end: number;
}

// The file a template makes for a typed name (relative to `folder`, "" for the root).
export function makeFile(
  t: FileTemplate,
  typed: string,
  folder: string,
  s: FileTemplateStore,
  opts: { kind?: string; now?: Date; indentUnit?: string } = {},
): MadeFile {
  const name = fileNameFor(typed, t);
  const path = [folder.replace(/^\/+|\/+$/g, ""), name].filter(Boolean).join("/");
  const fileName = name.slice(name.lastIndexOf("/") + 1);
  const dot = t.extension ? fileName.length - t.extension.length - 1 : fileName.lastIndexOf(".");
  const stem = dot > 0 ? fileName.slice(0, dot) : fileName;
  const pkg = packageOf(path);
  const now = opts.now ?? new Date();
  const kind = t.kinds.find((k) => k.id === opts.kind);
  const body = insertNamedBodies(kind?.body || t.body, includesOf(s), codeTemplatesOf(s));
  const e = expandTemplate({
    body,
    predefined: {
      NAME: stem,
      FILE_NAME: fileName,
      PACKAGE_DECLARATION: pkg ? `package ${pkg};\n` : "",
      DATE: formatDate(now, "yyyy-MM-dd"),
      TIME: formatDate(now, "HH:mm"),
      YEAR: String(now.getFullYear()),
    },
    // TYPE: the name as a type, for languages whose file names are snake_case.
    variables: [{ name: "TYPE", expression: "pascalCase(NAME)", defaultValue: "", skipIfDefined: false }],
    indentUnit: opts.indentUnit ?? "    ",
    ctx: { fileName, now },
  });
  return { path, text: e.text, end: e.end };
}
