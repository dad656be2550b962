// The project's settings and the forge page as a person uses them in the settings window: the project's
// name, description, trunk and delegate switch edited and saved (a bad trunk refused under its field),
// a proposal tool declared for a host typed with upper case, a port and spaces, a second tool for the
// same host replacing the first, secret names refused without a call, a secret stored in the real
// keyring and shown by its last four characters. Every value is read back where it is stored, and
// again after the window reloads.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { activeThreadStored, editorWindow, until } from "./editor-fixture.mjs";
import { attachIpc, openSettingsWindow, pageCall, serverForFile } from "./harness.mjs";

// The secrets go to the system keyring: a session bus of this file's own with an unlocked keyring on
// it, which the server inherits.
const scratch = await mkdtemp(join(tmpdir(), "tarnwick-e2e-gov-settings-"));
const keyringHome = join(scratch, "keyring-home");
const runtime = join(scratch, "runtime");
await mkdir(keyringHome, { recursive: true });
await mkdir(runtime, { recursive: true, mode: 0o700 });
const [busAddress, busPidText] = execFileSync(
  "dbus-daemon",
  ["--session", "--fork", "--print-address=1", "--print-pid=1"],
  { encoding: "utf8" },
)
  .trim()
  .split("\n");
const busPid = Number(busPidText);
process.env.DBUS_SESSION_BUS_ADDRESS = busAddress;
process.env.XDG_RUNTIME_DIR = runtime;
execFileSync("gnome-keyring-daemon", ["--unlock", "--components=secrets"], {
  input: "pw",
  stdio: ["pipe", "ignore", "ignore"],
  env: { ...process.env, HOME: keyringHome },
});

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const WAIT = { timeout: 30_000 };

