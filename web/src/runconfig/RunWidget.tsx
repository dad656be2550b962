// The run widget of the title bar: the chooser button with the selected configuration, Run, Debug
// (which runs it the same way), Rerun and Stop while something runs, and "More Actions".
import { useEffect, useRef } from "react";
import { IconButton } from "../components";
import { actionShortcut, runAction } from "../floor/actions";
import { openPopup } from "../floor/dialogs";
import { menuItem } from "../floor/menus";
import { text } from "../i18n";
import { useStore } from "../state";
import { Chooser, runWidgetsShown } from "./Chooser";
import { openEditor, reloadRunConfigs, runConfigs, runningIds, toggleChooser } from "./store";

export function RunWidget({ entry }: { entry: string }) {
  const s = useStore(runConfigs);
  const running = useStore(runningIds);
  const button = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    runWidgetsShown.update((n) => n + 1);
    return () => runWidgetsShown.update((n) => n - 1);
  }, []);
  const selected = s.configs.find((c) => c.id === s.selectedId && !s.rootErrors[c.root]) ?? null;
  const threadRunning = s.configs.filter((c) => running.has(c.id));
  const noThread = s.threadId === null;
  const name = selected?.name ?? "";
  const chord = actionShortcut("run.chooseConfig");
  const editChord = actionShortcut("run.editConfigs");
  return (
    <span className="run-widget" data-entry={entry}>
      <button
        ref={button}
        type="button"
        className="frame-widget run-widget-chooser"
        aria-haspopup="dialog"
        aria-expanded={s.chooserOpen}
        // Cut short in a narrow title bar: the whole name leads its tooltip.
        data-tooltip={`${selected ? name : text("run.widget.select")}\n${text("run.widget.tooltip")}`}
        data-tooltip-shortcut={chord}
        disabled={noThread}
        onClick={() => toggleChooser()}
      >
        {threadRunning.length > 0 && <span className="run-dot" aria-label={text("run.widget.running")} />}
        {selected ? name : text("run.widget.select")}
      </button>
      {selected && running.has(selected.id) && (
        <IconButton
          icon="restart"
          label={text("run.widget.rerun", { name })}
          onClick={() => runAction("run.rerun", "toolbar")}
        />
      )}
      <IconButton
        icon="run"
        label={selected ? text("run.widget.run", { name }) : text("run.run")}
        disabled={!selected}
        onClick={() => runAction("run.run", "toolbar")}
      />
      <IconButton
        icon="debug"
        label={selected ? text("run.widget.debug", { name }) : text("run.debug")}
        disabled={!selected}
        onClick={() => runAction("run.debug", "toolbar")}
      />
      {threadRunning.length > 0 && (
        <IconButton
          icon="stopped"
          label={
            threadRunning.length === 1 || (selected && running.has(selected.id))
              ? text("run.widget.stop", {
                  name: (selected && running.has(selected.id) ? selected : threadRunning[0]).name,
                })
              : text("run.widget.stopMany", { count: threadRunning.length })
          }
          onClick={() => runAction("run.stop", "toolbar")}
        />
      )}
      <IconButton
        icon="more"
        label={text("run.widget.more")}
        disabled={noThread}
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          openPopup({
            x: r.left,
            y: r.bottom,
            anchor: e.currentTarget,
            items: [
              menuItem("run.editConfigs", text("run.editConfigs"), () => openEditor(), { shortcut: editChord }),
              menuItem("run.reloadConfigs", text("run.widget.reload"), () => void reloadRunConfigs()),
            ],
          });
        }}
      />
      {s.chooserOpen && <Chooser anchor={button.current} />}
    </span>
  );
}
