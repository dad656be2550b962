import { describe, expect, it } from "vitest";
import {
  ConsoleModel,
  EscapeParser,
  paletteColor,
  terminalText,
  TerminalBuffer,
  TERMINAL_BUFFER_LIMIT,
  type OutputChunk,
} from "./console";

function lines(chunks: OutputChunk[]): string[] {
  const m = new ConsoleModel();
  for (const c of chunks) m.append(c);
  return m.lines.map((l) => l.text);
}

const out = (text: string): OutputChunk => ({ kind: "stdout", text });

describe("console model", () => {
  it.each([
    [
      "a 20,000-character line becomes three lines",
      [out("x".repeat(20_000))],
      [8000, 8000, 4000].map((n) => "x".repeat(n)),
    ],
    [
      "a long line across chunks is cut at the same places",
      Array.from({ length: 7 }, (_, i) => out(String(i).repeat(3000))),
      [
        "0".repeat(3000) + "1".repeat(3000) + "2".repeat(2000),
        "2".repeat(1000) + "3".repeat(3000) + "4".repeat(3000) + "5".repeat(1000),
        "5".repeat(2000) + "6".repeat(3000),
      ],
    ],
    ["carriage-return progress keeps the last text", [out("10%\r50%"), out("\r100%\n"), out("done")], ["100%", "done"]],
    ["CR LF ends a line once", [out("a\r\nb\r\n")], ["a", "b"]],
    ["2K is a carriage return", [out("old\x1b[2Knew\n")], ["new"]],
    ["G is a carriage return", [out("old\x1b[Gnew\n")], ["new"]],
    ["1G and 0G too", [out("a\x1b[1Gb\x1b[0Gc")], ["c"]],
    ["other sequences and controls go", [out("a\x1b[3Ab\x07c\x1b]0;title\x07d\x1b(Be\tf")], ["abcde\tf"]],
    ["a sequence split across chunks", [out("red \x1b[3"), out("1mtext\x1b"), out("[0m end")], ["red text end"]],
    ["an OSC split across chunks", [out("a\x1b]8;;http://x"), out("\x1b\\b")], ["ab"]],
    ["another kind closes the open line", [out("out"), { kind: "stderr", text: "err" }], ["out", "err"]],
    ["an empty open line takes the new kind", [out("a\n"), { kind: "stderr", text: "e\n" }], ["a", "e"]],
    ["a system chunk ends its line", [out("a"), { kind: "system", text: "s" }, out("b")], ["a", "s", "b"]],
  ])("%s", (_name, chunks, expected) => {
    expect(lines(chunks as OutputChunk[])).toEqual(expected);
  });

  it("the 50,001st line drops 5,001 lines", () => {
    const m = new ConsoleModel();
    m.append(out(Array.from({ length: 50_000 }, (_, i) => `l${i}`).join("\n") + "\n"));
    expect(m.lines.length).toBe(50_000);
    expect(m.dropped).toBe(0);
    m.append(out("last"));
    expect(m.dropped).toBe(5_001);
    expect(m.lines.length).toBe(45_000);
    expect(m.lines[0].text).toBe("l5001");
    expect(m.lines[m.lines.length - 1].text).toBe("last");
    expect((5_001).toLocaleString("en-US")).toBe("5,001");
  });

  it("counts lines discarded before they reached it", () => {
    const m = new ConsoleModel();
    m.append(out("a\n"));
    m.discard(7);
    expect(m.dropped).toBe(7);
    expect(m.lines.map((l) => l.text)).toEqual(["a"]);
  });

  it("styles spans and merges equal neighbours", () => {
    const m = new ConsoleModel();
    m.append(out("\x1b[1;31mbold red\x1b[22m red\x1b[0m plain"));
    m.append(out(" more"));
    const spans = m.lines[0].spans;
    expect(spans.map((s) => s.text)).toEqual(["bold red", " red", " plain more"]);
    expect(spans[0].style).toEqual({ bold: true, fg: "var(--tk-terminal-ansi-red)" });
    expect(spans[1].style).toEqual({ bold: false, dim: false, fg: "var(--tk-terminal-ansi-red)" });
    expect(spans[2].style).toEqual({});
  });

  it.each([
    ["38;5;9", { fg: "var(--tk-terminal-ansi-bright-red)" }],
    ["38;5;196", { fg: "color(srgb 1.0000 0.0000 0.0000)" }],
    ["48;5;232", { bg: "color(srgb 0.0314 0.0314 0.0314)" }],
    ["38;2;255;128;0", { fg: "color(srgb 1.0000 0.5020 0.0000)" }],
    ["94;103", { fg: "var(--tk-terminal-ansi-bright-blue)", bg: "var(--tk-terminal-ansi-bright-yellow)" }],
    ["3;4;9", { italic: true, underline: true, strike: true }],
  ])("attributes %s", (params, style) => {
    const p = new EscapeParser();
    const pieces = p.parse(`\x1b[${params}mx`);
    expect(pieces).toEqual([{ text: "x", style }]);
  });

  it("the palette's cube and greys", () => {
    expect(paletteColor(16)).toBe("color(srgb 0.0000 0.0000 0.0000)");
    expect(paletteColor(21)).toBe("color(srgb 0.0000 0.0000 1.0000)");
    expect(paletteColor(255)).toBe("color(srgb 0.9333 0.9333 0.9333)");
  });
});

