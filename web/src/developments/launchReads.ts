// What the launch form reads before it can launch: the specification levels, the profile choices of
// the set's roles, the branches a menu launch would create and the governed repositories a task
// launch may implement in. Each keeps the state its fields edit.
import { useState } from "react";
import { reportFailure } from "../floor/notifications";
import { useRead } from "../floor/useLoad";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { launchProfileChoices, type LaunchProfileChoices } from "../profiles/api";
import { reloadProfiles } from "../profiles/store";
import {
  developmentLaunchBranches,
  governanceRepositories,
  specLevels,
  type Development,
  type LaunchBranchPlan,
  type RoleSet,
} from "./api";
import { levelChoices, preselectedLevel, type GovernedChoice, type LevelChoice } from "./form";
import type { TaskView } from "../tasks/api";

export type LaunchEntry =
  | { kind: "menu"; projectId: string; development: Development; setId: string }
  | { kind: "task"; projectId: string; task: TaskView };

export type Levels = { kind: "loading" } | { kind: "ready"; choices: LevelChoice[] } | { kind: "none"; reason: string };
export type Branches =
  { kind: "loading" } | { kind: "ready"; plans: LaunchBranchPlan[] } | { kind: "failed"; reason: string };

// The levels, once; the profiles are read again beside them.
export function useLaunchLevels() {
  const [levels, setLevels] = useState<Levels>({ kind: "loading" });
  const [level, setLevel] = useState<string | null>(null);
  useRead(
    () => {
      void reloadProfiles();
      return specLevels();
    },
    (list) => {
      const ordered = levelChoices(list ?? []);
      if (ordered.length === 0) setLevels({ kind: "none", reason: text("createThread.engineHasNoLevels") });
      else {
        setLevels({ kind: "ready", choices: ordered });
        setLevel(preselectedLevel(ordered));
      }
    },
    (e) => setLevels({ kind: "none", reason: errorText(e) }),
    [],
  );
  return { levels, level, setLevel };
}

// The profile choices of the set's roles; preselected profiles fill the empty choices.
export function useRoleProfiles(roles: RoleSet["roles"]) {
  const [profilesChosen, setProfilesChosen] = useState<Record<string, string>>({});
  const [choices, setChoices] = useState<LaunchProfileChoices | null>(null);
  const roleNames = roles.map((r) => r.role).join("\n");
  useRead(
    () => (roleNames === "" ? null : launchProfileChoices(roleNames.split("\n"))),
    (answer) => {
      setChoices(answer);
      setProfilesChosen((chosen) => {
        const next = { ...chosen };
        for (const [role, profile] of Object.entries(answer.preselected ?? {}))
          if (!next[role] && profile) next[role] = profile;
        return next;
      });
    },
    (e) => reportFailure(text("launch.choicesUnreadable"), e),
    [roleNames],
  );
  return { choices, profilesChosen, setProfilesChosen };
}

// Menu entry: the branches the launch would create.
export function useMenuBranches(entry: LaunchEntry, governanceRoot: string) {
  const [branches, setBranches] = useState<Branches>(
    entry.kind === "menu" ? { kind: "loading" } : { kind: "failed", reason: "" },
  );
  const [branchValues, setBranchValues] = useState<Record<string, string>>({});
  const menuDevelopment = entry.kind === "menu" ? entry.development.id : null;
  const menuSet = entry.kind === "menu" ? entry.setId : null;
  useRead(
    () =>
      menuDevelopment === null || menuSet === null || !governanceRoot
        ? null
        : developmentLaunchBranches(entry.projectId, menuDevelopment, governanceRoot, menuSet),
    (plans) => {
      setBranches({ kind: "ready", plans });
      setBranchValues(Object.fromEntries(plans.map((p) => [p.repository, p.branch])));
    },
    (e) => setBranches({ kind: "failed", reason: errorText(e) }),
    [entry.projectId, menuDevelopment, menuSet, governanceRoot],
  );
  return { branches, branchValues, setBranchValues };
}

// Task entry: the governed repositories to implement in.
export function useGovernedRepositories(entry: LaunchEntry, governanceRoot: string) {
  const [governed, setGoverned] = useState<GovernedChoice[]>([]);
  const [governedChosen, setGovernedChosen] = useState<string | null>(null);
  useRead(
    () => (entry.kind !== "task" || !governanceRoot ? null : governanceRepositories(governanceRoot)),
    (repos) => {
      const list = repos
        .filter((r) => r.role === "governed")
        .map((r) => ({
          repository: r.name || r.id,
          blocked: !r.exists ? text("launch.governedNotOnDisk") : !r.isGit ? text("launch.governedNotGit") : null,
        }));
      setGoverned(list);
      if (list.length === 1 && !list[0].blocked) setGovernedChosen(list[0].repository);
    },
    (e) => reportFailure(text("launch.governedUnreadable"), e),
    [entry.kind, governanceRoot],
  );
  return { governed, governedChosen, setGovernedChosen };
}
