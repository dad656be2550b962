import { describe, expect, test } from "vitest";
import { argsFromLines, normalizeHost, secretNameValid, tool, toolsOf, withTool, withoutTool } from "./forge";
import {
  absoluteExternal,
  addedAbsolute,
  formOf,
  outsideProject,
  sameServer,
  serverOf,
  updateOf,
  withServer,
} from "./projectSettings";

describe("proposal tools", () => {
  test.each([
    ["  Git.Example.COM:8443 ", "git.example.com"],
    ["gitea.local:", "gitea.local"],
    ["github.com", "github.com"],
  ])("the host %j is kept as %j", (typed, key) => expect(normalizeHost(typed)).toBe(key));

  test("a second tool for the same host replaces the first; empty lists are left out", () => {
    const first = withTool({}, "Forge.Example:22", tool("tea", ["pr", "create"], []));
    const second = withTool(first, " forge.example ", tool(" glab ", ["mr", "{title}"], ["GL_TOKEN"]));
    expect(second).toEqual({ "forge.example": { command: "glab", args: ["mr", "{title}"], secrets: ["GL_TOKEN"] } });
    expect(first["forge.example"]).toEqual({ command: "tea", args: ["pr", "create"] });
    expect(withoutTool(second, "forge.example")).toEqual({});
  });

  test("arguments are one per line, trimmed, with the markers left as typed", () => {
    expect(argsFromLines("pr\n  create \n\n--title\r\n{title}\n")).toEqual(["pr", "create", "--title", "{title}"]);
  });

  test("the preferences' tools are read leniently", () => {
    expect(toolsOf({ proposalTools: { a: { command: "x", args: ["1", 2] }, b: { args: [] }, c: null } })).toEqual({
      a: { command: "x", args: ["1"] },
    });
    expect(toolsOf({ proposalTools: [] })).toEqual({});
  });
});

describe("secret names", () => {
  test.each([
    ["GH_TOKEN", true],
    ["_X1", true],
    ["1TOKEN", false],
    ["gh_token", false],
    ["GH-TOKEN", false],
    ["GH\nTOKEN", false],
    ["", false],
  ])("%j valid: %s", (name, ok) => expect(secretNameValid(name)).toBe(ok));
});

describe("project page", () => {
  test.each([
    ["../shared", "/p/demo/", "/p/demo/../shared"],
    ["/abs/x", "/p", "/abs/x"],
    ["C:\\work\\x", "/p", "C:\\work\\x"],
  ])("the external %j of %j is shown as %j", (path, root, shown) => expect(absoluteExternal(path, root)).toBe(shown));

  test.each([
    [".", "/p/demo", false],
    ["./", "/p/demo/", false],
    ["/p/demo", "/p/demo", false],
    ["../shared", "/p/demo", true],
    ["/elsewhere", "/p/demo", true],
  ])("the external %j of %j is marked outside the project folder: %s", (path, root, marked) =>
    expect(outsideProject({ path, outside: true }, root)).toBe(marked),
  );

  test("trunk, proposal and delegate switches go only when they changed", () => {
    const read = formOf({ name: "Demo", description: "d", trunk: "main" }, ["/p/x"]);
    const off = updateOf("p1", read, { ...read, delegate: false, name: " Demo 2 " });
    expect(off).toEqual({ id: "p1", name: "Demo 2", description: "d", externals: ["/p/x"], delegateOff: true });
    const again = formOf({ name: "Demo 2", description: "d", trunk: "main", delegateOff: true }, ["/p/x"]);
    expect(updateOf("p1", again, again)).not.toHaveProperty("delegateOff");
    expect(updateOf("p1", read, { ...read, trunk: " dev ", autoPropose: true })).toMatchObject({
      trunk: "dev",
      autoPropose: true,
    });
  });

  test("only folders added in this save and stored absolute are warned about", () => {
    const saved = [{ path: "/elsewhere/a" }, { path: "b" }, { path: "/old" }];
    expect(addedAbsolute(["/elsewhere/a", "/p/b"], saved, "/p")).toEqual(["/elsewhere/a"]);
  });

  test("blank server values are removed from the preferences rather than stored empty", () => {
    const prefs = { stellwortUrl: "https://s", stellwortTokenPath: "/t", other: 1 };
    const next = withServer(prefs, { stellwortUrl: " ", stellwortTokenPath: "", stellwortClientTokenPath: " /c " });
    expect(next).toEqual({ other: 1, stellwortClientTokenPath: "/c" });
    expect(sameServer(serverOf(prefs), { ...serverOf(prefs), stellwortUrl: "https://s " })).toBe(true);
  });
});
