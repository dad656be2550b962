// What a refused initiative command tells the user: the cause the server's answer maps to, with the
// edition the server holds when someone changed the initiative first.
import { text } from "../i18n";
import { errorData, errorKind, errorText } from "../ipc";
import type { RefusalCause } from "./api";

export interface Refusal {
  cause: RefusalCause;
  currentEdition?: number;
  differingMembers?: string[];
}

const CAUSES: readonly RefusalCause[] = [
  "notConfigured",
  "unauthorized",
  "forbidden",
  "unreachable",
  "conflict",
  "archived",
  "staleEdition",
  "notFound",
  "refused",
];

export function isRefusalCause(value: unknown): value is RefusalCause {
  return typeof value === "string" && (CAUSES as readonly string[]).includes(value);
}

// The refusal an error carries, or null for any other failure.
export function refusalOf(error: unknown): Refusal | null {
  if (errorKind(error) !== "residentRefused") return null;
  const data = errorData(error);
  if (!isRefusalCause(data.cause)) return null;
  const out: Refusal = { cause: data.cause };
  if (typeof data.currentEdition === "number") out.currentEdition = data.currentEdition;
  if (Array.isArray(data.differingMembers)) out.differingMembers = data.differingMembers.map(String);
  return out;
}

export function refusalText(refusal: Refusal): string {
  switch (refusal.cause) {
    case "staleEdition":
      return refusal.currentEdition === undefined
        ? text("initiatives.cause.staleEdition")
        : text("initiatives.cause.staleEditionAt", { edition: refusal.currentEdition });
    case "conflict":
      return refusal.differingMembers && refusal.differingMembers.length > 0
        ? text("initiatives.cause.conflictIn", { members: refusal.differingMembers.join(", ") })
        : text("initiatives.cause.conflict");
    default:
      return text(`initiatives.cause.${refusal.cause}`);
  }
}

// The text of any failure of an initiative command.
export function failureText(error: unknown): string {
  const refusal = refusalOf(error);
  return refusal ? refusalText(refusal) : errorText(error);
}
