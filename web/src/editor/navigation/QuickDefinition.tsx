// Quick Definition: the declaration's text in a popup; F4 or a click opens it, Escape closes.
import { Dialog } from "../../components";
import { useStore } from "../../state";
import { quickDefinition } from "./goto";

export function QuickDefinitionPopup() {
  const shown = useStore(quickDefinition);
  if (!shown) return null;
  const close = () => quickDefinition.set(null);
  const open = () => {
    close();
    setTimeout(shown.open, 0);
  };
  return (
    <Dialog title={shown.title} onClose={close} className="nav-chooser">
      <pre
        className="nav-preview-text"
        tabIndex={0}
        ref={(el) => el?.focus()}
        onClick={open}
        onKeyDown={(e) => {
          if (e.key !== "F4") return;
          e.preventDefault();
          open();
        }}
      >
        {shown.lines.join("\n")}
      </pre>
    </Dialog>
  );
}
