import { describe, expect, test } from "vitest";
import { atQuery, matchFiles, recallStep } from "./composerLogic";
import {
  composedMessage,
  governanceOrderText,
  heldSeconds,
  holdDelivery,
  heldState,
  pasted,
  stripControls,
  taskOrderText,
  threadPromptBody,
} from "./delivery";
import { cleanRequestText, flattenHistory, requestSessions, type RequestEntry } from "./requests";

const ESC = "\x1b";

describe("what the page types into an agent", () => {
  test.each([
    ["plain", "a\tb\nc", "a\tb\nc"],
    ["paste end inside", `x${ESC}[201~\ry`, "x[201~y"],
    ["bell, backspace and DEL", "a\x07b\x08c\x7f", "abc"],
  ])("%s", (_name, input, out) => expect(stripControls(input)).toBe(out));

  test("a two-line message is one paste, and its images follow after single spaces", () => {
    expect(pasted(composedMessage("one\ntwo", ["/a.png", "/b.png"]))).toBe(
      `${ESC}[200~one\ntwo /a.png /b.png${ESC}[201~`,
    );
  });

  test.each([
    ["no description", "Fix  the\nlogin", "", "Implementa esta tarea del registro del hilo: «Fix the login»"],
    [
      "a description",
      "T",
      "  line 1\nline 2 ",
      `${ESC}[200~Implementa esta tarea del registro del hilo: «T»\nline 1\nline 2${ESC}[201~`,
    ],
  ])("a task order with %s", (_n, title, description, out) => expect(taskOrderText(title, description)).toBe(out));
});

test.each([
  ["an identifier alone", "GOV-1", "  ", "GOV-1"],
  ["with a summary", " GOV-2 ", " Close it ", `${ESC}[200~GOV-2\nClose it${ESC}[201~`],
])("a governance order: %s", (_n, id, summary, out) => expect(governanceOrderText(id, summary)).toBe(out));

describe("the thread prompt", () => {
  test("a bare thread gets the guide, work, quorrel, statement and unknown-language blocks", () => {
    const body = threadPromptBody({
      name: "Multi\n  Currency",
      title: "Multi\n  Currency",
      detail: "",
      language: null,
      guide: null,
      delegate: null,
      rule: null,
    });
    const blocks = body.split("\n\n");
    expect(blocks).toHaveLength(5);
    expect(blocks[0]).toMatch(/^Antes que cualquier otra cosa de este mensaje: lee `tarnwick.md`, que\n/);
    expect(blocks[1]).toBe("Trabaja en el hilo «Multi Currency», en su worktree.");
    expect(blocks[2]).toMatch(/^Lo primero, antes de nada: lee `quorrel.md`/);
    expect(blocks[3]).toBe("EL ENCARGO\nMulti Currency");
    expect(blocks[4]).toMatch(/^El idioma en que se escribe el gobierno de este proyecto NO CONSTA/);
  });

  test("every block in order when all is known", () => {
    const body = threadPromptBody({
      name: "T",
      title: "Dev",
      detail: " Do it. ",
      role: "specifier",
      language: "español",
      guide: "/opt/tarnwick.md",
      delegate: { path: "/d.md", project: "Shop" },
      rule: " Rule. ",
    });
    const heads = body.split("\n\n").map((b) => b.split("\n")[0]);
    expect(heads).toEqual([
      "Antes que cualquier otra cosa de este mensaje: lee",
      "Trabaja en el hilo «T», en su worktree.",
      "Lo primero, antes de nada: lee `quorrel.md` en la carpeta desde la que corre",
      "Antes de preguntar nada al usuario, lee `/d.md`: son las instrucciones del delegado de esta instalación, y dicen a quién preguntar antes y cómo.",
      "Rule.",
      "Tu rol es «specifier», y lo que significa NO lo pone este mensaje: lo pone",
      "EL ENCARGO",
      "IDIOMA",
    ]);
    expect(body).toContain("EL ENCARGO\nDev\nDo it.");
    expect(body).toContain("`quorrel-specifier.md` en la raíz de tu worktree.");
  });
});

describe("held deliveries", () => {
  test("one row per path; a timeout of 400 ms reads one second", () => {
    heldState.set({});
    holdDelivery("t", { via: "automatic", cause: "timeout", detail: [], elapsedMs: 400 });
    holdDelivery("t", { via: "automatic", cause: "exited", detail: ["1"], elapsedMs: 0 });
    holdDelivery("t", { via: "thread_prompt", cause: "timeout", detail: [], elapsedMs: 0 });
    expect(heldState.get().t.map((h) => [h.via, h.cause])).toEqual([
      ["automatic", "exited"],
      ["thread_prompt", "timeout"],
    ]);
    expect(heldSeconds(400)).toBe(1);
  });
});

describe("request history", () => {
  test("a stored paste with its carriage return is recalled bare", () => {
    expect(cleanRequestText(`${ESC}[200~a\nb${ESC}[201~\r`)).toBe("a\nb");
    const flat = flattenHistory({
      sessions: [
        { entries: [{ text: "x", via: "manual", at: "t" }] },
        { entries: [{ text: "y", via: "thread_prompt", at: "t", source: "reconstructed" }] },
      ],
    });
    expect(flat.map((e) => [e.seq, e.path, e.source])).toEqual([
      [0, "taskOrder", undefined],
      [1, "threadPrompt", "reconstructed"],
    ]);
  });

  test("two restarts give three sessions, newest first", () => {
    const entries: RequestEntry[] = ["a", "b", "c"].map((text, seq) => ({ seq, path: "user", text, at: "" }));
    expect(requestSessions(entries, [1, 2]).map((s) => s.map((e) => e.text))).toEqual([["c"], ["b"], ["a"]]);
  });

  test.each([
    [0, null, true, 2],
    [3, null, true, 2],
    [3, 2, true, 1],
    [3, 0, true, 0],
    [3, 1, false, 2],
    [3, 2, false, null],
  ])("with %i entries at %s, up=%s goes to %s", (count, index, up, to) => {
    const step = recallStep(count, index, up);
    if (count === 0) expect(step).toBeNull();
    else expect(step?.index).toBe(to);
  });
});

describe("file references", () => {
  test.each([
    ["mail@ex", 7, null],
    ["see @src/ma", 11, { at: 4, query: "src/ma" }],
    ["@", 1, { at: 0, query: "" }],
    ["@a b", 4, null],
  ])("%s", (text, caret, out) => expect(atQuery(text, caret)).toEqual(out));

  test("file-name matches come first", () => {
    expect(matchFiles(["src/domain/other.rs", "src/main.rs", "README"], "ma")).toEqual([
      "src/main.rs",
      "src/domain/other.rs",
    ]);
  });
});
