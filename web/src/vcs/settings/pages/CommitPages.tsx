// The pages "Version Control › Commit", "› Confirmation" and "› Shelf".
import { text, useCurrentLanguage } from "../../../i18n";
import { CheckedNumber, ChoiceSetting, Section, SettingCheck, useVcsValues } from "./controls";

export function CommitPage() {
  useCurrentLanguage();
  const v = useVcsValues();
  return (
    <>
      <SettingCheck
        setting="commit.nonModal"
        label={text("vcs.settings.commit.nonModal")}
        hint={text("vcs.settings.commit.nonModalHint")}
      />
      <SettingCheck setting="commit.clearInitialMessage" label={text("vcs.settings.commit.clearInitialMessage")} />
      <Section title={text("vcs.settings.commit.inspections")}>
        <SettingCheck
          setting="commit.blankLineAfterSubject"
          label={text("vcs.settings.commit.blankLineAfterSubject")}
        />
        <CheckedNumber
          setting="commit.limitSubject"
          number="commit.subjectLimit"
          label={text("vcs.settings.commit.limitSubject")}
        />
        <CheckedNumber
          setting="commit.limitBody"
          number="commit.bodyLimit"
          label={text("vcs.settings.commit.limitBody")}
        />
        <SettingCheck
          setting="commit.showRightMargin"
          label={text("vcs.settings.commit.showRightMargin")}
          disabled={!v["commit.limitSubject"] && !v["commit.limitBody"]}
        />
        <SettingCheck
          setting="commit.wrapAtMargin"
          label={text("vcs.settings.commit.wrapAtMargin")}
          disabled={!v["commit.limitBody"]}
        />
      </Section>
      <Section title={text("vcs.settings.commit.checks")}>
        <SettingCheck
          setting="commit.analyzeCode"
          label={text("vcs.settings.commit.analyzeCode")}
          hint={text("vcs.settings.commit.analyzeCodeHint")}
        />
        <SettingCheck
          setting="commit.checkTodo"
          label={text("vcs.settings.commit.checkTodo")}
          hint={text("vcs.settings.commit.checkTodoHint")}
        />
        <SettingCheck
          setting="commit.cleanup"
          label={text("vcs.settings.commit.cleanup")}
          hint={text("vcs.settings.commit.cleanupHint")}
        />
        <SettingCheck setting="commit.reformat" label={text("vcs.settings.commit.reformat")} />
        <SettingCheck setting="commit.optimizeImports" label={text("vcs.settings.commit.optimizeImports")} />
      </Section>
    </>
  );
}

const choices = <T extends string>(prefix: string, values: readonly T[]) =>
  values.map((value) => ({ value, label: text(`${prefix}.${value}`) }));

export function ConfirmationPage() {
  useCurrentLanguage();
  return (
    <>
      <Section title={text("vcs.settings.confirmation.title")}>
        <ChoiceSetting
          setting="confirmation.onCreate"
          label={text("vcs.settings.confirmation.onCreate")}
          options={choices("vcs.settings.confirmation.onCreate", ["ask", "silently", "never"] as const)}
        />
        <ChoiceSetting
          setting="confirmation.onDelete"
          label={text("vcs.settings.confirmation.onDelete")}
          options={choices("vcs.settings.confirmation.onDelete", ["ask", "silently", "never"] as const)}
        />
        <SettingCheck
          setting="confirmation.showUpdateOptions"
          label={text("vcs.settings.confirmation.showUpdateOptions")}
        />
        <SettingCheck
          setting="confirmation.confirmDropCommits"
          label={text("vcs.settings.confirmation.confirmDropCommits")}
          hint={text("vcs.settings.confirmation.confirmDropCommitsHint")}
        />
      </Section>
      <Section title={text("vcs.settings.confirmation.changes")}>
        <SettingCheck setting="showDirtyDirectories" label={text("vcs.settings.confirmation.showDirtyDirectories")} />
        <ChoiceSetting
          setting="confirmation.onPatchCreated"
          label={text("vcs.settings.confirmation.onPatchCreated")}
          options={choices("vcs.settings.confirmation.onPatchCreated", ["ask", "no", "reveal"] as const)}
        />
        <CheckedNumber
          setting="limitHistory"
          number="historyLimit"
          label={text("vcs.settings.confirmation.limitHistory")}
          unit={text("vcs.settings.confirmation.rows")}
        />
      </Section>
    </>
  );
}

export function ShelfPage() {
  useCurrentLanguage();
  return <SettingCheck setting="shelf.removeApplied" label={text("vcs.settings.shelf.removeApplied")} />;
}
