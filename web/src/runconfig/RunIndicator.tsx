// With the run widget on neither side of the toolbar, a run that is going still shows: a compact mark
// floating below the title bar, left of the middle.
import { Icon } from "../components";
import { text } from "../i18n";
import { useStore } from "../state";
import { runConfigs, runningIds } from "./store";

export function RunIndicator() {
  const running = useStore(runningIds);
  const { configs } = useStore(runConfigs);
  if (running.size === 0) return null;
  const names = configs.filter((c) => running.has(c.id)).map((c) => c.name);
  return (
    <div className="frame-run-indicator" role="status" aria-label={text("titlebar.widget.run")}>
      <Icon name="run" />
      <span>{names.join(", ")}</span>
    </div>
  );
}
