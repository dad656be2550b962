// What git accepts as a branch or tag name, checked before anything runs so the dialog can say why.
import { text } from "../../i18n";

type NameProblem = "empty" | "badChars" | "invalid" | "exists";

// White space, ~ ^ : ? * [ \ and control characters.
const BAD_CHARS = /[\s~^:?*[\\\u0000-\u001f\u007f]/;

function malformed(name: string, leadingSlash: boolean): boolean {
  return (
    name.startsWith("-") ||
    (leadingSlash && name.startsWith("/")) ||
    name.endsWith("/") ||
    name.endsWith(".") ||
    name.endsWith(".lock") ||
    name.includes("..") ||
    name.includes("//") ||
    name.includes("@{") ||
    name === "@"
  );
}

export function branchNameProblem(name: string, existing: readonly string[]): NameProblem | null {
  if (name.trim() === "") return "empty";
  if (BAD_CHARS.test(name)) return "badChars";
  if (malformed(name, true)) return "invalid";
  if (existing.includes(name)) return "exists";
  return null;
}

export function branchNameError(name: string, existing: readonly string[]): string | null {
  switch (branchNameProblem(name, existing)) {
    case "empty":
      return text("vcs.branch.empty");
    case "badChars":
      return text("vcs.branch.badChars");
    case "invalid":
      return text("vcs.branch.invalid");
    case "exists":
      return text("vcs.branch.exists", { name });
    default:
      return null;
  }
}

// A tag's leading "/" is left to git; an existing tag is only a problem without "Force".
/** @testOnly */
export function tagNameProblem(name: string, existing: readonly string[], force: boolean): NameProblem | null {
  if (name.trim() === "") return "empty";
  if (BAD_CHARS.test(name) || malformed(name, false)) return "invalid";
  if (!force && existing.includes(name)) return "exists";
  return null;
}

export function tagNameError(name: string, existing: readonly string[], force: boolean): string | null {
  switch (tagNameProblem(name, existing, force)) {
    case "empty":
      return text("vcs.tag.empty");
    case "badChars":
    case "invalid":
      return text("vcs.tag.invalid");
    case "exists":
      return text("vcs.tag.exists", { name });
    default:
      return null;
  }
}

// A typed revision git could read as an option is refused before it is sent.
export function revisionError(revision: string, allowEmpty = false): string | null {
  const r = revision.trim();
  if (r === "") return allowEmpty ? null : text("vcs.checkout.revisionEmpty");
  if (r.startsWith("-")) return text("vcs.checkout.revisionDash", { revision: r });
  return null;
}
