// The status bar's project item: the project's name, its root in the tooltip.
import type { ProjectInfo } from "./api";

export function ProjectStatus({ project }: { project: ProjectInfo }) {
  return (
    <span className="frame-status-item" data-tooltip={project.root}>
      {project.name}
    </span>
  );
}
