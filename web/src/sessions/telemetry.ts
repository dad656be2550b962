import { diagnosticsRecord } from "../runs/api";
// The terminals' render telemetry: what each terminal wrote and how late each chunk arrived, sent
// every 5 s with `diagnostics_record`, a census every 12th send, renderer changes and the window's
// uncaught errors. The same figures answer the page's own render snapshot (the benchmark reads it).

type Renderer = "webgl" | "dom" | "never";

interface PaintFigures {
  chunks: number;
  bytes: number;
  writeMicros: number;
  delayUnder1ms: number;
  delayUnder10ms: number;
  delayUnder100ms: number;
  delayUnder1s: number;
  delayFrom1s: number;
  delayMaxMicros: number;
  delayNegative: number;
  undated: number;
}

const zero = (): PaintFigures => ({
  chunks: 0,
  bytes: 0,
  writeMicros: 0,
  delayUnder1ms: 0,
  delayUnder10ms: 0,
  delayUnder100ms: 0,
  delayUnder1s: 0,
  delayFrom1s: 0,
  delayMaxMicros: 0,
  delayNegative: 0,
  undated: 0,
});

export function countDelay(f: PaintFigures, sentAt: number | undefined, nowMicros: number): void {
  if (typeof sentAt !== "number") {
    f.undated++;
    return;
  }
  const d = nowMicros - sentAt;
  if (d < 0) {
    f.delayNegative++;
    return;
  }
  if (d < 1_000) f.delayUnder1ms++;
  else if (d < 10_000) f.delayUnder10ms++;
  else if (d < 100_000) f.delayUnder100ms++;
  else if (d < 1_000_000) f.delayUnder1s++;
  else f.delayFrom1s++;
  if (d > f.delayMaxMicros) f.delayMaxMicros = d;
}

export interface TerminalMeter {
  threadId: string;
  renderer: Renderer;
  // Since the last send.
  figures: PaintFigures;
  // Since the terminal was made: bytes handed to it and bytes it has drawn (or, while it has no
  // view, left to the back end's kept screen it is drawn from when shown).
  totalBytes: number;
  drawnBytes: number;
}

const meters = new Map<string, TerminalMeter>();
const pendingRecords: unknown[] = [];
let longestFrameMicros = 0;

export const nowMicros = () => Math.round((performance.timeOrigin + performance.now()) * 1000);

export function meterFor(threadId: string, renderer: Renderer): TerminalMeter {
  const m: TerminalMeter = { threadId, renderer, figures: zero(), totalBytes: 0, drawnBytes: 0 };
  meters.set(threadId, m);
  return m;
}

export function dropMeter(threadId: string): TerminalMeter | undefined {
  const m = meters.get(threadId);
  meters.delete(threadId);
  if (m && m.figures.chunks > 0) pendingRecords.push(paintRecord(m));
  return m;
}

export function rendererChanged(m: TerminalMeter, to: Renderer): void {
  pendingRecords.push({
    kind: "renderer",
    threadId: m.threadId,
    data: { from: m.renderer, to, atMicros: nowMicros() },
  });
  m.renderer = to;
}

function paintRecord(m: TerminalMeter) {
  const f = m.figures;
  return {
    kind: "paint",
    threadId: m.threadId,
    data: { ...f, writeMicros: Math.round(f.writeMicros), renderer: m.renderer },
  };
}

// Frames are watched only while output is being drawn, so an idle window costs nothing; they are
// seen through the terminals' own draws, never through a frame asked for, since each frame asked for
// is one more the browser draws in a flood: the longest wait from output's arrival, or from the draw
// before while output keeps arriving, until a terminal drew. A draw with no output since (a cursor
// blink) ends the watch.
let frameWatch: { last: number; fresh: boolean } | null = null;

export function outputArrived(now = performance.now()): void {
  if (frameWatch) frameWatch.fresh = true;
  else frameWatch = { last: now, fresh: true };
}

export function terminalDrew(now = performance.now()): void {
  if (!frameWatch) return;
  if (!frameWatch.fresh) {
    frameWatch = null;
    return;
  }
  const gap = (now - frameWatch.last) * 1000;
  if (gap > longestFrameMicros) longestFrameMicros = gap;
  frameWatch.last = now;
  frameWatch.fresh = false;
}

interface RenderSnapshot {
  terminals: Record<string, { totalBytes: number; drawnBytes: number; renderer: Renderer }>;
  longestFrameMicros: number;
  lines?: Record<string, LineCheck>;
}

// For the benchmark that checks nothing is lost: once asked, every line a terminal has taken in that
// starts with a number must carry the number after the one before it.
interface LineCheck {
  next: number;
  wrong: number;
  // The number read so far on the current line, -1 once it is not a numbered line.
  digits: number;
  atStart: boolean;
}
let lineChecks: Map<string, LineCheck> | null = null;

