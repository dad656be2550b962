import { describe, expect, test } from "vitest";
import {
  addTable,
  edition,
  keyProblem,
  operations,
  pathText,
  removeField,
  removeTable,
  setField,
  shownTable,
  tomlText,
  valueProblem,
  type ProfilesFile,
} from "./profilesEdition";

const file: ProfilesFile = {
  path: "/p.toml",
  text: "",
  sha256: "x",
  root: {
    key: "",
    fields: [{ key: "default", value: { kind: "string", value: "fast" } }],
    tables: [
      {
        key: "profiles",
        fields: [],
        tables: [
          {
            key: "fast",
            fields: [
              { key: "retries", value: { kind: "integer", value: "3" } },
              { key: "tags", value: { kind: "array", items: [{ kind: "string", value: "a" }] } },
              { key: "phases", value: { kind: "array", items: [] }, readOnly: true },
            ],
            tables: [],
          },
        ],
      },
    ],
  },
};
const fast = ["profiles", "fast"];

describe("the profiles edition", () => {
  test("a field set back to its value drops its edit; a literal counts by its TOML text", () => {
    let e = setField(edition(file), fast, "retries", { kind: "integer", value: "4" });
    expect(operations(e)).toEqual([{ op: "set", table: fast, key: "retries", value: { kind: "integer", value: "4" } }]);
    e = setField(e, fast, "retries", { kind: "integer", value: "3" });
    expect(operations(e)).toEqual([]);
    expect(operations(setField(e, fast, "tags", { kind: "literal", text: ' ["a"] ' }))).toEqual([]);
    expect(operations(setField(e, fast, "phases", { kind: "literal", text: "[]" }))).toEqual([]);
  });

  test("operations run added tables first, then field edits in order, then removed tables", () => {
    let e = addTable(edition(file), ["profiles"], "slow");
    e = setField(e, ["profiles", "slow"], "retries", { kind: "integer", value: "1" });
    e = removeField(e, [], "default");
    e = removeTable(e, fast);
    expect(operations(e).map((o) => o.op)).toEqual(["addTable", "set", "removeField", "removeTable"]);
    const shown = shownTable(e, [], e.base.root);
    expect(shown.fields[0].mark).toBe("removed");
    const profiles = shown.tables[0];
    expect(profiles.tables.map((t) => [t.path.join("."), t.mark])).toEqual([
      ["profiles.fast", "removed"],
      ["profiles.slow", "added"],
    ]);
    expect(profiles.tables[0].fields.every((f) => f.mark === "removed")).toBe(true);
    expect(profiles.tables[1].fields[0].mark).toBe("added");
    // Nothing is set inside a removed table.
    expect(operations(setField(e, fast, "retries", { kind: "integer", value: "9" }))).toEqual(operations(e));
  });

  test("removing a table added in this edition leaves no operation for it", () => {
    let e = addTable(edition(file), ["profiles"], "slow");
    e = setField(e, ["profiles", "slow"], "x", { kind: "boolean", value: true });
    expect(operations(removeTable(e, ["profiles", "slow"]))).toEqual([]);
  });

  test("keys, values and typed values", () => {
    expect(pathText(["profiles", "my profile"])).toBe('profiles."my profile"');
    expect(
      tomlText({
        kind: "inlineTable",
        entries: [
          { key: "a", value: { kind: "boolean", value: false } },
          { key: "b c", value: { kind: "array", items: [{ kind: "integer", value: "1" }] } },
        ],
      }),
    ).toBe('{ a = false, "b c" = [1] }');
    expect(tomlText({ kind: "inlineTable", entries: [] })).toBe("{}");
    for (const ok of ["0", "-12", "1_000", "0xff", "0o7", "0b1"]) expect(valueProblem("integer", ok)).toBeNull();
    for (const bad of ["01", "1__0", "1.5", ""]) expect(valueProblem("integer", bad)).toBe("Not a TOML integer.");
    for (const ok of ["1.5", "-0.1e3", "2E-2", "inf", "-nan"]) expect(valueProblem("float", ok)).toBeNull();
    for (const bad of ["1", ".5", "1."]) expect(valueProblem("float", bad)).toBe("Not a TOML float.");
    expect(valueProblem("array", " ")).toBe("A list needs its TOML literal.");
    const root = shownTable(edition(file), [], file.root);
    expect(keyProblem(root, "")).toBe("A key cannot be empty.");
    expect(keyProblem(root, "profiles")).toBe("That key is already in this table.");
    expect(keyProblem(root, "default")).toBe("That key is already in this table.");
    expect(keyProblem(root, "new")).toBeNull();
  });
});
