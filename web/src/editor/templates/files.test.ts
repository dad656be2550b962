import { describe, expect, it } from "vitest";
import { addFileTemplate, changeFileTemplate, dropOverride } from "./FileTemplatesPage";
import {
  allFileTemplates,
  BUILTIN_FILE_TEMPLATES,
  EMPTY_FILE_TEMPLATES,
  fileNameFor,
  fileTemplateName,
  insertNamedBodies,
  makeFile,
  packageOf,
  pathProblem,
  readFileTemplateStore,
  readStoredFileTemplates,
  schemeOf,
  storedForm,
  storeOf,
  withScheme,
  withStore,
  type FileTemplate,
} from "./files";
import { newFileItems, templatesByGroup } from "./NewFromTemplate";

const builtin = (id: string) => BUILTIN_FILE_TEMPLATES.find((t) => t.id === id)!;
const now = new Date(2026, 2, 4, 9, 5);

describe("file templates", () => {
  it.each([
    ["Hello", "java", "pascal", "Hello.java"],
    ["Hello.java", "java", "pascal", "Hello.java"],
    ["my widget", "java", "pascal", "MyWidget.java"],
    ["HttpServer", "rs", "snake", "http_server.rs"],
    ["pkg/MainView", "ts", "kebab", "pkg/main-view.ts"],
    ["Makefile", "", "asis", "Makefile"],
    ["notes.txt", "md", "asis", "notes.txt.md"],
  ] as const)("names %j with .%s in the %s style as %j", (typed, extension, nameStyle, want) => {
    expect(fileNameFor(typed, { extension, nameStyle })).toBe(want);
  });

  it("fills the name, the package and the date, and drops an empty include with its line", () => {
    const made = makeFile(builtin("java.class"), "Hello", "src/main/java/com/acme", EMPTY_FILE_TEMPLATES, { now });
    expect(made.path).toBe("src/main/java/com/acme/Hello.java");
    expect(made.text).toBe("package com.acme;\npublic class Hello {\n    \n}\n");
    expect(made.text.slice(0, made.end)).toBe("package com.acme;\npublic class Hello {\n    ");
    const user: FileTemplate = {
      ...builtin("other.text"),
      id: "user.1",
      name: "Note",
      body: '$FILE_NAME$ $DATE$ $TIME$ $YEAR$\n  #parse("Sign")\n#parse("File Header")\n$$$END$',
    };
    const s = { ...EMPTY_FILE_TEMPLATES, userIncludes: [{ id: "i", name: "Sign", body: "a\nb\n" }] };
    expect(makeFile(user, "today", "", s, { now }).text).toBe("today.txt 2026-03-04 09:05 2026\n  a\n  b\n$");
  });

  it("makes the chosen kind's body, the template's own when the kind has none", () => {
    const t: FileTemplate = {
      ...builtin("other.text"),
      kinds: [
        { id: "k1", label: "Short", body: "short $NAME$" },
        { id: "k2", label: "Empty", body: "" },
      ],
      body: "long $NAME$",
    };
    const made = (kind?: string) => makeFile(t, "a", "", EMPTY_FILE_TEMPLATES, { kind, now }).text;
    expect([made("k1"), made("k2"), made()]).toEqual(["short a", "long a", "long a"]);
  });

  it("finds the package only under a source folder of Java or Kotlin", () => {
    expect(packageOf("src/test/kotlin/a/b/T.kt")).toBe("a.b");
    expect(packageOf("mod/src/main/java/X.java")).toBe("");
    expect(packageOf("lib/a/X.java")).toBe("");
  });

  it("inserts code templates where a body names them, indented like the directive", () => {
    const code = [{ id: "c", name: "Go Test Function", body: "func TestX() {\n}\n" }];
    expect(insertNamedBodies('x\n\t#code("Go Test Function")\n#code("none")\ny', [], code)).toBe(
      "x\n\tfunc TestX() {\n\t}\ny",
    );
  });

  it.each([
    ["", "empty"],
    ["a/", "empty"],
    ["../x.txt", "outside"],
    ["a/../../x", "outside"],
    ["/etc/x", "outside"],
    ["a/b.txt", null],
  ])("judges the path %j as %j", (path, want) => {
    expect(pathProblem(path)).toBe(want);
  });

  it("reads the store field by field, dropping what does not fit", () => {
    expect(readFileTemplateStore("not json")).toEqual(EMPTY_FILE_TEMPLATES);
    const s = readFileTemplateStore(
      JSON.stringify({
        userTemplates: [
          { id: "u.1", name: "Mine", group: "user", body: "x", extension: ".cfg", nameStyle: "weird", kinds: [1] },
          { id: "u.2", name: "", group: "user", body: "x" },
          { id: "u.3", name: "No body", group: "user" },
        ],
        overrides: { "java.class": { body: "B", enabled: false, extension: 7 }, bad: 3 },
        userIncludes: [{ id: "i", name: "H", body: "h" }, { name: "no id" }],
      }),
    );
    expect(s.userTemplates).toEqual([
      {
        id: "u.1",
        name: "Mine",
        extension: "cfg",
        body: "x",
        group: "user",
        nameStyle: "asis",
        enabled: true,
        kinds: [],
        reformat: false,
      },
    ]);
    expect(s.overrides).toEqual({ "java.class": { body: "B", enabled: false } });
    expect(s.userIncludes.map((n) => n.id)).toEqual(["i"]);
    const cls = allFileTemplates(s).find((t) => t.id === "java.class")!;
    expect([cls.body, cls.enabled, fileTemplateName(cls)]).toEqual(["B", false, "Java Class"]);
  });

  it("records a built-in's change as its override, a user template's in place, and restores", () => {
    const added = addFileTemplate(EMPTY_FILE_TEMPLATES, "Mine");
    let s = changeFileTemplate(added.store, added.id, { extension: "cfg" });
    s = changeFileTemplate(s, "web.css", { body: "/* */" });
    expect(s.userTemplates[0]).toMatchObject({ id: "user.1", name: "Mine", extension: "cfg" });
    expect(s.overrides).toEqual({ "web.css": { body: "/* */" } });
    expect(dropOverride(s, "web.css").overrides).toEqual({});
  });

  it("lists enabled templates by group in File › New, ten at most, then More…", () => {
    const many = Array.from({ length: 12 }, (_, i) => ({
      ...builtin("other.text"),
      id: `u.${i}`,
      name: `T${i}`,
      group: "user",
    }));
    const list = [...allFileTemplates(EMPTY_FILE_TEMPLATES), { ...builtin("web.css"), enabled: false }, ...many];
    const groups = templatesByGroup(list).map(([g, ts]) => [g, ts.length]);
    expect(groups).toEqual([
      ["java", 5],
      ["web", 4],
      ["rust", 3],
      ["python", 2],
      ["other", 5],
      ["user", 12],
    ]);
    const items = newFileItems(list, () => undefined);
    const user = items.find((i) => i.kind === "item" && i.id === "file.new.templates.user");
    expect(user?.kind === "item" && user.items?.map((i) => (i.kind === "item" ? i.label : "")).slice(9)).toEqual([
      "T9",
      "More…",
    ]);
    expect(items[items.length - 1]).toMatchObject({ id: "file.new.fromTemplate", label: "New from Template…" });
  });
});

