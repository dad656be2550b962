// Server-sent-event framing: text in arbitrary chunks in, whole messages out.

export interface SseMessage {
  event: string;
  data: string;
  id?: string;
}

const LINE_END = /\r\n|\r|\n/g;

export class SseParser {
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
