import { Vim } from "@replit/codemirror-vim";
import { afterAll, describe, expect, it } from "vitest";
import { registerAction } from "../../floor/actions";
import { applyVimrc } from "./apply";
import type { Loaded } from "./vimrc";

const loaded = (...texts: string[]): Loaded => ({
  path: "~/.ideavimrc",
  lines: texts.map((text, i) => ({ text, file: "~/.ideavimrc", line: i + 1 })),
  ignored: [],
});

const stop = registerAction({ id: "test.registered", title: "Registered", run: () => undefined });
afterAll(() => {
  stop();
  applyVimrc(loaded("set pcre insertModeEscKeysTimeout=200"));
});

describe("applying a vimrc to Vim", () => {
  it("maps actions by id, sets options, and lists each line it could not use with its reason", () => {
    const rc = applyVimrc(
      loaded(
        "let mapleader=','",
        "nnoremap <leader>g <Action>(test.registered)",
        "map <leader>h :action GotoFile<CR>",
        "nmap <leader>z <Action>(nobody.declares.this)",
        "set pcre nosuch insertModeEscKeysTimeout=150",
        "set invpcre",
        "inoremap jk <Esc>",
        "iunmap jk",
        "colorscheme dark",
      ),
    );
    expect(rc.mappings.map((m) => [m.context, m.lhs, m.rhs])).toEqual([
      ["normal", ",g", "<Action>(test.registered)"],
      ["all", ",h", "<Action>(GotoFile)"],
    ]);
    expect(rc.ignored.map((i) => [i.line, i.reason])).toEqual([
      [4, "unknownAction"],
      [5, "unknownOption"],
      [9, "unknownCommand"],
    ]);
    // The options are the library's own: a number stays a number, and inv toggles.
    expect(Vim.getOption("insertModeEscKeysTimeout")).toBe(150);
    expect(Vim.getOption("pcre")).toBe(false);
    expect(rc.loaded).toBe(true);
  });

  it("clears what the last vimrc mapped before the next one applies", () => {
    applyVimrc(loaded("nnoremap Q <Action>(test.registered)", "nnoremap Q <Action>(GotoFile)"));
    const again = applyVimrc(loaded("nmapclear"));
    expect(again.mappings).toEqual([]);
    expect(again.ignored).toEqual([]);
  });
});
