// The project page's own fields: name, description, trunk (with the trunk's refusal under it), the
// automatic proposal and delegation switches.
import { useId } from "react";
import { Checkbox, Field, Input, Switch, TextArea } from "../components";
import { text } from "../i18n";
import type { ProjectForm } from "./projectSettings";

export function ProjectFields({
  form,
  edit,
  trunkFailure,
}: {
  form: ProjectForm;
  edit: (patch: Partial<ProjectForm>) => void;
  trunkFailure: string | undefined;
}) {
  const ids = { name: useId(), description: useId(), trunk: useId() };
  return (
    <>
      <Field label={text("project.nameField")} htmlFor={ids.name}>
        <Input id={ids.name} value={form.name} onChange={(e) => edit({ name: e.target.value })} />
      </Field>
      <Field label={text("project.descriptionField")} htmlFor={ids.description}>
        <TextArea
          id={ids.description}
          rows={3}
          value={form.description}
          onChange={(e) => edit({ description: e.target.value })}
        />
      </Field>
      <Field label={text("project.trunk")} htmlFor={ids.trunk} hint={text("project.trunkHint")} error={trunkFailure}>
        <Input
          id={ids.trunk}
          placeholder={text("project.trunkPlaceholder")}
          value={form.trunk}
          onChange={(e) => edit({ trunk: e.target.value })}
        />
      </Field>
      <Checkbox
        label={text("project.autoPropose")}
        checked={form.autoPropose}
        onChange={(e) => edit({ autoPropose: e.currentTarget.checked })}
      />
      <p className="gov-hint">{text("project.autoProposeHint")}</p>
      <Switch
        label={text("project.delegate")}
        showLabel
        checked={form.delegate}
        onChange={(on) => edit({ delegate: on })}
      />
      <p className="gov-hint">{text("project.delegateHint")}</p>
    </>
  );
}