describe("terminal text", () => {
  it("colours stderr, dims system text and turns their line feeds into CR LF", () => {
    expect(terminalText(out("a\nb"))).toBe("a\nb");
    expect(terminalText({ kind: "stderr", text: "e\n" })).toBe("\x1b[31me\r\n\x1b[0m");
    expect(terminalText({ kind: "system", text: "s" })).toBe("\x1b[2ms\x1b[0m");
  });

  it("drops the oldest chunks past the limit but keeps the last", () => {
    const b = new TerminalBuffer();
    b.push("a".repeat(TERMINAL_BUFFER_LIMIT));
    b.push("b");
    expect(b.chunks).toEqual(["b"]);
    b.push("c".repeat(TERMINAL_BUFFER_LIMIT + 5));
    expect(b.chunks.length).toBe(1);
  });

  it("counts output kept as bytes by the units of its text", () => {
    const b = new TerminalBuffer();
    // Two bytes a character: the limit is in the text's units, not its bytes.
    const accents = new TextEncoder().encode("é".repeat(TERMINAL_BUFFER_LIMIT / 2));
    b.push(accents, TERMINAL_BUFFER_LIMIT / 2);
    b.push("x".repeat(TERMINAL_BUFFER_LIMIT / 2));
    expect(b.chunks.length).toBe(2);
    b.push(new Uint8Array([0x79]), 1);
    expect(b.chunks.length).toBe(2);
    expect(b.size).toBe(TERMINAL_BUFFER_LIMIT / 2 + 1);
  });
});

describe("console storage", () => {
  const styled = (m: ConsoleModel, i: number) => m.spansAt(i).map((s) => [s.text, s.style.fg ?? null]);

  it("keeps order, kinds, styles and fresh ids as the ring wraps many times", () => {
    const m = new ConsoleModel();
    const total = 3 * 50_000 + 123;
    for (let i = 0; i < total; i += 1000) {
      const block = Array.from({ length: Math.min(1000, total - i) }, (_, k) =>
        (i + k) % 7 === 0 ? `\x1b[31mr${i + k}\x1b[0m tail` : `l${i + k}`,
      );
      m.append(out(block.join("\n") + "\n"));
    }
    m.append({ kind: "stderr", text: "err\n" });
    expect(m.count + m.dropped).toBe(total + 1);
    expect(m.count).toBeLessThanOrEqual(50_000);
    const first = total + 1 - m.count;
    for (const i of [0, 1, 7, m.count - 2]) {
      const n = first + i;
      expect(m.textAt(i)).toBe(n % 7 === 0 ? `r${n} tail` : `l${n}`);
      expect(m.kindAt(i)).toBe("stdout");
    }
    const red = m.lines.findIndex((l) => l.text.startsWith("r"));
    expect(styled(m, red)).toEqual([
      [m.textAt(red).slice(0, -5), "var(--tk-terminal-ansi-red)"],
      [" tail", null],
    ]);
    expect(m.line(m.count - 1)).toMatchObject({ kind: "stderr", text: "err" });
    const ids = m.lines.map((l) => l.id);
    expect(ids.every((id, i) => i === 0 || id === ids[i - 1] + 1)).toBe(true);
    const last = ids[ids.length - 1];
    m.clear();
    m.append(out("again"));
    expect(m.lines.map((l) => [l.id > last, l.text])).toEqual([[true, "again"]]);
  });

  it("an unstyled start keeps its text when a style follows, and a carriage return forgets both", () => {
    const m = new ConsoleModel();
    m.append(out("plain \x1b[32mgreen"));
    expect(styled(m, 0)).toEqual([
      ["plain ", null],
      ["green", "var(--tk-terminal-ansi-green)"],
    ]);
    m.append(out("\r\x1b[0mover"));
    expect(styled(m, 0)).toEqual([["over", null]]);
    m.append(out("\n\n"));
    expect(m.spansAt(1)).toEqual([]);
  });

  it("reads a chunk split anywhere as it reads it whole", () => {
    const sample = "a\tb\x1b[1;33mwarn\x1b[0m\r\nx\x07y\x1b]0;t\x07z\x1b[2Kdone\n\x1b(Bq\rr\n";
    const whole = new ConsoleModel();
    whole.append(out(sample));
    for (let cut = 1; cut < sample.length; cut++) {
      const m = new ConsoleModel();
      m.append(out(sample.slice(0, cut)));
      m.append(out(sample.slice(cut)));
      expect(m.lines.map((l) => [l.text, l.spans.length])).toEqual(whole.lines.map((l) => [l.text, l.spans.length]));
    }
    expect(whole.lines.map((l) => l.text)).toEqual(["a\tbwarn", "done", "r"]);
  });
});
