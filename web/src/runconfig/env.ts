// The environment as one editable line: "NAME=value" entries joined with ";", and its reading back,
// which also takes the several-line form of a .env file pasted in.

interface EnvEntry {
  name: string;
  value: string;
}

function escapeValue(value: string): string {
  return value.replace(/[\\;]/g, (c) => `\\${c}`);
}

export function envSummary(env: Record<string, string>): string {
  return Object.entries(env)
    .map(([name, value]) => `${name}=${escapeValue(value)}`)
    .join(";");
}

function entryOf(text: string): EnvEntry | null {
  const at = text.indexOf("=");
  if (at < 1) return null;
  return { name: text.slice(0, at).trim(), value: text.slice(at + 1) };
}

function unquote(value: string): string {
  if (value.length >= 2 && (value[0] === '"' || value[0] === "'") && value[value.length - 1] === value[0])
    return value.slice(1, -1);
  return value;
}

export function parseEnvSummary(text: string): EnvEntry[] {
  const out: EnvEntry[] = [];
  if (/\r?\n/.test(text.trim())) {
    for (const raw of text.split(/\r?\n/)) {
      let line = raw.trim();
      if (line === "" || line.startsWith("#")) continue;
      if (line.startsWith("export ")) line = line.slice("export ".length).trimStart();
      const entry = entryOf(line);
      if (entry) out.push({ name: entry.name, value: unquote(entry.value) });
    }
    return out;
  }
  const parts: string[] = [];
  let part = "";
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "\\" && (text[i + 1] === ";" || text[i + 1] === "\\")) part += text[++i];
    else if (c === ";") {
      parts.push(part);
      part = "";
    } else part += c;
  }
  parts.push(part);
  for (const p of parts) {
    const entry = entryOf(p.trimStart());
    if (entry) out.push(entry);
  }
  return out;
}

export function envRecord(entries: readonly EnvEntry[]): Record<string, string> {
  const out: Record<string, string> = {};
  for (const e of entries) out[e.name] = e.value;
  return out;
}
