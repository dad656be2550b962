import { describe, expect, it } from "vitest";
import { handlerOf, parseHandlers, withHandler } from "./state";
import { loadVimrc, normalisePath, optionStep, parseLine, sourcePath, type Reader } from "./vimrc";

function reader(files: Record<string, string>, refused: Record<string, string> = {}) {
  const reads: string[] = [];
  const read: Reader = async (path) => {
    reads.push(path);
    if (refused[path]) throw new Error(refused[path]);
    return files[path] ?? null;
  };
  return { read, reads };
}
const describeError = (e: unknown) => (e instanceof Error ? e.message : String(e));

describe("finding and sourcing the vimrc", () => {
  it("takes the first file that exists and replaces source lines by their files", async () => {
    const { read, reads } = reader({
      "~/.ideavimrc": "set number\r\nsource ~/vim/more.vim\n:so! 'extra.vim'\n",
      "~/vim/more.vim": "nmap j gj\nsou ../vim/./last.vim",
      "~/vim/last.vim": "imap jk <Esc>",
      "~/extra.vim": "set hlsearch",
    });
    const loaded = await loadVimrc(read, describeError);
    expect(loaded.path).toBe("~/.ideavimrc");
    expect(reads.slice(0, 2)).toEqual(["~/.valdrunevimrc", "~/.ideavimrc"]);
    expect(loaded.lines.filter((l) => l.text).map((l) => [l.file, l.line, l.text])).toEqual([
      ["~/.ideavimrc", 1, "set number"],
      ["~/vim/more.vim", 1, "nmap j gj"],
      ["~/vim/last.vim", 1, "imap jk <Esc>"],
      ["~/extra.vim", 1, "set hlsearch"],
    ]);
  });

  it("stops a loop back to a file on the chain without reading it twice", async () => {
    const { read, reads } = reader({
      "~/.valdrunevimrc": "source ~/a.vim\nset number",
      "~/a.vim": "source ~/b.vim",
      "~/b.vim": "source ~/.valdrunevimrc\nsource ~/a.vim\nset hlsearch",
    });
    const loaded = await loadVimrc(read, describeError);
    expect(reads).toEqual(["~/.valdrunevimrc", "~/a.vim", "~/b.vim"]);
    expect(loaded.lines.map((l) => l.text)).toEqual(["set hlsearch", "set number"]);
  });

  it("lists a refused source with the back end's reason and reads no more than 32 files", async () => {
    const chain: Record<string, string> = { "~/.ideavimrc": "source ~/.ssh/config\nsource ~/f1" };
    for (let i = 1; i < 40; i++) chain[`~/f${i}`] = `source ~/f${i + 1}`;
    const { read, reads } = reader(chain, { "~/.ssh/config": "holds keys" });
    const loaded = await loadVimrc(read, describeError);
    expect(loaded.ignored).toEqual([
      { text: "source ~/.ssh/config", file: "~/.ideavimrc", line: 1, reason: "unreadable", detail: "holds keys" },
    ]);
    // The vimrc itself, the refused file, then f1… up to the limit.
    expect(reads.length).toBe(2 + 31);
  });

  it("has no configuration when a read fails or nothing exists", async () => {
    expect((await loadVimrc(reader({}, { "~/.valdrunevimrc": "io" }).read, describeError)).path).toBeNull();
    expect((await loadVimrc(reader({}).read, describeError)).path).toBeNull();
  });

  it.each([
    ["~/a/./b/../c", "~/a/c"],
    ["~/../x", "~/../x"],
    ["/home/u/./v/../w", "/home/u/w"],
    ["../up", "../up"],
  ])("normalises %s", (input, want) => expect(normalisePath(input)).toBe(want));

  it("resolves a relative source against the sourcing file's folder", () => {
    expect(sourcePath('"x.vim"', "~/conf/main.vim")).toBe("~/conf/x.vim");
    expect(sourcePath("/abs/y", "~/main")).toBe("/abs/y");
  });
});

describe("parsing vimrc lines", () => {
  it.each([
    ['" a comment', { kind: "skip" }],
    ["   ", { kind: "skip" }],
    ["syntax on", { kind: "ignored", reason: "unknownCommand" }],
    ["nmap x", { kind: "ignored", reason: "malformedMapping" }],
    ["nnoremap x <Action>(A) <Action>(B)", { kind: "ignored", reason: "malformedMapping" }],
    ["let g:foo = 1", { kind: "ignored", reason: "unsupportedLet" }],
    ['let mapleader = ""', { kind: "ignored", reason: "unsupportedLet" }],
    ["set", { kind: "ignored", reason: "unknownCommand" }],
    [":set nu hls", { kind: "set", args: ["nu", "hls"] }],
    ["vunmap <leader>x", { kind: "unmap", context: "visual", lhs: "\\x" }],
    ["omapclear", { kind: "mapclear", context: "operatorPending" }],
  ])("%s", (line, want) => expect(parseLine(line, { leader: "\\" })).toEqual(want));

  it("reads the leader and uses it in the mappings after it", () => {
    const state = { leader: "\\" };
    expect(parseLine('let mapleader=" "', state)).toEqual({ kind: "leader" });
    expect(state.leader).toBe("<Space>");
    expect(parseLine("nnoremap <silent> <Leader>f <Action>(GotoFile)", state)).toEqual({
      kind: "map",
      context: "normal",
      lhs: "<Space>f",
      rhs: "<Action>(GotoFile)",
      noremap: true,
      usesLeader: true,
      action: "GotoFile",
    });
    for (const [value, leader] of [
      ["'\\<'", "<lt>"],
      [",", ","],
      ["<SPACE>", "<Space>"],
    ]) {
      parseLine(`let g:mapleader = ${value}`, state);
      expect(state.leader).toBe(leader);
    }
  });

  it("takes an action call written as an ex command", () => {
    const p = parseLine("map <C-k> :<C-u>action Back<CR>", { leader: "\\" });
    expect(p).toMatchObject({ kind: "map", context: "all", noremap: false, action: "Back" });
  });

  it("reads option arguments", () => {
    const known = (n: string) => ["number", "hlsearch", "scrolloff"].includes(n);
    expect(optionStep("scrolloff=5", known)).toEqual({ kind: "value", name: "scrolloff", value: "5" });
    expect(optionStep("number!", known)).toEqual({ kind: "toggle", name: "number" });
    expect(optionStep("invhlsearch", known)).toEqual({ kind: "toggle", name: "hlsearch" });
    expect(optionStep("nonumber", known)).toEqual({ kind: "off", name: "number" });
    expect(optionStep("number", known)).toEqual({ kind: "on", name: "number" });
    expect(optionStep("bogus", known)).toBeNull();
  });
});

describe("contested strokes", () => {
  it("reads only vim or ide from an object, and drops an override equal to the default", () => {
    expect(parseHandlers('{"Ctrl+D":"ide","Ctrl+A":"x"}')).toEqual({ "Ctrl+D": "ide" });
    expect(parseHandlers("[1]")).toEqual({});
    expect(parseHandlers("{")).toEqual({});
    expect(handlerOf({}, "Escape")).toBe("ide");
    expect(handlerOf({}, "Ctrl+D")).toBe("vim");
    expect(withHandler({ "Ctrl+D": "ide" }, "Ctrl+D", "vim")).toEqual({});
    expect(withHandler({}, "Ctrl+D", "ide")).toEqual({ "Ctrl+D": "ide" });
  });
});
