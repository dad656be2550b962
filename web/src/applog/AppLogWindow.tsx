// The "Log" panel at the bottom of the main view: the application's own log, one day at a time,
// newest lines first, with earlier lines on demand, a search over what is loaded and an export.
import { useEffect, useId, useRef } from "react";
import { Alert, Button, IconButton, SearchBox, Select } from "../components";
import { text, useCurrentLanguage } from "../i18n";
import { useStore } from "../state";
import { useViewSettings } from "../view";
import {
  appLog,
  appLogShown,
  chooseLogDay,
  exportAppLog,
  loadAppLog,
  logPosition,
  readEarlierLines,
  refreshAppLog,
  setLogSearch,
  shownLines,
} from "./store";
import "./applog.css";

function LogLines() {
  const state = useStore(appLog);
  const { terminalFont } = useViewSettings();
  const firstMatch = useRef<HTMLSpanElement>(null);
  const lines = shownLines(state.lines, state.search);
  const first = lines.find((l) => l.match)?.index;
  useEffect(() => {
    firstMatch.current?.scrollIntoView?.({ block: "nearest" });
  }, [state.search, first]);
  return (
    <pre
      className="applog-lines"
      aria-label={text("log.lines")}
      tabIndex={0}
      style={{ fontFamily: terminalFont.family, fontSize: `${terminalFont.size}px` }}
    >
      {lines.map((l) => (
        <span
          key={l.index}
          ref={l.index === first ? firstMatch : undefined}
          className={l.match ? "applog-line is-match" : "applog-line"}
          data-line={l.index + state.offset + 1}
        >
          {l.match ? <mark>{l.text}</mark> : l.text}
          {"\n"}
        </span>
      ))}
    </pre>
  );
}

function AppLogView() {
  const state = useStore(appLog);
  const dayId = useId();
  useEffect(() => loadAppLog(), []);
  const position = logPosition(state);
  const days = state.days.length > 0 ? state.days : state.day ? [state.day] : [];
  return (
    <div className="applog-view">
      <div className="applog-toolbar">
        <span className="applog-caption">{text("log.ofTheApplication")}</span>
        <label htmlFor={dayId}>{text("log.day")}</label>
        <Select
          id={dayId}
          value={state.day ?? ""}
          disabled={days.length === 0}
          onChange={(e) => chooseLogDay(e.target.value)}
        >
          {days.length === 0 && <option value="" />}
          {days.map((d) => (
            <option key={d} value={d}>
              {d}
            </option>
          ))}
        </Select>
        <SearchBox className="applog-search" value={state.search} onChange={setLogSearch} label={text("log.search")} />
        <Button size="sm" icon="refresh" onClick={() => void refreshAppLog()}>
          {text("log.refresh")}
        </Button>
        <Button size="sm" busy={state.exporting} disabled={state.exporting} onClick={() => void exportAppLog()}>
          {text("log.export")}
        </Button>
      </div>
      {state.error && (
        <Alert tone="error" selectable>
          {state.error}
        </Alert>
      )}
      {state.notice && (
        <div className="applog-notice" data-testid="applog-notice">
          <Alert tone={state.notice.tone} selectable>
            {state.notice.text}
          </Alert>
        </div>
      )}
      {state.missing && !state.error ? (
        <div className="applog-missing">{text("log.missing")}</div>
      ) : (
        <>
          {state.lines.length > 0 && <div className="applog-position">{text("log.position", position)}</div>}
          <LogLines />
          {state.offset > 0 && (
            <div className="applog-earlier">
              <Button size="sm" variant="ghost" disabled={state.loading} onClick={() => void readEarlierLines()}>
                {text("log.earlier")}
              </Button>
            </div>
          )}
        </>
      )}
    </div>
  );
}

export function AppLogWindow() {
  useCurrentLanguage();
  const shown = useStore(appLogShown);
  if (!shown) return null;
  return (
    <section className="applog-window" aria-label={text("log.title")}>
      <div className="applog-header">
        <span className="applog-title">{text("log.title")}</span>
        <span className="applog-spacer" />
        <IconButton icon="hide" size="sm" label={text("log.hide")} onClick={() => appLogShown.set(false)} />
      </div>
      <AppLogView />
    </section>
  );
}
