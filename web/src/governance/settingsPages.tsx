// The governance area's pages of the settings tree: the page of the window's project and the forge
// page, and the section of System Settings on how projects open.
import { useId } from "react";
import { Alert, Checkbox, Field, Input, Button, Radio } from "../components";
import { registerSettingsPage, useSettingsPage } from "../floor/settingsPages";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { pickFolder } from "../ipc/pickers";
import { ForgePage } from "./ForgePage";
import { ProjectPage } from "./ProjectPage";
import { useState } from "react";

const OPEN_IN = ["new", "same", "ask"] as const;

export function ProjectGroupPage() {
  const page = useSettingsPage();
  const [failure, setFailure] = useState<string | null>(null);
  const dirId = useId();
  const openIn = page.value("general.openProjectIn");
  const chosen = OPEN_IN.includes(openIn as (typeof OPEN_IN)[number]) ? openIn : "ask";
  const directory = page.value("general.defaultProjectDirectory");
  const dir = typeof directory === "string" ? directory : "";
  const browse = () =>
    pickFolder(text("projectSettings.defaultDirectory.pick"), dir || undefined).then(
      (p) => p && page.set("general.defaultProjectDirectory", p, "global"),
      (e: unknown) => setFailure(errorText(e)),
    );
  return (
    <div className="gov-project-group">
      <Checkbox
        label={text("projectSettings.reopen")}
        checked={page.value("general.reopenLastProject") !== false}
        onChange={(e) => page.set("general.reopenLastProject", e.currentTarget.checked, "global")}
      />
      <fieldset>
        <legend>{text("projectSettings.openIn")}</legend>
        {OPEN_IN.map((v) => (
          <Radio
            key={v}
            name="openProjectIn"
            label={text(`projectSettings.openIn.${v}`)}
            checked={chosen === v}
            onChange={() => page.set("general.openProjectIn", v, "global")}
          />
        ))}
      </fieldset>
      <Field
        label={text("projectSettings.defaultDirectory")}
        htmlFor={dirId}
        hint={text("projectSettings.defaultDirectory.hint")}
      >
        <Input
          id={dirId}
          value={dir}
          placeholder={text("projectSettings.defaultDirectory.placeholder")}
          onChange={(e) =>
            page.set("general.defaultProjectDirectory", e.target.value === "" ? null : e.target.value, "global")
          }
        />
      </Field>
      <Button onClick={() => void browse()}>{text("projectSettings.defaultDirectory.browse")}</Button>
      {failure && (
        <Alert tone="error" selectable>
          {text("projectSettings.failed", { reason: failure })}
        </Alert>
      )}
    </div>
  );
}

// How projects open is the "Project" section of System Settings (the window roots place it there).
export const PROJECT_GROUP_LABELS = [
  "projectSettings.reopen",
  "projectSettings.openIn",
  "projectSettings.defaultDirectory",
];

const TARNWICK = "settings.group.tarnwick";

registerSettingsPage({
  id: "tarnwick.project",
  titleKey: "settings.page.tarnwickProject",
  groupKey: TARNWICK,
  order: 1004,
  savesApart: true,
  needsProject: true,
  labelKeys: ["project.trunk", "project.autoPropose", "project.delegate", "project.externals", "topology.title"],
  component: ProjectPage,
});
registerSettingsPage({
  id: "tarnwick.forge",
  titleKey: "settings.page.tarnwickForge",
  groupKey: TARNWICK,
  order: 1005,
  savesApart: true,
  labelKeys: ["forge.tools.title", "forge.secrets.title"],
  component: ForgePage,
});
