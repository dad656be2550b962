// The status bar's project item: the project's name, its root in the tooltip.
import type { ProjectInfo } from "./api";
import { useShownProject } from "./shown";

function ProjectStatus({ project }: { project: ProjectInfo }) {
  return (
    <span className="frame-status-item" data-tooltip={`${project.name}\n${project.root}`}>
      {project.name}
    </span>
  );
}

export function ShownProjectStatus() {
  const project = useShownProject();
  return project && <ProjectStatus project={project} />;
}
