import { describe, expect, it } from "vitest";
import type { FolderListing } from "./api";
import {
  acceptance,
  browse,
  chosenPath,
  initialBrowse,
  locationFilled,
  shownEntries,
  type BrowseState,
  type BrowseStep,
} from "./browseForm";

const listing: FolderListing = {
  path: "/home/u",
  parent: "/home",
  home: "/home/u",
  entries: [
    { name: "src", kind: "folder" },
    { name: "notes.md", kind: "file" },
    { name: "data.json", kind: "file" },
  ],
  truncated: false,
  unnamed: 0,
};
const listed = browse(initialBrowse(null), { type: "listed", listing, keepLocation: false });
const filters = [
  { name: "Markdown", extensions: ["md"] },
  { name: "All", extensions: ["*"] },
];
const folder = { kind: "folder" as const, filters: [] };
const open = { kind: "openFile" as const, filters };
const save = { kind: "saveFile" as const, filters };

describe("the shell's file dialog state", () => {
  it("fills the location with the folder listed, selected, unless keys were typed before it", () => {
    expect(listed).toMatchObject({ location: "/home/u", filled: 1, selected: null, failure: null });
    expect(locationFilled(listed)).toBe(true);
    const typed = browse({ ...initialBrowse(null), location: "/tm" }, { type: "listed", listing, keepLocation: true });
    expect(typed).toMatchObject({ location: "/tm", filled: 0, listing });
    expect(locationFilled(typed)).toBe(false);
  });

  // The listing came before the first key, and the field is drawn with it after keys typed since:
  // what they typed is not selected, so the next key adds to it.
  it("leaves keys typed as the folder was listed unselected", () => {
    const drawn = browse(listed, { type: "location", text: "/tm" });
    expect(drawn).toMatchObject({ location: "/tm", filled: 1 });
    expect(locationFilled(drawn)).toBe(false);
  });

  it.each<[string, Partial<BrowseState>, BrowseStep, Partial<BrowseState>]>([
    ["a listing failed", {}, { type: "failed", error: "gone" }, { failure: "gone", listing }],
    ["a location typed", {}, { type: "location", text: "/x" }, { location: "/x" }],
    ["hidden entries on", {}, { type: "hidden", on: true }, { hidden: true }],
    [
      "a folder picked in a folder dialog",
      {},
      { type: "pick", entry: "src", kind: "folder", dialog: "folder" },
      { selected: "src" },
    ],
    [
      "a file picked in a folder dialog",
      { selected: "src" },
      { type: "pick", entry: "notes.md", kind: "file", dialog: "folder" },
      { selected: "src" },
    ],
    [
      "a file picked in a save names it",
      {},
      { type: "pick", entry: "notes.md", kind: "file", dialog: "saveFile" },
      { selected: "notes.md", name: "notes.md" },
    ],
    [
      "a folder picked in a save keeps the name",
      { name: "new.md" },
      { type: "pick", entry: "src", kind: "folder", dialog: "saveFile" },
      { selected: "src", name: "new.md" },
    ],
    ["a filter chosen", {}, { type: "filter", index: 1 }, { filter: 1 }],
    ["the overwrite asked", {}, { type: "overwrite", path: "/p" }, { overwrite: "/p" }],
    ["answering", {}, { type: "answering" }, { busy: true }],
    [
      "an answer that failed",
      { busy: true, overwrite: "/p" },
      { type: "answerFailed", error: "no" },
      { busy: false, overwrite: null, failure: "no" },
    ],
  ])("%s", (_, before, step, after) => {
    expect(browse({ ...listed, ...before }, step)).toMatchObject(after);
  });

  it.each<[string, Partial<BrowseState>, typeof open | typeof folder, string[]]>([
    ["a folder dialog", {}, folder, ["src", "notes.md", "data.json"]],
    ["an open with the first filter", {}, open, ["src", "notes.md"]],
    ["an open with every file", { filter: 1 }, open, ["src", "notes.md", "data.json"]],
    ["nothing listed", { listing: null }, open, []],
  ])("shows the entries of %s", (_, over, request, names) => {
    expect(shownEntries({ ...listed, ...over }, request).map((e) => e.name)).toEqual(names);
  });

  it.each<[string, Partial<BrowseState>, typeof open | typeof folder | typeof save, object | null]>([
    ["a folder dialog with nothing selected", {}, folder, { answer: "/home/u" }],
    ["a folder dialog with a folder selected", { selected: "src" }, folder, { answer: "/home/u/src" }],
    ["an open with nothing selected", {}, open, null],
    ["an open with a file selected", { selected: "notes.md" }, open, { answer: "/home/u/notes.md" }],
    ["a save with no name", { name: "  " }, save, null],
    ["a save of a new file", { name: " new.md " }, save, { answer: "/home/u/new.md" }],
    ["a save over an existing file", { name: "notes.md" }, save, { overwrite: "/home/u/notes.md" }],
    ["a save named like a folder", { name: "src" }, save, { answer: "/home/u/src" }],
    ["nothing listed", { listing: null }, folder, null],
  ])("accepting %s", (_, over, request, outcome) => {
    const s = { ...listed, ...over };
    expect(acceptance(s, request)).toEqual(outcome);
    expect(chosenPath(s, request)).toBe(outcome ? Object.values(outcome)[0] : null);
  });
});
