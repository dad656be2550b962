// The kept output a view is drawn from again holds the program's terminal queries (Device
// Attributes, cursor position, colours, modes) that its first view answered long ago. xterm would
// answer each once more, and the answers would go to the program as typed input ("1;2c" in an
// agent's prompt after every reload). While `quiet` holds, these handlers take the queries and answer
// nothing; the rest of the replay is drawn as written.
import type { IDisposable, Terminal } from "@xterm/xterm";

// The window reports among xterm's window operations; the others (title stack, moves) change state.
const WINDOW_REPORTS = new Set([11, 13, 14, 15, 16, 18, 19, 20, 21]);

// An OSC colour request whose every part asks ("?") rather than sets.
const onlyAsks = (data: string, perPart: number) => {
  const parts = data.split(";");
  if (parts.length === 0 || parts.length % perPart !== 0) return false;
  for (let i = perPart - 1; i < parts.length; i += perPart) if (parts[i] !== "?") return false;
  return true;
};

export function quietAnswersWhile(term: Terminal, quiet: () => boolean): IDisposable[] {
  const parser = term.parser;
  const csi = (id: Parameters<typeof parser.registerCsiHandler>[0], asks: (params: (number | number[])[]) => boolean) =>
    parser.registerCsiHandler(id, (params) => quiet() && asks(params));
  const always = () => true;
  const first = (params: (number | number[])[]) => (typeof params[0] === "number" ? params[0] : 0);
  return [
    // Device Attributes, primary and secondary.
    csi({ final: "c" }, always),
    csi({ prefix: ">", final: "c" }, always),
    // Status and cursor position reports.
    csi({ final: "n" }, always),
    csi({ prefix: "?", final: "n" }, always),
    // Mode reports.
    csi({ intermediates: "$", final: "p" }, always),
    csi({ prefix: "?", intermediates: "$", final: "p" }, always),
    csi({ final: "t" }, (params) => WINDOW_REPORTS.has(first(params))),
    // Setting reports.
    parser.registerDcsHandler({ intermediates: "$", final: "q" }, () => quiet()),
    // Colour requests: the palette's (index;?) and the foreground's, background's and cursor's.
    parser.registerOscHandler(4, (data) => quiet() && onlyAsks(data, 2)),
    ...[10, 11, 12].map((id) => parser.registerOscHandler(id, (data) => quiet() && onlyAsks(data, 1))),
  ];
}