describe("file template schemes", () => {
  const user = (id: string, name: string): FileTemplate => ({ ...builtin("other.text"), id, name, group: "user" });
  const defaults = { ...EMPTY_FILE_TEMPLATES, userTemplates: [user("user.1", "Shared")] };

  it("keeps a project's own templates beside the default ones, and the default ones where they were", () => {
    const raw = JSON.stringify(storedForm({ defaults, projects: {} }));
    let s = readStoredFileTemplates(raw);
    expect(readFileTemplateStore(raw).userTemplates.map((t) => t.name)).toEqual(["Shared"]);
    // The project scheme starts as a copy of the default templates.
    s = withScheme(s, "/work/shop", "project");
    expect(schemeOf(s, "/work/shop")).toBe("project");
    s = withStore(s, "/work/shop", { ...storeOf(s, "/work/shop"), userTemplates: [user("user.2", "Shop only")] });
    const back = readStoredFileTemplates(JSON.stringify(storedForm(s)));
    expect(storeOf(back, "/work/shop").userTemplates.map((t) => t.name)).toEqual(["Shop only"]);
    expect(storeOf(back, "/work/other").userTemplates.map((t) => t.name)).toEqual(["Shared"]);
    expect(storeOf(back, null).userTemplates.map((t) => t.name)).toEqual(["Shared"]);
    // Back on the default scheme the project uses the shared templates, its own kept for later.
    const again = withScheme(back, "/work/shop", "default");
    expect(storeOf(again, "/work/shop").userTemplates.map((t) => t.name)).toEqual(["Shared"]);
    expect(storeOf(withScheme(again, "/work/shop", "project"), "/work/shop").userTemplates[0].name).toBe("Shop only");
  });

  it("drops what is not a project's templates when reading", () => {
    const s = readStoredFileTemplates(
      JSON.stringify({
        userTemplates: [],
        projects: { "": {}, a: "x", b: { scheme: "odd", store: { userTemplates: 3 } } },
      }),
    );
    expect(s.projects).toEqual({ b: { scheme: "default", store: EMPTY_FILE_TEMPLATES } });
  });
});
