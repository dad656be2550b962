// Server-sent-event framing: text in arbitrary chunks in, whole messages out. Our back end writes
// each message as one `event:` line, one `data:` line and a blank line, with LF line ends: such a
// frame is cut out whole by its blank line and read without a look at each line. Anything else (CR
// line ends, several data lines, other fields) takes the general line reader.

export interface SseMessage {
  event: string;
  data: string;
  id?: string;
}

const LINE_END = /\r\n|\r|\n/g;

class LineParser {
  private buffer = "";
  private event = "";
  private data: string[] = [];
  private id: string | undefined;
  private sawCarriageReturn = false;

  // Feeds one chunk; returns the messages it completed, in order.
  push(chunk: string): SseMessage[] {
    const out: SseMessage[] = [];
    let text = chunk;
    // A CR LF pair split across chunks is one line end, not two.
    if (this.sawCarriageReturn && text.startsWith("\n")) text = text.slice(1);
    this.sawCarriageReturn = false;
    // What is held has no line end: the search starts at the new text, so a long message that comes in
    // many chunks is scanned once.
    LINE_END.lastIndex = this.buffer.length;
    this.buffer += text;

    let start = 0;
    for (let m = LINE_END.exec(this.buffer); m; m = LINE_END.exec(this.buffer)) {
      const line = this.buffer.slice(start, m.index);
      if (m[0] === "\r" && m.index + 1 === this.buffer.length) this.sawCarriageReturn = true;
      start = m.index + m[0].length;
      const message = this.line(line);
      if (message) out.push(message);
    }
    this.buffer = this.buffer.slice(start);
    return out;
  }

  private line(line: string): SseMessage | null {
    if (line === "") return this.dispatch();
    if (line.startsWith(":")) return null;
    const colon = line.indexOf(":");
    const field = colon < 0 ? line : line.slice(0, colon);
    let value = colon < 0 ? "" : line.slice(colon + 1);
    if (value.startsWith(" ")) value = value.slice(1);
    if (field === "event") this.event = value;
    else if (field === "data") this.data.push(value);
    else if (field === "id") this.id = value;
    return null;
  }

  private dispatch(): SseMessage | null {
    const hasData = this.data.length > 0;
    const message: SseMessage = { event: this.event || "message", data: this.data.join("\n") };
    if (this.id !== undefined) message.id = this.id;
    this.event = "";
    this.data = [];
    if (!hasData) return null;
    return message;
  }
}

// A frame of one `event:` and one `data:` line; null for any other form.
function plainFrame(frame: string): SseMessage | null {
  if (!frame.startsWith("event: ")) return null;
  const eol = frame.indexOf("\n");
  if (eol < 0 || !frame.startsWith("data: ", eol + 1) || frame.indexOf("\n", eol + 1) >= 0) return null;
  return { event: frame.slice(7, eol) || "message", data: frame.slice(eol + 7) };
}

export class SseParser {
  // Once a CR is seen the stream is read line by line from there on.
  private lines: LineParser | null = null;
  private pending = "";

  push(chunk: string): SseMessage[] {
    if (this.lines) return this.lines.push(chunk);
    if (chunk.includes("\r")) {
      this.lines = new LineParser();
      const text = this.pending + chunk;
      this.pending = "";
      return this.lines.push(text);
    }
    const out: SseMessage[] = [];
    const take = (frame: string) => {
      const message = plainFrame(frame) ?? new LineParser().push(frame + "\n\n")[0];
      if (message) out.push(message);
    };
    // The held frame is finished with the head of the chunk; the rest is cut out of the chunk where
    // it is, not out of a copy of it joined to what was held.
    let start = 0;
    if (this.pending !== "") {
      const straddles = this.pending.endsWith("\n") && chunk.startsWith("\n");
      const end = straddles ? 0 : chunk.indexOf("\n\n");
      if (end < 0) {
        this.pending += chunk;
        return out;
      }
      take(straddles ? this.pending.slice(0, -1) : this.pending + chunk.slice(0, end));
      start = straddles ? 1 : end + 2;
      this.pending = "";
    }
    for (let end = chunk.indexOf("\n\n", start); end >= 0; end = chunk.indexOf("\n\n", start)) {
      take(chunk.slice(start, end));
      start = end + 2;
    }
    this.pending = chunk.slice(start);
    return out;
  }
}
