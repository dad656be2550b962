// Character widths by Unicode 11 rather than xterm's own older table, so an emoji such as 👍 takes
// the two cells the program counted for it, as in an xterm or tmux.
import { Unicode11Addon } from "@xterm/addon-unicode11";
import type { Terminal } from "@xterm/xterm";

export function applyUnicodeWidths(term: Terminal): void {
  term.loadAddon(new Unicode11Addon());
  term.unicode.activeVersion = "11";
}
