// @vitest-environment happy-dom
import { afterEach, expect, test, vi } from "vitest";
import { mount, type Mounted } from "../../../components/testing";

vi.mock("../api", () => ({
  settingsGet: () =>
    Promise.resolve({
      global: {
        content: {
          vcs: { commit: { limitBody: true }, issueNavigation: [{ pattern: "#(\\d+)", link: "https://t/$1" }] },
        },
        usable: true,
      },
    }),
  vcsSettingSet: () => Promise.resolve(),
  onSettingsChanged: () => () => undefined,
  vcsDetectedGit: () => Promise.resolve("/usr/bin/git"),
  vcsGitVersion: () => Promise.resolve({ version: "git version 2.39.5", path: "/usr/bin/git" }),
  vcsCredentialsList: () => Promise.resolve([{ host: "example.com", user: "ana" }]),
  vcsCredentialsForget: () => Promise.resolve(),
  vcsRootsOfWindow: () => Promise.resolve([]),
}));

const { VCS_SETTINGS_PAGES, VcsSettingsPageView } = await import("./index");
const { act } = await import("react");

let view: Mounted | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

test.each(VCS_SETTINGS_PAGES.filter((p) => p.layered).map((p) => [p.id, p] as const))(
  "every control of %s names the setting keys it edits",
  async (_id, page) => {
    view = mount(<VcsSettingsPageView page={page} />);
    await act(async () => {
      for (let i = 0; i < 5; i++) await Promise.resolve();
    });
    const controls = [...view.container.querySelectorAll("input, select, textarea")];
    expect(controls.length).toBeGreaterThan(0);
    for (const control of controls) {
      const keys = control.closest("[data-setting-keys]")?.getAttribute("data-setting-keys") ?? "";
      expect(keys, control.outerHTML).toMatch(/^vcs\.\S+( vcs\.\S+)*$/);
    }
  },
);
