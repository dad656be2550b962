// The shell mode with what expands coloured as nested code: references, ${…}, $(…), $((…)) and
// backquoted commands, in double-quoted strings too.
import type { StreamParser, StringStream } from "@codemirror/language";
import { shell as shellBase } from "@codemirror/legacy-modes/mode/shell";
import { nested, stringFrame, type StringFrame } from "./nesting";

function shellOpener(stream: StringStream): StringFrame | null {
  return stream.match('"') ? stringFrame('"', { holes: "shell", multiline: true }) : null;
}

export const shell = nested(shellBase as StreamParser<unknown>, shellOpener, true);
