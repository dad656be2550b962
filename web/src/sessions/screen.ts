// What the small session panel shows of an agent's terminal output: the text with its control
// sequences taken out, carriage returns folded, and only the last lines kept.
export const MAX_LINES = 2000;

// CSI, OSC and other escape sequences, and the bare controls other than tab and line feed.
const SEQUENCES = /\x1b\[[0-?]*[ -/]*[@-~]|\x1b[\]PX^_][\s\S]*?(?:\x07|\x1b\\)|\x1b[@-Z\\-_]|[\x00-\x08\x0b-\x1f\x7f]/g;

export function plainText(data: string): string {
  return data.replace(/\r\n/g, "\n").replace(/\r/g, "").replace(SEQUENCES, "");
}

export function appendOutput(screen: string, data: string): string {
  const joined = screen + plainText(data);
  const lines = joined.split("\n");
  return lines.length > MAX_LINES ? lines.slice(lines.length - MAX_LINES).join("\n") : joined;
}