describe("the project and forge settings pages", () => {
  let browser;
  let main;
  let settings;
  let work;
  let threadId;

  before(async () => {
    ({
      browser,
      page: main,
      work,
      threadId,
    } = await editorWindow(server, {
      id: "e2e-gov-settings",
      files: { "README.md": "shop\n" },
      timeoutMs: WAIT.timeout,
    }));
    await activeThreadStored(server, "e2e-gov-settings", threadId);
    settings = await openSettingsWindow(browser.context, main, server);
    await settings.locator(".tk-set-window-body").waitFor(WAIT);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    // The bus was started here; the keyring ends with it.
    if (busPid > 1) process.kill(busPid, "SIGTERM");
    for (const folder of [work, scratch]) if (folder) await rm(folder, { recursive: true, force: true });
  });

  const call = (cmd, args) => pageCall(main)(cmd, args);
  const nav = () => settings.getByRole("navigation", { name: "Settings pages" });
  const openPage = async (id) => {
    const opener = nav().getByRole("button", { name: "Expand tarnwick", exact: true });
    if (await opener.count()) await opener.click();
    await nav().locator(`[data-page-id="${id}"]`).click();
    await settings.locator(`.tk-set-page[data-page="${id}"]`).waitFor(WAIT);
  };
  const reload = async () => {
    await settings.reload();
    await attachIpc(settings);
    await settings.locator(".tk-set-window-body").waitFor(WAIT);
  };
  const projectFile = async () => JSON.parse(await readFile(join(work, "shop", ".tarnwick", "project.json"), "utf8"));
  const listed = async () => (await call("projects_list")).find((p) => p.id === "e2e-gov-settings");

  it("saves the project's fields, refuses a bad trunk under its field and shows them again after a reload", async () => {
    await openPage("tarnwick.project");
    const form = settings.getByRole("region", { name: "Settings of Shop" });
    await form.getByLabel("Name", { exact: true }).fill("Shop Two");
    await form.getByLabel("Description").fill("The shop's second life");
    await form.getByRole("switch", { name: "Give delegates the instructions" }).click();
    await form.getByLabel("Trunk branch").fill("bad..name");
    await form.getByRole("button", { name: "Save", exact: true }).click();
    // The refusal stands under the trunk field, and nothing was written.
    await form.getByText(/bad\.\.name/).waitFor(WAIT);
    assert.equal((await projectFile()).name, "Shop");

    await form.getByLabel("Trunk branch").fill("main");
    await form.getByRole("button", { name: "Save", exact: true }).click();
    await form.getByText("Saved.").waitFor(WAIT);
    const file = await projectFile();
    assert.equal(file.name, "Shop Two");
    assert.equal(file.description, "The shop's second life");
    assert.equal(file.trunk, "main");
    const project = await listed();
    assert.equal(project.delegateOff, true);
    assert.deepEqual(
      project.externals.map((e) => e.path),
      ["app"],
    );

    await reload();
    await openPage("tarnwick.project");
    const again = settings.getByRole("region", { name: "Settings of Shop Two" });
    await again.waitFor(WAIT);
    assert.equal(await again.getByLabel("Name", { exact: true }).inputValue(), "Shop Two");
    assert.equal(await again.getByLabel("Description").inputValue(), "The shop's second life");
    assert.equal(await again.getByLabel("Trunk branch").inputValue(), "main");
    assert.equal(
      await again.getByRole("switch", { name: "Give delegates the instructions" }).getAttribute("aria-checked"),
      "false",
    );
    await again.getByText(join(work, "shop", "app")).waitFor(WAIT);
  });

  it("marks only the folders outside the project as such, and tells a project without governance so", async () => {
    const outside = join(work, "elsewhere");
    await mkdir(outside, { recursive: true });
    const shop = join(work, "shop");
    await call("project_update", { id: "e2e-gov-settings", externals: [shop, join(shop, "app"), outside] });
    await reload();
    await openPage("tarnwick.project");
    const form = settings.getByRole("region", { name: /^Settings of / });
    const rows = form.locator(".gov-external");
    await until(async () => (await rows.count()) === 3, "the three external folders");
    // The project folder itself, which the back end counts as not below itself, is not marked.
    const folders = (await listed()).externals;
    assert.equal(folders.find((e) => e.path === shop)?.outside, true, JSON.stringify(folders));
    const marks = Object.fromEntries(
      await rows.evaluateAll((els) =>
        els.map((el) => [el.querySelector("code").textContent, el.textContent.includes("Outside the project folder")]),
      ),
    );
    assert.deepEqual(marks, { [shop]: false, [join(shop, "app")]: false, [`${shop}/../elsewhere`]: true });
    // No folder of it is a governance repository: no maker's tool needs asking.
    await form.getByText("No folder of this project is a governance repository.").waitFor(WAIT);
    await call("project_update", { id: "e2e-gov-settings", externals: ["app"] });
  });

  it("declares a proposal tool under its host's plain name, replaces it, and keeps secrets in the keyring", async () => {
    await openPage("tarnwick.forge");
    const tools = settings.getByRole("region", { name: "Proposal tools" });
    await tools.getByText("No proposal tool is declared.").waitFor(WAIT);
    const addTool = async (host, command, args) => {
      await tools.getByRole("button", { name: "Add a Tool…" }).click();
      await tools.getByLabel("Host").fill(host);
      await tools.getByLabel("Command").fill(command);
      await tools.getByLabel("Arguments").fill(args);
    };
    await addTool("  GitLab.Example.COM:8443 ", "glab", "mr\n  create\n\n--title\n{title}\n");
    await tools.getByRole("button", { name: "Save the Tool" }).click();
    await tools.getByRole("button", { name: "Remove the tool of gitlab.example.com" }).waitFor(WAIT);
    const stored = async () => (await call("preferences_load")).proposalTools;
    assert.deepEqual(await stored(), {
      "gitlab.example.com": { command: "glab", args: ["mr", "create", "--title", "{title}"] },
    });

    // A second tool for the same host warns, then replaces the first.
    await addTool("gitlab.example.com", "lab-propose", "{head}");
    await tools.getByText("gitlab.example.com already has a tool; saving replaces it.").waitFor(WAIT);
    await tools.getByRole("button", { name: "Save the Tool" }).click();
    await tools.getByText("lab-propose").waitFor(WAIT);
    assert.deepEqual(await stored(), { "gitlab.example.com": { command: "lab-propose", args: ["{head}"] } });

    const secrets = settings.getByRole("region", { name: "Secrets" });
    await secrets.getByText("No secret is stored.").waitFor(WAIT);
    await secrets.getByRole("button", { name: "Add a Secret…" }).click();
    const sent = [];
    settings.on("request", (r) => {
      if (r.url().includes("/__ipc/invoke") && r.postDataJSON()?.cmd === "secret_set") sent.push(r.postDataJSON());
    });
    for (const bad of ["1TOKEN", "lower_case"]) {
      await secrets.getByLabel("Name", { exact: true }).fill(bad);
      await secrets.getByLabel("Value", { exact: true }).fill("abcd1234wxyz");
      await secrets.getByRole("button", { name: "Save the Secret" }).click();
      await secrets.getByText(/^A secret's name/).waitFor(WAIT);
    }
    assert.equal(sent.length, 0);
    assert.deepEqual(await call("secret_list"), []);

    await secrets.getByLabel("Name", { exact: true }).fill("LAB_TOKEN");
    await secrets.getByLabel("Value", { exact: true }).fill("abcd1234wxyz");
    await secrets.getByRole("button", { name: "Save the Secret" }).click();
    await secrets.getByRole("cell", { name: "•••• wxyz" }).waitFor(WAIT);
    assert.deepEqual(await call("secret_list"), [{ name: "LAB_TOKEN", lastFour: "wxyz" }]);
    // The value is never put on the page.
    assert.equal((await settings.content()).includes("abcd1234wxyz"), false);

    await reload();
    await openPage("tarnwick.forge");
    await settings
      .getByRole("region", { name: "Proposal tools" })
      .getByRole("button", { name: "Remove the tool of gitlab.example.com" })
      .waitFor(WAIT);
    const after = settings.getByRole("region", { name: "Secrets" });
    await after.getByRole("cell", { name: "•••• wxyz" }).waitFor(WAIT);
    await after.getByRole("button", { name: "Delete" }).click();
    await after.getByRole("alertdialog", { name: "Delete the Secret" }).getByRole("button", { name: "Delete" }).click();
    await after.getByText("No secret is stored.").waitFor(WAIT);
    await until(async () => (await call("secret_list")).length === 0, "the secret to leave the keyring");
  });
});
