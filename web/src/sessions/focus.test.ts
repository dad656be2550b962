// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { typingElsewhere } from "./focus";

describe("a session that comes up later", () => {
  it("takes the focus only from where nobody types", () => {
    document.body.innerHTML = `
      <nav><button id="row">Edit Work</button></nav>
      <div id="own" class="session-terminal"><div class="xterm"><textarea id="mine"></textarea></div></div>
      <div class="terminal-pane"><div class="xterm"><textarea id="other"></textarea></div></div>
      <div role="dialog" aria-label="Go to File"><input id="field" /><button id="close">x</button></div>
      <div class="cm-editor"><div id="text" contenteditable="true"></div></div>`;
    const own = document.getElementById("own")!;
    const at = (id: string) => document.getElementById(id);
    const cases: [Element | null, boolean][] = [
      [null, false],
      [document.body, false],
      [at("row"), false],
      [at("mine"), false],
      [at("other"), true],
      [at("field"), true],
      [at("close"), true],
      [at("text"), true],
    ];
    for (const [active, typing] of cases) expect(typingElsewhere(active, own), active?.id ?? "none").toBe(typing);
    document.body.innerHTML = "";
  });
});
