// The Find window: the matches of a search in one file, a row per line (at most 2,000 drawn); a
// row selects its first match in the editor.
import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { Button } from "../../components";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { findResults } from "./findBar";
import { DRAW_CAP, groupByLine } from "./matches";

export function FindResultsWindow() {
  const results = useStore(findResults);
  if (!results) return null;
  const { view, search, inSelection, matches } = results;
  const rows = groupByLine(view.state, matches);
  const heading = text(inSelection ? "editor.find.results.headingInSelection" : "editor.find.results.heading", {
    count: String(matches.length),
    search,
  });
  const choose = (from: number, to: number) => {
    view.dispatch({
      selection: EditorSelection.single(from, to),
      effects: EditorView.scrollIntoView(from, { y: "center" }),
      userEvent: "select.search",
    });
    view.focus();
  };
  return (
    <section
      className="find-results"
      aria-label={text("editor.panel.findResults")}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          findResults.set(null);
          view.focus();
        }
      }}
    >
      <div className="find-results-head">
        <span>{heading}</span>
        <Button variant="link" onClick={() => findResults.set(null)}>
          {text("editor.find.close")}
        </Button>
      </div>
      {rows.length === 0 ? (
        <p>{text("editor.find.results.empty")}</p>
      ) : (
        <div role="listbox" aria-label={heading} className="find-results-list">
          {rows.slice(0, DRAW_CAP).map((r) => (
            <div
              key={r.line}
              role="option"
              aria-selected={false}
              tabIndex={0}
              className="find-results-row"
              onClick={() => choose(r.ranges[0].from, r.ranges[0].to)}
              onKeyDown={(e) => e.key === "Enter" && choose(r.ranges[0].from, r.ranges[0].to)}
            >
              <span className="find-results-line">{r.line}</span> {r.text.slice(0, 300)}
            </div>
          ))}
        </div>
      )}
    </section>
  );
}