/** @testOnly */
export function startLineChecks(): void {
  lineChecks = new Map();
}

// Reads the text in place, without making a string per line, and looks at a line only up to the end
// of its number: the check must not weigh on the heap or the time it is measured beside. Text or its
// UTF-8 bytes: line ends, digits and spaces are the same code either way.
export function checkLines(m: TerminalMeter, data: string | Uint8Array): void {
  if (!lineChecks) return;
  let c = lineChecks.get(m.threadId);
  if (!c) lineChecks.set(m.threadId, (c = { next: 1, wrong: 0, digits: 0, atStart: true }));
  // The state in locals while the text is read: the check runs over every byte of a flood, beside
  // the rate it is measured with.
  let { next, wrong, digits, atStart } = c;
  const text = typeof data === "string";
  const length = data.length;
  let i = 0;
  while (i < length) {
    if (digits < 0) {
      // Past the number of this line: on to the next line.
      const eol = text ? data.indexOf("\n", i) : data.indexOf(10, i);
      if (eol < 0) break;
      digits = 0;
      atStart = true;
      i = eol + 1;
      continue;
    }
    const code = text ? data.charCodeAt(i++) : data[i++];
    if (code === 10) {
      digits = 0;
      atStart = true;
    } else if (code >= 48 && code <= 57) {
      digits = digits * 10 + (code - 48);
      atStart = false;
    } else {
      if (code === 32 && !atStart) {
        if (digits !== next) wrong++;
        next = digits + 1;
      }
      digits = -1;
    }
  }
  c.next = next;
  c.wrong = wrong;
  c.digits = digits;
  c.atStart = atStart;
}

/** @testOnly */
export function renderSnapshot(): RenderSnapshot {
  const terminals: RenderSnapshot["terminals"] = {};
  for (const m of meters.values())
    terminals[m.threadId] = { totalBytes: m.totalBytes, drawnBytes: m.drawnBytes, renderer: m.renderer };
  const lines = lineChecks ? Object.fromEntries(lineChecks) : undefined;
  return { terminals, longestFrameMicros: Math.round(longestFrameMicros), ...(lines ? { lines } : {}) };
}

/** @testOnly */
export function resetLongestFrame(): void {
  longestFrameMicros = 0;
}

const SEND_EVERY_MS = 5000;
const CENSUS_EVERY = 12;
const FAILURES_TO_STOP = 3;

export function startTelemetry(): () => void {
  let sends = 0;
  let failures = 0;
  const send = (records: unknown[]) => {
    if (records.length === 0 || failures >= FAILURES_TO_STOP) return;
    diagnosticsRecord(records).then(
      () => (failures = 0),
      () => failures++,
    );
  };
  const timer = setInterval(() => {
    sends++;
    const records = pendingRecords.splice(0);
    for (const m of meters.values()) {
      if (m.figures.chunks === 0) continue;
      records.push(paintRecord(m));
      m.figures = zero();
    }
    if (sends % CENSUS_EVERY === 0) {
      const all = [...meters.values()];
      const heap = (performance as unknown as { memory?: { usedJSHeapSize?: number } }).memory?.usedJSHeapSize;
      records.push({
        kind: "census",
        data: {
          mounted: all.length,
          webgl: all.filter((m) => m.renderer === "webgl").length,
          dom: all.filter((m) => m.renderer === "dom").length,
          never: all.filter((m) => m.renderer === "never").length,
          visibility: typeof document === "undefined" ? "unknown" : document.visibilityState,
          ...(typeof heap === "number" ? { heapBytes: heap } : {}),
        },
      });
    }
    send(records);
  }, SEND_EVERY_MS);
  const onError = (e: ErrorEvent) =>
    send([{ kind: "uncaught", data: { message: String(e.message), source: "error", line: e.lineno, col: e.colno } }]);
  const onRejection = (e: PromiseRejectionEvent) =>
    send([
      {
        kind: "uncaught",
        data: { message: String((e.reason as { message?: unknown })?.message ?? e.reason), source: "rejection" },
      },
    ]);
  window.addEventListener("error", onError);
  window.addEventListener("unhandledrejection", onRejection);
  // The page's render figures, for the benchmark that floods every terminal.
  (window as unknown as { __tarnwickRender?: unknown }).__tarnwickRender = Object.assign(() => renderSnapshot(), {
    resetFrames: resetLongestFrame,
    checkLines: startLineChecks,
  });
  return () => {
    clearInterval(timer);
    window.removeEventListener("error", onError);
    window.removeEventListener("unhandledrejection", onRejection);
  };
}
