// The inspection profiles of the `inspections` setting: "Default" (the application's layer), "Project
// Default" (the project's) and the named ones each layer keeps in `ideProfiles` / `projectProfiles`,
// with what the Inspections page does to them (duplicate, copy across, rename, restore, delete) as
// changes of the setting's keys.
export type ProfileStore = "ide" | "project";

export interface ProfileRef {
  // "default", "project", "ide:{key}" or "project:{key}": the setting's `profile` value.
  id: string;
  name: string;
  stored: ProfileStore;
  // Named profiles' key in their table; null for the two defaults.
  key: string | null;
  overrides: Record<string, unknown>;
}

// A write of the setting: the key and the layer it goes to.
export interface ProfileWrite {
  key: string;
  value: unknown;
  scope: "global" | "project";
}

const record = (v: unknown): Record<string, unknown> =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};

const LAYER: Record<ProfileStore, "global" | "project"> = { ide: "global", project: "project" };
const TABLE: Record<ProfileStore, "ideProfiles" | "projectProfiles"> = {
  ide: "ideProfiles",
  project: "projectProfiles",
};

// The layers' `inspections` values as the page reads them.
export interface ProfileLayers {
  global: unknown;
  project: unknown;
}

function named(layer: unknown, stored: ProfileStore): ProfileRef[] {
  return Object.entries(record(record(layer)[TABLE[stored]]))
    .map(([key, v]) => ({ key, entry: record(v) }))
    .filter(({ entry }) => typeof entry.name === "string" && entry.name.trim() !== "")
    .map(({ key, entry }) => ({
      id: `${stored}:${key}`,
      name: entry.name as string,
      stored,
      key,
      overrides: record(entry.overrides),
    }))
    .sort((a, b) => a.name.localeCompare(b.name));
}

// Every profile: the two defaults (the project's only where a project layer is offered), then the
// named ones of each layer by name.
export function profileList(layers: ProfileLayers, names: { default: string; project: string }, withProject: boolean) {
  const list: ProfileRef[] = [
    { id: "default", name: names.default, stored: "ide", key: null, overrides: record(record(layers.global).default) },
  ];
  if (withProject)
    list.push({
      id: "project",
      name: names.project,
      stored: "project",
      key: null,
      overrides: record(record(layers.project).project),
    });
  list.push(...named(layers.global, "ide"));
  if (withProject) list.push(...named(layers.project, "project"));
  return list;
}

// Where a profile's override map is written.
export function overridesWrite(
  layers: ProfileLayers,
  profile: ProfileRef,
  overrides: Record<string, unknown>,
): ProfileWrite {
  if (profile.key === null) return { key: `inspections.${profile.id}`, value: overrides, scope: LAYER[profile.stored] };
  return tableWrite(layers, profile.stored, (table) => ({
    ...table,
    [profile.key!]: { ...record(table[profile.key!]), name: profile.name, overrides },
  }));
}

function tableWrite(
  layers: ProfileLayers,
  stored: ProfileStore,
  change: (table: Record<string, unknown>) => Record<string, unknown>,
): ProfileWrite {
  const table = record(record(stored === "ide" ? layers.global : layers.project)[TABLE[stored]]);
  return { key: `inspections.${TABLE[stored]}`, value: change(table), scope: LAYER[stored] };
}

// Why a name cannot be given (null: it can): empty, or another profile's.
export function nameProblem(
  list: readonly ProfileRef[],
  name: string,
  except: ProfileRef | null,
): "nameEmpty" | "nameTaken" | null {
  const n = name.trim();
  if (n === "") return "nameEmpty";
  if (list.some((p) => p !== except && p.id !== except?.id && p.name.trim().toLowerCase() === n.toLowerCase()))
    return "nameTaken";
  return null;
}

// A key for a new profile of the table: the name's letters and digits, made unique.
function newKey(layers: ProfileLayers, stored: ProfileStore, name: string): string {
  const table = record(record(stored === "ide" ? layers.global : layers.project)[TABLE[stored]]);
  const base =
    name
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, "-")
      .replace(/^-+|-+$/g, "") || "profile";
  let key = base;
  for (let i = 2; key in table; i++) key = `${base}-${i}`;
  return key;
}

// A new named profile in `stored` holding `from`'s overrides; answers the writes and its id.
export function copyProfile(
  layers: ProfileLayers,
  from: ProfileRef,
  stored: ProfileStore,
  name: string,
): { writes: ProfileWrite[]; id: string } {
  const key = newKey(layers, stored, name);
  const write = tableWrite(layers, stored, (table) => ({
    ...table,
    [key]: { name: name.trim(), overrides: structuredClone(from.overrides) },
  }));
  return { writes: [write], id: `${stored}:${key}` };
}

export function renameProfile(layers: ProfileLayers, profile: ProfileRef, name: string): ProfileWrite[] {
  if (profile.key === null) return [];
  return [
    tableWrite(layers, profile.stored, (table) => ({
      ...table,
      [profile.key!]: { ...record(table[profile.key!]), name: name.trim() },
    })),
  ];
}

export function deleteProfile(layers: ProfileLayers, profile: ProfileRef): ProfileWrite[] {
  if (profile.key === null) return [];
  return [
    tableWrite(layers, profile.stored, (table) => {
      const rest = { ...table };
      delete rest[profile.key!];
      return rest;
    }),
  ];
}

// "Restore Defaults": the profile without any override.
export const restoreDefaults = (layers: ProfileLayers, profile: ProfileRef): ProfileWrite[] => [
  overridesWrite(layers, profile, {}),
];

// The profile `id` names among the list, else the layer's default (as the store falls back).
export function profileById(list: readonly ProfileRef[], id: unknown): ProfileRef {
  const want = typeof id === "string" ? id : "default";
  return (
    list.find((p) => p.id === want) ??
    (want.startsWith("project") ? list.find((p) => p.id === "project") : undefined) ??
    list[0]
  );
}
