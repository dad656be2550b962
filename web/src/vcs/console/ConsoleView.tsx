// The Git console: the commands the views ran and what they answered, newest at the bottom.
import { useLayoutEffect, useRef } from "react";
import { Button, Empty } from "../../components";
import { text, useCurrentLanguage } from "../../i18n";
import { useStore } from "../../state";
import { clearConsole, vcsConsole, type ConsoleLine } from "../operation";
import "./console.css";

// Follows the end while the view is scrolled to within this many pixels of the bottom.
const FOLLOW_SLACK_PX = 8;

function clockTime(ms: number): string {
  const d = new Date(ms);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

function atBottom(el: { scrollTop: number; scrollHeight: number; clientHeight: number }): boolean {
  return el.scrollHeight - el.scrollTop - el.clientHeight <= FOLLOW_SLACK_PX;
}

function Line({ line }: { line: ConsoleLine }) {
  return (
    <div className={`vcs-console-line vcs-console-line--${line.kind}`}>
      {line.kind === "cmd" && <span className="vcs-console-time">{clockTime(line.time)} </span>}
      {line.text}
    </div>
  );
}

export function ConsoleView() {
  useCurrentLanguage();
  const lines = useStore(vcsConsole);
  const box = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  useLayoutEffect(() => {
    const el = box.current;
    if (el && following.current) el.scrollTop = el.scrollHeight;
  }, [lines]);
  return (
    <div className="vcs-console">
      <div className="vcs-console-toolbar">
        <Button size="sm" onClick={clearConsole} disabled={lines.length === 0}>
          {text("vcs.console.clear")}
        </Button>
      </div>
      {lines.length === 0 ? (
        <Empty panel>{text("vcs.console.empty")}</Empty>
      ) : (
        <div
          ref={box}
          className="vcs-console-lines"
          role="log"
          aria-label={text("vcs.console.label")}
          tabIndex={0}
          onScroll={(e) => {
            following.current = atBottom(e.currentTarget);
          }}
        >
          {lines.map((l) => (
            <Line key={l.id} line={l} />
          ))}
        </div>
      )}
    </div>
  );
}
