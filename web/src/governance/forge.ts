// The forge page's rules: proposal tools keyed by their host, their arguments one per line, and the
// names a secret may have. Values of secrets never pass through here.

interface ProposalTool {
  command: string;
  args?: string[];
  secrets?: string[];
}

export type ProposalTools = Record<string, ProposalTool>;

// Trimmed, lower case, without a trailing ":" and port.
export function normalizeHost(host: string): string {
  return host.trim().toLowerCase().replace(/:\d*$/, "");
}

// One argument per line, no quoting: the markers stay as typed and the back end fills them in.
export function argsFromLines(lines: string): string[] {
  return lines
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== "");
}

// Capital letters, digits and underscores, not starting with a digit.
export function secretNameValid(name: string): boolean {
  return /^[A-Z_][A-Z0-9_]*$/.test(name);
}

// The tools as the preferences hold them; anything else counts as none.
export function toolsOf(preferences: Record<string, unknown>): ProposalTools {
  const raw = preferences.proposalTools;
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return {};
  const out: ProposalTools = {};
  for (const [host, value] of Object.entries(raw as Record<string, unknown>)) {
    const t = value as { command?: unknown; args?: unknown; secrets?: unknown } | null;
    if (!t || typeof t.command !== "string") continue;
    const strings = (v: unknown) => (Array.isArray(v) ? v.filter((s): s is string => typeof s === "string") : []);
    out[host] = tool(t.command, strings(t.args), strings(t.secrets));
  }
  return out;
}

// Empty lists are left out of the record.
export function tool(command: string, args: string[], secrets: string[]): ProposalTool {
  return {
    command: command.trim(),
    ...(args.length > 0 ? { args } : {}),
    ...(secrets.length > 0 ? { secrets } : {}),
  };
}

export function withTool(tools: ProposalTools, host: string, t: ProposalTool): ProposalTools {
  return { ...tools, [normalizeHost(host)]: t };
}

export function withoutTool(tools: ProposalTools, host: string): ProposalTools {
  const next = { ...tools };
  delete next[host];
  return next;
}
