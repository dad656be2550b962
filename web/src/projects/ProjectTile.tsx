// A project's coloured tile with its initials, as the welcome list and the title bar show it.
import { tileColour, tileInitials } from "./tile";

export function ProjectTile({ name }: { name: string }) {
  return (
    <span className={`project-tile project-tile--${tileColour(name)}`} aria-hidden="true">
      {tileInitials(name)}
    </span>
  );
}
