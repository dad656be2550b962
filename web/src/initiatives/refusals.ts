// What a refused initiative command tells the user: the cause the server's answer maps to, with the
// members that differ when the server holds another initiative under the id.
import { text } from "../i18n";
import { errorData, errorText } from "../ipc";
import type { RefusalCause } from "./api";

interface Refusal {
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

function isRefusalCause(value: unknown): value is RefusalCause {
  return typeof value === "string" && (CAUSES as readonly string[]).includes(value);
}

// The refusal an error carries (a cause the page does not know is a refusal), or null for a failure
// without a cause.
export function refusalOf(error: unknown): Refusal | null {
  const data = errorData(error);
  if (typeof data.cause !== "string") return null;
  const out: Refusal = { cause: isRefusalCause(data.cause) ? data.cause : "refused" };
  if (typeof data.currentEdition === "number") out.currentEdition = data.currentEdition;
  if (Array.isArray(data.differingMembers)) out.differingMembers = data.differingMembers.map(String);
  return out;
}

export function refusalText(refusal: Refusal): string {
  if (refusal.cause === "conflict")
    return text("resident.cause.conflict", { members: (refusal.differingMembers ?? []).join(", ") });
  return text(`resident.cause.${refusal.cause}`);
}

// The text of any failure of an initiative command.
export function failureText(error: unknown): string {
  const refusal = refusalOf(error);
  return refusal ? refusalText(refusal) : errorText(error);
}
