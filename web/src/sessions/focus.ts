// Where the user types: a session that starts meanwhile does not take the focus from them.
const TYPING_PLACES =
  'input, textarea, select, [contenteditable=""], [contenteditable="true"], .cm-editor, .xterm, [role="dialog"], [role="alertdialog"], [role="menu"]';

// Whether the focus is in a place the user types in (a field, an editor, a dialog, a menu, another
// terminal) outside `own`.
export function typingElsewhere(active: Element | null, own: Element): boolean {
  if (!active || active === active.ownerDocument.body || own.contains(active)) return false;
  return !!active.closest(TYPING_PLACES);
}
