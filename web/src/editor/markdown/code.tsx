// A fenced code block of the preview, coloured by the editor mode its language names (resolved as a
// document's is: a plugin's language, the own modes, then CodeMirror's, by name or extension), or,
// for a plugin's language without a mode, by the back end's grammar of it: the block shows as plain
// text at once and takes its colours when they have come.
import { highlightCode, tagHighlighter, tags as t } from "@lezer/highlight";
import { useState, type ReactNode } from "react";
import { useRead } from "../../floor/useLoad";
import { editorLanguages } from "../../floor/editorLanguages";
import { useStore } from "../../state";
import { codeHighlights } from "../api";
import { describeLanguage, loadLanguage } from "../languages";
import { colourRanges, KIND_TAGS } from "../treeColours";

// Longer code is shown as it is.
const CODE_HIGHLIGHT_LIMIT = 100_000;

const classes = tagHighlighter([
  {
    tag: [t.keyword, t.controlKeyword, t.definitionKeyword, t.moduleKeyword, t.operatorKeyword],
    class: "md-tok-keyword",
  },
  { tag: [t.string, t.special(t.string), t.regexp, t.escape], class: "md-tok-string" },
  { tag: t.number, class: "md-tok-number" },
  { tag: [t.comment, t.lineComment, t.blockComment, t.docComment], class: "md-tok-comment" },
  { tag: [t.typeName, t.className, t.namespace], class: "md-tok-type" },
  { tag: [t.function(t.variableName), t.function(t.definition(t.variableName))], class: "md-tok-function" },
  { tag: t.propertyName, class: "md-tok-property" },
  { tag: [t.tagName, t.angleBracket], class: "md-tok-tag" },
  { tag: [t.meta, t.annotation, t.processingInstruction], class: "md-tok-meta" },
  { tag: [t.bool, t.null, t.atom, t.constant(t.variableName)], class: "md-tok-constant" },
  { tag: t.invalid, class: "md-tok-invalid" },
]);

// The code in runs of text and coloured spans.
/** @testOnly */
export async function colouredRuns(info: string, code: string): Promise<ReactNode[] | null> {
  const name = info.trim().split(/\s+/)[0] ?? "";
  if (!name || code.length > CODE_HIGHLIGHT_LIMIT) return null;
  // The name as a mode's name or alias first, else as a file extension ("ps1", "bat").
  const description = describeLanguage(name, `code.${name}`);
  const support = description ? await loadLanguage(description) : null;
  if (!support) return description?.languageId ? grammarRuns(description.languageId, code) : null;
  const out: ReactNode[] = [];
  const tree = support.language.parser.parse(code);
  highlightCode(
    code,
    tree,
    classes,
    (piece, cls) =>
      out.push(
        cls ? (
          <span key={out.length} className={cls}>
            {piece}
          </span>
        ) : (
          piece
        ),
      ),
    () => out.push("\n"),
  );
  return out;
}

// The back end's kinds drawn with the classes of the same tags.
const classOfKind = (kind: string) => (KIND_TAGS[kind] ? classes.style([KIND_TAGS[kind]]) : null);

async function grammarRuns(language: string, code: string): Promise<ReactNode[] | null> {
  const ranges = colourRanges(await codeHighlights(language, code), code.length, classOfKind);
  if (ranges.length === 0) return null;
  const out: ReactNode[] = [];
  let at = 0;
  for (const { from, to, cls } of ranges) {
    if (from < at) continue;
    if (from > at) out.push(code.slice(at, from));
    out.push(
      <span key={out.length} className={cls}>
        {code.slice(from, to)}
      </span>,
    );
    at = to;
  }
  if (at < code.length) out.push(code.slice(at));
  return out;
}

export function HighlightedCode({ info, code, line }: { info: string; code: string; line?: number }) {
  const shown = code.replace(/\n$/, "");
  const [runs, setRuns] = useState<{ for: string; runs: ReactNode[] } | null>(null);
  // A plugin's language arriving later may colour the block.
  const plugins = useStore(editorLanguages);
  useRead(
    () => colouredRuns(info, shown),
    (r) => {
      if (r) setRuns({ for: `${info}\n${shown}`, runs: r });
    },
    // An unreadable block keeps its plain text.
    () => {},
    [info, shown, plugins],
  );
  return (
    <pre data-tk-line={line ?? undefined}>
      <code className={info ? `language-${info}` : undefined}>
        {runs && runs.for === `${info}\n${shown}` ? runs.runs : shown}
      </code>
    </pre>
  );
}
