import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { text } from "../i18n";
import { cx } from "./classes";
import { Icon } from "./icons";

type AlertTone = "info" | "warning" | "error" | "severe";

// Marks content that copying an alert leaves out.
const SKIP_COPY_ATTRIBUTE = "data-copy-skip";

const LINE_ENDERS = new Set(["P", "DIV", "LI", "PRE", "UL", "OL", "SECTION", "H1", "H2", "H3", "H4", "H5", "H6"]);

interface Piece {
  text: string;
  verbatim: boolean;
}

function skipped(el: Element): boolean {
  return el.tagName === "BUTTON" || el.getAttribute("role") === "button" || el.hasAttribute(SKIP_COPY_ATTRIBUTE);
}

function inVerbatim(node: Node, stop: Node): boolean {
  for (let at = node.parentElement; at && at !== stop; at = at.parentElement) {
    if (at.tagName === "PRE" || at.tagName === "CODE") return true;
  }
  return false;
}

// The alert's text as lines: buttons and marked parts skipped, pre and code taken as they are, other
// text with its runs of blanks collapsed.
/** @testOnly */
export function collectAlertText(root: Element): string {
  const lines: Piece[][] = [[]];
  const newLine = () => lines.push([]);
  const endLine = () => {
    if (lines[lines.length - 1].length > 0) newLine();
  };
  const walk = (node: Node) => {
    if (node.nodeType === 3) {
      const verbatim = inVerbatim(node, root);
      const parts = (node.nodeValue ?? "").split(/\r\n|\n/);
      parts.forEach((part, i) => {
        if (i > 0) newLine();
        if (part !== "") lines[lines.length - 1].push({ text: part, verbatim });
      });
      return;
    }
    if (node.nodeType !== 1) return;
    const el = node as Element;
    if (skipped(el)) return;
    if (el.tagName === "BR") {
      newLine();
      return;
    }
    for (const child of Array.from(el.childNodes)) walk(child);
    if (LINE_ENDERS.has(el.tagName)) endLine();
  };
  for (const child of Array.from(root.childNodes)) walk(child);

  const cleaned = lines.map((pieces) => {
    const out = pieces.map((p) => (p.verbatim ? p.text : p.text.replace(/[ \t\r\f]+/g, " ")));
    if (pieces.length > 0) {
      if (!pieces[0].verbatim) out[0] = out[0].replace(/^ /, "");
      const last = pieces.length - 1;
      if (!pieces[last].verbatim) out[last] = out[last].replace(/ $/, "");
    }
    return out.join("");
  });
  return cleaned.join("\n").trim();
}

const COPY_FEEDBACK_MS = 1500;

type CopyState = "idle" | "copied" | "failed";

async function writeClipboard(value: string): Promise<void> {
  if (!navigator.clipboard?.writeText) throw new Error("no clipboard");
  await navigator.clipboard.writeText(value);
}

function CopyMessage({ source }: { source: () => Element | null }) {
  const [state, setState] = useState<CopyState>("idle");
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = async () => {
    const el = source();
    let next: CopyState = "failed";
    try {
      await writeClipboard(el ? collectAlertText(el) : "");
      next = "copied";
    } catch {
      next = "failed";
    }
    setState(next);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setState("idle"), COPY_FEEDBACK_MS);
  };
  const label = text(
    state === "copied" ? "message.copied" : state === "failed" ? "message.copyFailed" : "message.copy",
  );
  const stop = (e: MouseEvent | KeyboardEvent) => e.stopPropagation();
  return (
    <button
      type="button"
      className="tk-btn tk-btn--ghost tk-btn--sm tk-btn--icon tk-copy-message"
      aria-label={label}
      data-tooltip={label}
      title={state === "failed" ? label : undefined}
      {...{ [SKIP_COPY_ATTRIBUTE]: "" }}
      onClick={(e) => {
        stop(e);
        void copy();
      }}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") stop(e);
      }}
    >
      <Icon name={state === "copied" ? "check" : state === "failed" ? "error" : "copy"} small />
    </button>
  );
}

interface AlertProps {
  tone?: AlertTone;
  silent?: boolean;
  selectable?: boolean;
  className?: string;
  children?: ReactNode;
}

export function Alert({ tone = "info", silent, selectable, className, children }: AlertProps) {
  const body = useRef<HTMLDivElement>(null);
  const [hasText, setHasText] = useState(false);
  // Whether there is text to copy follows the body: drawn with other children, or changed by a child
  // that draws again by itself.
  useEffect(() => {
    const el = body.current!;
    const watch = new MutationObserver(() => setHasText(collectAlertText(el) !== ""));
    watch.observe(el, {
      childList: true,
      subtree: true,
      characterData: true,
      attributeFilter: ["role", SKIP_COPY_ATTRIBUTE],
    });
    return () => watch.disconnect();
  }, []);
  useEffect(() => setHasText(collectAlertText(body.current!) !== ""), [children]);
  const role = silent ? undefined : tone === "error" || tone === "severe" ? "alert" : "status";
  return (
    <div role={role} className={cx("tk-alert", `tk-alert--${tone}`, selectable && "tk-selectable", className)}>
      <div ref={body} className="tk-alert-body">
        {children}
      </div>
      {hasText && <CopyMessage source={() => body.current} />}
    </div>
  );
}
