// The project this window shows, as the frame and the areas' widgets read it.
import { useStore } from "../state";
import { windowState } from "../windows/context";
import type { ProjectInfo } from "./api";
import { projectsState } from "./store";

export function useShownProject(): ProjectInfo | null {
  const { context } = useStore(windowState);
  const { listed } = useStore(projectsState);
  return listed.find((p) => p.id === context.projectId) ?? null;
}
