// The way from a terminal's keystrokes to `session_write`: the submit tracker follows the line being
// typed so that a carriage return carries the prompt it submits, and the batcher joins plain input
// into one write per frame, keeping only the latest of a burst of mouse motion reports.

export interface Prompt {
  text: string;
  via: "user";
}

/** @testOnly */
export interface Piece {
  data: string;
  prompt?: Prompt;
}

type Mode = "none" | "escape" | "csi" | "ss3";

export class SubmitTracker {
  private mode: Mode = "none";
  private csi = "";
  private pasting = false;
  private line = "";

  // Splits a chunk after each submitting carriage return.
  feed(chunk: string): Piece[] {
    const pieces: Piece[] = [];
    let start = 0;
    for (let i = 0; i < chunk.length; i++) {
      const c = chunk[i];
      const code = c.charCodeAt(0);
      switch (this.mode) {
        case "escape":
          this.mode = c === "[" ? "csi" : c === "O" ? "ss3" : "none";
          this.csi = "";
          continue;
        case "csi":
          this.csi += c;
          if (code >= 0x40 && code <= 0x7e) {
            if (this.csi === "200~") this.pasting = true;
            else if (this.csi === "201~") this.pasting = false;
            this.mode = "none";
          }
          continue;
        case "ss3":
          this.mode = "none";
          continue;
        case "none":
          break;
      }
      if (code === 0x1b) this.mode = "escape";
      else if (code === 0x7f || code === 0x08) this.line = this.line.slice(0, -1);
      else if (code === 0x03) this.line = "";
      else if (c === "\r") {
        if (this.pasting) this.line += "\n";
        else {
          pieces.push({ data: chunk.slice(start, i + 1), prompt: { text: this.line, via: "user" } });
          this.line = "";
          start = i + 1;
        }
      } else if (code >= 0x20) this.line += c;
    }
    if (start < chunk.length) pieces.push({ data: chunk.slice(start) });
    return pieces;
  }
}

// A mouse motion report in SGR form: ESC [ < b ; x ; y M|m with bit 32 of b set.
const SGR_MOUSE = /^\x1b\[<(\d+);\d+;\d+[Mm]$/;

function isMotionReport(data: string): boolean {
  const m = SGR_MOUSE.exec(data);
  return !!m && (Number(m[1]) & 32) !== 0;
}

interface BatcherDeps {
  // A returned promise holds the next write back until it settles: two writes in flight at once
  // could reach the terminal in either order.
  send(data: string, prompt?: Prompt): void | Promise<unknown>;
  schedule(run: () => void): void;
}

export class InputBatcher {
  private queue: string[] = [];
  private scheduled = false;

  constructor(private readonly deps: BatcherDeps) {}

  // Writes waiting for the one in flight, in order.
  private waiting: Piece[] = [];
  private inFlight = false;

  push(piece: Piece): void {
    if (piece.prompt) {
      this.flush();
      this.dispatch(piece);
      return;
    }
    if (isMotionReport(piece.data) && this.queue.length > 0 && isMotionReport(this.queue[this.queue.length - 1])) {
      this.queue[this.queue.length - 1] = piece.data;
    } else {
      this.queue.push(piece.data);
    }
    if (!this.scheduled) {
      this.scheduled = true;
      this.deps.schedule(() => {
        this.scheduled = false;
        this.flush();
      });
    }
  }

  flush(): void {
    if (this.queue.length === 0) return;
    const data = this.queue.join("");
    this.queue = [];
    this.dispatch({ data });
  }

  private dispatch(piece: Piece): void {
    const last = this.waiting[this.waiting.length - 1];
    if (!piece.prompt && last && !last.prompt) last.data += piece.data;
    else this.waiting.push({ ...piece });
    if (!this.inFlight) this.drain();
  }

  private drain(): void {
    for (;;) {
      const next = this.waiting.shift();
      if (!next) {
        this.inFlight = false;
        return;
      }
      this.inFlight = true;
      const pending = this.deps.send(next.data, next.prompt);
      if (pending && typeof pending.then === "function") {
        const go = () => this.drain();
        pending.then(go, go);
        return;
      }
    }
  }
}
