// The version-control settings (the `vcs` keys of the settings layers) as the views read them, and
// the rules a stored value must meet. Each value is its default until the settings are read.
import { Store } from "../../state";
import { vcsSettingsDefaults as generatedDefaults } from "../../settings/generated/settingsSchema";

type OnFileChange = "ask" | "silently" | "never";

export interface IssueLink {
  pattern: string;
  link: string;
}

export interface VcsSettings {
  showDirtyDirectories: boolean;
  limitHistory: boolean;
  historyLimit: number;
  "git.inlineBlame": boolean;
  "git.executable": string;
  "git.updateMethod": "merge" | "rebase";
  "git.autoUpdateOnPushRejected": boolean;
  "git.warnCrlf": boolean;
  "git.warnDetachedHead": boolean;
  "git.incomingCheck": "auto" | "always" | "never";
  "git.protectedBranches": string;
  "git.signOff": boolean;
  "git.warnLargeFiles": boolean;
  "git.largeFileMb": number;
  "git.warnBadFileNames": boolean;
  "git.showPushDialog": boolean;
  "git.pushDialogOnlyProtected": boolean;
  "git.combineStashAndShelf": boolean;
  "commit.nonModal": boolean;
  "commit.clearInitialMessage": boolean;
  "commit.analyzeCode": boolean;
  "commit.checkTodo": boolean;
  "commit.reformat": boolean;
  "commit.optimizeImports": boolean;
  "commit.cleanup": boolean;
  "commit.blankLineAfterSubject": boolean;
  "commit.limitSubject": boolean;
  "commit.subjectLimit": number;
  "commit.limitBody": boolean;
  "commit.bodyLimit": number;
  "commit.showRightMargin": boolean;
  "commit.wrapAtMargin": boolean;
  "confirmation.onCreate": OnFileChange;
  "confirmation.onDelete": OnFileChange;
  "confirmation.showUpdateOptions": boolean;
  "confirmation.confirmDropCommits": boolean;
  "confirmation.onPatchCreated": "ask" | "no" | "reveal";
  "shelf.removeApplied": boolean;
  issueNavigation: IssueLink[];
}

// The section's members under their page keys: "git.executable" for git's `executable`.
function under<P extends string, T extends object>(prefix: P, record: T) {
  return Object.fromEntries(Object.entries(record).map(([key, value]) => [`${prefix}.${key}`, value])) as {
    [K in keyof T & string as `${P}.${K}`]: T[K];
  };
}

// The defaults are the settings tables' own; the page never restates them.
export const DEFAULT_VCS_SETTINGS = {
  showDirtyDirectories: generatedDefaults.showDirtyDirectories,
  limitHistory: generatedDefaults.limitHistory,
  historyLimit: generatedDefaults.historyLimit,
  ...under("git", generatedDefaults.git),
  ...under("commit", generatedDefaults.commit),
  ...under("confirmation", generatedDefaults.confirmation),
  ...under("shelf", generatedDefaults.shelf),
  issueNavigation: generatedDefaults.issueNavigation,
} as VcsSettings;

export const vcsSettings = new Store<VcsSettings>(DEFAULT_VCS_SETTINGS);

export type VcsSettingKey = keyof VcsSettings;

type Rule =
  | { kind: "boolean" }
  | { kind: "text" }
  | { kind: "integer"; min: number; max: number }
  | { kind: "choice"; options: readonly string[] }
  | { kind: "issues" };

const BOOLEAN: Rule = { kind: "boolean" };
const LIMIT: Rule = { kind: "integer", min: 20, max: 500 };
const ON_FILE_CHANGE: Rule = { kind: "choice", options: ["ask", "silently", "never"] };

