// What the two creation dialogs work out before they call: the repository name a chosen folder
// suggests, what a new project lays out, and where a failure from a repository URL is shown.

export function lastSegment(path: string): string {
  const parts = path.split(/[\\/]+/).filter((p) => p !== "");
  return parts[parts.length - 1] ?? "";
}

function joined(folder: string, rest: string): string {
  return `${folder.replace(/[\\/]+$/, "")}/${rest}`;
}

// The governance repository and the sources folder a project in `folder` gets, once everything is given.
export function plannedLayout(
  folder: string,
  document: string,
  name: string,
): { governance: string; sources: string } | null {
  const n = name.trim();
  if (folder === "" || document === "" || n === "") return null;
  return { governance: joined(folder, `${n}-engineering`), sources: joined(folder, "src") };
}

type FailurePlace = "url" | "destination" | "buttons";

export function failurePlace(kind: string | null | undefined): FailurePlace {
  if (kind === "repositoryUnreachable") return "url";
  if (kind === "destinationNotEmpty" || kind === "destinationInsideKnownRepository") return "destination";
  return "buttons";
}
