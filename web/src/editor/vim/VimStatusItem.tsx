// The status bar's Vim widget: the mode while Vim is on, "Vim" while off; a click opens its menu.
import { returnFocusToOnNextDialog } from "../../components";
import { openPopup } from "../../floor/dialogs";
import { menuItem } from "../../floor/menus";
import { runAction } from "../../floor/actions";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { activeEditor } from "../service";
import { vimEnabled, vimMode } from "./state";

export function VimStatusItem() {
  const editor = useStore(activeEditor);
  const on = useStore(vimEnabled);
  const mode = useStore(vimMode);
  if (!editor) return null;
  const open = (e: { currentTarget: HTMLElement }) => {
    const r = e.currentTarget.getBoundingClientRect();
    // The menu changes the editor: closed, it gives the focus to the editor, not to this button.
    if (editor.view.dom.isConnected) returnFocusToOnNextDialog(editor.view.contentDOM);
    openPopup({
      x: r.left,
      y: r.top,
      anchor: e.currentTarget,
      items: [
        menuItem("vim.enabled", text("editor.vim.status.enabled"), () => void runAction("vim.toggle", "menu"), {
          checked: on,
        }),
        ...(on
          ? [menuItem("vim.reloadRc", text("editor.vim.action.reloadRc"), () => void runAction("vim.reloadRc", "menu"))]
          : []),
        menuItem("vim.settings", text("editor.vim.action.settings"), () => void runAction("vim.settings", "menu")),
      ],
    });
  };
  return (
    <button
      type="button"
      className="frame-status-item frame-status-button"
      title={text(on ? "editor.vim.status.tooltipOn" : "editor.vim.status.tooltipOff")}
      aria-label={text(on ? "editor.vim.status.tooltipOn" : "editor.vim.status.tooltipOff")}
      data-vim-state={on ? "on" : "off"}
      {...(on ? { "data-vim-mode": mode } : {})}
      onClick={open}
    >
      {on ? text(`editor.vim.mode.${mode}`) : text("editor.vim.status.off")}
    </button>
  );
}