// What a stored value must be for a key to take it.
const VCS_RULES: { readonly [K in VcsSettingKey]: Rule } = {
  showDirtyDirectories: BOOLEAN,
  limitHistory: BOOLEAN,
  historyLimit: { kind: "integer", min: 10, max: 100000 },
  "git.inlineBlame": BOOLEAN,
  "git.executable": { kind: "text" },
  "git.updateMethod": { kind: "choice", options: ["merge", "rebase"] },
  "git.autoUpdateOnPushRejected": BOOLEAN,
  "git.warnCrlf": BOOLEAN,
  "git.warnDetachedHead": BOOLEAN,
  "git.incomingCheck": { kind: "choice", options: ["auto", "always", "never"] },
  "git.protectedBranches": { kind: "text" },
  "git.signOff": BOOLEAN,
  "git.warnLargeFiles": BOOLEAN,
  "git.largeFileMb": { kind: "integer", min: 1, max: 100000 },
  "git.warnBadFileNames": BOOLEAN,
  "git.showPushDialog": BOOLEAN,
  "git.pushDialogOnlyProtected": BOOLEAN,
  "git.combineStashAndShelf": BOOLEAN,
  "commit.nonModal": BOOLEAN,
  "commit.clearInitialMessage": BOOLEAN,
  "commit.analyzeCode": BOOLEAN,
  "commit.checkTodo": BOOLEAN,
  "commit.reformat": BOOLEAN,
  "commit.optimizeImports": BOOLEAN,
  "commit.cleanup": BOOLEAN,
  "commit.blankLineAfterSubject": BOOLEAN,
  "commit.limitSubject": BOOLEAN,
  "commit.subjectLimit": LIMIT,
  "commit.limitBody": BOOLEAN,
  "commit.bodyLimit": LIMIT,
  "commit.showRightMargin": BOOLEAN,
  "commit.wrapAtMargin": BOOLEAN,
  "confirmation.onCreate": ON_FILE_CHANGE,
  "confirmation.onDelete": ON_FILE_CHANGE,
  "confirmation.showUpdateOptions": BOOLEAN,
  "confirmation.confirmDropCommits": BOOLEAN,
  "confirmation.onPatchCreated": { kind: "choice", options: ["ask", "no", "reveal"] },
  "shelf.removeApplied": BOOLEAN,
  issueNavigation: { kind: "issues" },
};

export const VCS_KEYS = Object.keys(DEFAULT_VCS_SETTINGS) as VcsSettingKey[];

// Most links a stored list may hold; a longer one is malformed.
const ISSUE_LINKS_MAX = 500;

function isRecord(value: unknown): value is Record<string, unknown> {
  return !!value && typeof value === "object" && !Array.isArray(value);
}

// A key of the `vcs` object, stored nested ("git": {"inlineBlame": …}) as the settings layers keep
// it, or flat ("git.inlineBlame").
export function storedVcsValue(section: unknown, key: string): unknown {
  if (!isRecord(section)) return undefined;
  if (key in section) return section[key];
  let node: unknown = section;
  for (const part of key.split(".")) {
    if (!isRecord(node)) return undefined;
    node = node[part];
  }
  return node;
}

function issueLinksOf(value: unknown): IssueLink[] | null {
  if (!Array.isArray(value) || value.length > ISSUE_LINKS_MAX) return null;
  const links: IssueLink[] = [];
  for (const row of value) {
    if (!isRecord(row) || typeof row.pattern !== "string" || typeof row.link !== "string") return null;
    links.push({ pattern: row.pattern, link: row.link });
  }
  return links;
}

// The value the key takes from what is stored, or undefined when the stored value does not fit.
export function acceptedVcsValue<K extends VcsSettingKey>(key: K, value: unknown): VcsSettings[K] | undefined {
  const rule = VCS_RULES[key];
  switch (rule.kind) {
    case "boolean":
      return typeof value === "boolean" ? (value as VcsSettings[K]) : undefined;
    case "text":
      return typeof value === "string" ? (value as VcsSettings[K]) : undefined;
    case "integer":
      return typeof value === "number" && Number.isInteger(value) && value >= rule.min && value <= rule.max
        ? (value as VcsSettings[K])
        : undefined;
    case "choice":
      return typeof value === "string" && rule.options.includes(value) ? (value as VcsSettings[K]) : undefined;
    case "issues":
      return (issueLinksOf(value) ?? undefined) as VcsSettings[K] | undefined;
  }
}

// The stored `vcs` object over the defaults, key by key: a value that does not fit keeps the default.
export function readVcsSettings(section: unknown): VcsSettings {
  const out: Record<string, unknown> = { ...DEFAULT_VCS_SETTINGS };
  for (const key of VCS_KEYS) {
    const value = acceptedVcsValue(key, storedVcsValue(section, key));
    if (value !== undefined) out[key] = value;
  }
  return out as unknown as VcsSettings;
}

// What a number field stores for the typed text: the whole part, within the key's range when
// `clamp`; null when the text is no number, or (without `clamp`) when the whole part is out of range.
export function typedWhole(key: VcsSettingKey, typed: string, clamp: boolean): number | null {
  const rule = VCS_RULES[key];
  if (rule.kind !== "integer") return null;
  const trimmed = typed.trim();
  if (!/^-?\d+(\.\d*)?$/.test(trimmed)) return null;
  const whole = Math.trunc(Number(trimmed));
  if (clamp) return Math.min(rule.max, Math.max(rule.min, whole));
  return whole >= rule.min && whole <= rule.max ? whole : null;
}

// The patterns of the rows that do not compile as regular expressions, in row order.
export function invalidIssuePatterns(links: readonly IssueLink[]): string[] {
  const invalid: string[] = [];
  for (const { pattern } of links) {
    try {
      new RegExp(pattern);
    } catch {
      invalid.push(pattern);
    }
  }
  return invalid;
}
