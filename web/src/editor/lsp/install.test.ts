import { describe, expect, it } from "vitest";
import { platformHint } from "./install";

describe("install hints off macOS", () => {
  it.each([
    [
      "Install clangd: apt install clangd, brew install llvm, or the LLVM release page",
      "Install clangd: apt install clangd, or the LLVM release page",
    ],
    [
      "brew install jdtls, or download it from download.eclipse.org/jdtls (requires JDK 21+)",
      "download it from download.eclipse.org/jdtls (requires JDK 21+)",
    ],
    ["cargo install --locked texlab (or brew install texlab)", "cargo install --locked texlab"],
    ["brew install bufbuild/buf/buf", ""],
    ["Install clangd (LLVM): brew install llvm", ""],
    ["npm i -g @vtsls/language-server", "npm i -g @vtsls/language-server"],
  ])("%j reads %j", (hint, want) => {
    expect(platformHint(hint)).toBe(want);
  });
});
