// The inline creation: the field in the placeholder row where a new file or folder is named, its
// name checked as it is typed.
import { useRef, useState } from "react";
import { Icon, cx } from "../components";
import { text } from "../i18n";
import { fileNameFor } from "../editor/templates/files";
import { tokenPx } from "../tokens/px";
import { checkName } from "./model";
import { cancelCreation, commitCreation, siblingsOf, templateOf } from "./operations";
import { treeState } from "./store";
import { INDENT } from "./rows";

export function NewItemField({
  parent,
  kind,
  template,
  level,
}: {
  parent: string;
  kind: "file" | "dir";
  template?: string;
  level: number;
}) {
  const [name, setName] = useState("");
  const done = useRef(false);
  const siblings = siblingsOf(parent);
  const folders = (treeState.get().listings.get(parent) ?? []).filter((e) => e.dir).map((e) => e.name);
  const made = templateOf(template);
  const typed = (n: string) => checkName(n, text, { nested: true, siblings, folders });
  // With a template, the file name it makes of the typed name is checked too.
  const checked = name === "" ? { error: null, warning: null } : typed(name);
  const check = made && name !== "" && !checked.error ? typed(fileNameFor(name, made)) : checked;
  const finish = (commit: boolean) => {
    if (done.current) return;
    if (commit && check.error) return;
    done.current = true;
    if (commit && name !== "") void commitCreation(name);
    else cancelCreation();
  };
  return (
    <div className="pt-new" style={{ paddingLeft: level * tokenPx("--tk-pt-indent", INDENT) + 22 }}>
      <Icon name={kind === "dir" ? "folder" : "file"} small />
      <input
        className="tk-input pt-new-input"
        autoFocus
        aria-label={text(kind === "dir" ? "projectTree.new.directoryName" : "projectTree.new.fileName")}
        value={name}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === "Enter") finish(true);
          if (e.key === "Escape") finish(false);
        }}
        onBlur={() => finish(!check.error)}
      />
      {(check.error || check.warning) && (
        <div className={cx("pt-new-note", check.error && "pt-new-error")} role={check.error ? "alert" : undefined}>
          {check.error ?? check.warning}
        </div>
      )}
    </div>
  );
}
