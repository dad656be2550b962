// The application error as the page sees it, and the text a user reads for any failure.

export interface AppError {
  kind: string;
  message: string;
  leftBehind?: string[];
  data?: Record<string, unknown>;
}

// Texts of the error kinds. The text catalog installs the real one; until then every application error
// reads as the back end's own message.
interface ErrorCatalog {
  // The raw text for a key, with {name} placeholders, or undefined.
  lookup(key: string): string | undefined;
}

let catalog: ErrorCatalog = { lookup: () => undefined };

export function setErrorCatalog(next: ErrorCatalog): void {
  catalog = next;
}

/** @testOnly */
export function errorCatalog(): ErrorCatalog {
  return catalog;
}

export function isAppError(value: unknown): value is AppError {
  if (!value || typeof value !== "object") return false;
  const v = value as Record<string, unknown>;
  return typeof v.kind === "string" && typeof v.message === "string";
}

export function errorKind(value: unknown): string | undefined {
  return isAppError(value) ? value.kind : undefined;
}

export function errorData(value: unknown): Record<string, unknown> {
  if (!isAppError(value)) return {};
  const data = value.data;
  return data && typeof data === "object" && !Array.isArray(data) ? data : {};
}

export function leftBehind(value: unknown): string[] {
  if (!isAppError(value) || !Array.isArray(value.leftBehind)) return [];
  return value.leftBehind.map(String);
}

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

function fill(text: string, params: Record<string, string | number>): string {
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole,
  );
}

function param(value: unknown): string | number {
  if (typeof value === "number" || typeof value === "string") return value;
  if (Array.isArray(value)) return value.map((item) => String(item)).join(", ");
  return errorText(value);
}

const TRUNK_SOURCES = ["model", "project", "default"];

export function errorText(value: unknown): string {
  if (!isAppError(value)) {
    if (value instanceof Error) return value.message;
    if (value && typeof value === "object") {
      try {
        return JSON.stringify(value);
      } catch {
        return String(value);
      }
    }
    return String(value);
  }
  const template = catalog.lookup(`error.${value.kind}`);
  if (template === undefined) return value.message;

  const data = errorData(value);
  const params: Record<string, string | number> = {};
  for (const [key, field] of Object.entries(data)) params[key] = param(field);
  const text = fill(template, params);
  // A text never shows a bare {name}: fall back to the back end's message.
  if (new RegExp(PLACEHOLDER.source).test(text)) return value.message;

  if (value.kind === "trunkMissing" && !new RegExp(PLACEHOLDER.source).test(template)) {
    const source = data.source;
    if (typeof source === "string" && TRUNK_SOURCES.includes(source)) {
      const sourceText = catalog.lookup(`trunk.source.${source}`) ?? source;
      const from = catalog.lookup("trunk.from");
      if (from !== undefined) return `${text} ${fill(from, { source: sourceText })}`;
    }
  }
  return text;
}

// A failure nobody can act on (a background read, a clean-up after another failure, a storage that
// refuses a write): it goes to the page's log instead of nowhere.
export function logFailure(what: string, error: unknown): void {
  console.warn(`[tarnwick] ${what}:`, errorText(error));
}
