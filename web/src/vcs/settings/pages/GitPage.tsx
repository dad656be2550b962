// The page "Version Control › Git": the executable and its test, commit warnings, push and update
// settings, the saved credentials and the stash tab.
import { useCallback, useEffect, useRef, useState } from "react";
import { Alert, Button, Empty, IconButton, Table } from "../../../components";
import { useLoad } from "../../../floor/useLoad";
import { logged } from "../../../floor/notifications";
import { errorText } from "../../../ipc";
import { text, useCurrentLanguage } from "../../../i18n";
import { vcsCredentialsForget, vcsCredentialsList, vcsDetectedGit, vcsGitVersion, type SavedCredential } from "../api";
import { CheckedNumber, ChoiceSetting, Hint, Section, SettingCheck, TextSetting, useVcsValues } from "./controls";

// "git version 2.39.5" reads "2.39.5".
function shownGitVersion(version: string): string {
  return version.replace(/^git version\s*/, "");
}

function GitExecutable() {
  const { data: detected = null } = useLoad(() => vcsDetectedGit().catch(logged("no git was detected", null)), []);
  const [result, setResult] = useState<{ tone: "info" | "error"; text: string } | null>(null);
  const [testing, setTesting] = useState(false);
  const typed = useRef("");
  const onTyped = useCallback((value: string) => {
    typed.current = value;
  }, []);
  const test = () => {
    setTesting(true);
    setResult(null);
    vcsGitVersion(typed.current.trim())
      .then(
        (v) =>
          setResult({
            tone: "info",
            text: text("vcs.settings.git.version", { version: shownGitVersion(v.version), path: v.path }),
          }),
        (e: unknown) => setResult({ tone: "error", text: errorText(e) }),
      )
      .finally(() => setTesting(false));
  };
  return (
    <>
      <TextSetting
        setting="git.executable"
        label={text("vcs.settings.git.executable")}
        placeholder={
          detected
            ? text("vcs.settings.git.autoDetectedPath", { path: detected })
            : text("vcs.settings.git.autoDetected")
        }
        onTyped={onTyped}
        after={
          <Button size="sm" busy={testing} disabled={testing} onClick={test}>
            {text("vcs.settings.git.test")}
          </Button>
        }
      />
      {result && (
        <div className="vcs-set-result" data-testid="git-version-result">
          <Alert tone={result.tone} selectable>
            {result.text}
          </Alert>
        </div>
      )}
    </>
  );
}

function Credentials() {
  const [list, setList] = useState<SavedCredential[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const load = useCallback(() => {
    vcsCredentialsList().then(
      (l) => setList(Array.isArray(l) ? l : []),
      (e: unknown) => {
        setList([]);
        setFailure(text("vcs.settings.git.credentialsFailed", { message: errorText(e) }));
      },
    );
  }, []);
  useEffect(load, [load]);
  const forget = (c: SavedCredential) => {
    setFailure(null);
    vcsCredentialsForget(c.host, c.user).then(load, (e: unknown) =>
      setFailure(text("vcs.settings.git.forgetFailed", { message: errorText(e) })),
    );
  };
  const empty = list !== null && list.length === 0;
  return (
    <Section title={text("vcs.settings.git.passwords")}>
      <Hint>{text(empty ? "vcs.settings.git.passwordsHintEmpty" : "vcs.settings.git.passwordsHint")}</Hint>
      {empty ? (
        <Empty>{text("vcs.settings.git.noCredentials")}</Empty>
      ) : (
        list && (
          <Table
            caption={text("vcs.settings.git.credentials")}
            columns={[text("vcs.settings.git.credentialHost"), text("vcs.settings.git.credentialUser"), ""]}
            rows={list.map((c) => ({
              key: `${c.host}\n${c.user}`,
              cells: [
                c.host,
                c.user,
                <IconButton
                  key="forget"
                  icon="close"
                  size="sm"
                  label={text("vcs.settings.git.forgetOne", { user: c.user, host: c.host })}
                  onClick={() => forget(c)}
                />,
              ],
            }))}
          />
        )
      )}
      {failure && (
        <Alert tone="error" selectable>
          {failure}
        </Alert>
      )}
    </Section>
  );
}

export function GitPage() {
  useCurrentLanguage();
  const v = useVcsValues();
  return (
    <>
      <GitExecutable />
      <SettingCheck setting="git.inlineBlame" label={text("vcs.settings.git.inlineBlame")} />
      <Section title={text("vcs.settings.git.commit")}>
        <SettingCheck setting="git.warnCrlf" label={text("vcs.settings.git.warnCrlf")} />
        <SettingCheck setting="git.warnDetachedHead" label={text("vcs.settings.git.warnDetachedHead")} />
        <SettingCheck
          setting="git.signOff"
          label={text("vcs.settings.git.signOff")}
          hint={text("vcs.settings.git.signOffHint")}
        />
        <CheckedNumber
          setting="git.warnLargeFiles"
          number="git.largeFileMb"
          label={text("vcs.settings.git.warnLargeFiles")}
          unit={text("vcs.settings.git.mb")}
        />
        <SettingCheck setting="git.warnBadFileNames" label={text("vcs.settings.git.warnBadFileNames")} />
      </Section>
      <Section title={text("vcs.settings.git.push")}>
        <SettingCheck
          setting="git.autoUpdateOnPushRejected"
          label={text("vcs.settings.git.autoUpdateOnPushRejected")}
        />
        <SettingCheck setting="git.showPushDialog" label={text("vcs.settings.git.showPushDialog")} />
        <SettingCheck
          setting="git.pushDialogOnlyProtected"
          label={text("vcs.settings.git.pushDialogOnlyProtected")}
          disabled={!v["git.showPushDialog"]}
        />
        <TextSetting
          setting="git.protectedBranches"
          label={text("vcs.settings.git.protectedBranches")}
          hint={text("vcs.settings.git.protectedBranchesHint")}
        />
      </Section>
      <Section title={text("vcs.settings.git.update")}>
        <ChoiceSetting
          setting="git.updateMethod"
          label={text("vcs.settings.git.updateMethod")}
          options={[
            { value: "merge", label: text("vcs.settings.git.updateMethod.merge") },
            { value: "rebase", label: text("vcs.settings.git.updateMethod.rebase") },
          ]}
        />
        <ChoiceSetting
          setting="git.incomingCheck"
          label={text("vcs.settings.git.incomingCheck")}
          hint={text("vcs.settings.git.incomingCheckHint")}
          options={[
            { value: "auto", label: text("vcs.settings.git.incomingCheck.auto") },
            { value: "always", label: text("vcs.settings.git.incomingCheck.always") },
            { value: "never", label: text("vcs.settings.git.incomingCheck.never") },
          ]}
        />
      </Section>
      <Credentials />
      <Section title={text("vcs.settings.git.stash")}>
        <SettingCheck setting="git.combineStashAndShelf" label={text("vcs.settings.git.combineStashAndShelf")} />
      </Section>
    </>
  );
}
