// Moving a governed project to the coordination server from the rail's project menu, as a person
// does it, against an HTTPS stand-in for the server (which knows tokens by their digest), the
// stand-in gh (a forge kept in a file, whose merges land on the governance repository's bare origin)
// and the stand-in quorrel: the entries follow the residence; the first walk waits on the tokens
// with their scope, digest and the administrator's command (copied with its button, and no token
// anywhere in the page); once the server knows the client token the walk started again shows
// "running" in the menu and ends moved; the way back to the forge writes the topology file.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, readFile, readdir, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { delimiter, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe } from "node:test";
import { attachIpc, serverCall, serverForFile, startBrowser, until } from "./harness.mjs";
import { git, makeProject } from "./fixtures.mjs";
import { httpsStandIn, trustedCertificate } from "./stellwort-fixture.mjs";

const SHOTS = process.env.TARNWICK_SHOTS || join(dirname(fileURLToPath(import.meta.url)), "shots");
const SOURCE = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");
const REMOTE = "https://github.com/o/gov.git";
const scratch = await mkdtemp(join(tmpdir(), "tarnwick-e2e-stellwort-move-"));
const sha256 = (text) => createHash("sha256").update(text).digest("hex");

trustedCertificate(scratch);

// quorrel answers the model of one governance repository at REMOTE; gh keeps its forge in a file.
const answers = join(scratch, "quorrel-answers");
await mkdir(answers, { recursive: true });
await writeFile(join(answers, "version"), "0.9.0\n");
await writeFile(
  join(answers, "model.out"),
  JSON.stringify({
    projection: 1,
    engine: "q",
    root: "/r",
    project: { name: "G" },
    repositories: [{ id: "g", role: "governance", name: "gov", remote: REMOTE, defaultBranch: "main" }],
  }),
);
const forgeState = join(scratch, "forge.json");
await writeFile(
  forgeState,
  JSON.stringify({
    refs: { main: "c0" },
    commits: { c0: { files: { "README.md": "hello\n" }, parents: [] } },
    blobs: {},
    trees: {},
    pulls: [],
    calls: [],
  }),
);
const hold = join(scratch, "hold");
const exists = (path) =>
  stat(path).then(
    () => true,
    () => false,
  );
process.env.QUORREL_STAND_IN = answers;
process.env.FORGE_STATE = forgeState;
process.env.FORGE_HOLD = hold;
// The project that moves is "gov": merges on the forge land on its bare origin.
process.env.FORGE_BARE = join(scratch, "gov.git");
process.env.PATH = [
  join(SOURCE, "tests/publishing/stand_ins"),
  join(SOURCE, "tests/threads/stand_ins"),
  process.env.PATH,
].join(delimiter);

// The coordination server: tokens known by digest, the specifications and their versions.
const known = new Map();
const specs = [];
const versions = new Map();
const problem = (status, code) => ({ type: `https://stellwort.example/problems/${code}`, title: code, status });
function answer(request, body) {
  const url = new URL(request.url, "https://stand-in");
  const bearer = (request.headers.authorization ?? "").slice(7);
  const caller = known.get(sha256(bearer));
  if (url.pathname === "/contract") return [200, "openapi: 3.1.0\ninfo:\n  title: stellwort\n  version: 3.4.0\n"];
  if (url.pathname === "/principal") {
    if (!caller) return [401, problem(401, "unauthorized")];
    return [200, { principalId: caller.principal, clientId: "c-7", scope: caller.scope }];
  }
  if (url.pathname === "/tokens" && request.method === "POST") {
    if (!caller) return [401, problem(401, "unauthorized")];
    const draft = JSON.parse(body);
    const status = known.has(draft.sha256) ? 200 : 201;
    known.set(draft.sha256, { principal: draft.principalId, scope: draft.scope });
    return [
      status,
      {
        tokenId: `t-${draft.sha256.slice(0, 6)}`,
        clientId: "c-7",
        principalId: draft.principalId,
        scope: draft.scope,
        createdAt: "2026-01-01T00:00:00Z",
      },
    ];
  }
  if (url.pathname === "/specifications" && request.method === "GET") {
    const items = specs.filter(
      (s) => s.repository === url.searchParams.get("repository") && s.path === url.searchParams.get("path"),
    );
    return [200, { items }];
  }
  if (url.pathname === "/specifications" && request.method === "POST") {
    const draft = JSON.parse(body);
    const same = specs.find((s) => s.repository === draft.repository && s.path === draft.path);
    if (same) return [200, same];
    const record = {
      id: `spec-${specs.length + 1}`,
      title: draft.title,
      kind: draft.kind ?? "SPECIFICATION",
      ownerId: "p-7",
      domain: draft.domain ?? "",
      repository: draft.repository,
      path: draft.path,
      archived: false,
      createdAt: "2026-01-01T00:00:00Z",
    };
    specs.push(record);
    return [201, record];
  }
  const [, spec] = url.pathname.match(/^\/specifications\/([^/]+)\/versions$/) ?? [];
  if (spec) {
    const held = versions.get(spec) ?? [];
    versions.set(spec, held);
    if (request.method === "GET")
      return [
        200,
        {
          items: held.map((commit, i) => ({
            specificationId: spec,
            number: i + 1,
            reference: { repository: "r", commit, path: "p" },
            bodyHash: "h",
            publishedAt: "2026-01-01T00:00:00Z",
            publishedBy: "p-7",
          })),
        },
      ];
    held.push(JSON.parse(body).commit);
    return [201, { repository: "r", commit: JSON.parse(body).commit, path: "p" }];
  }
  return [404, problem(404, "not-found")];
}
const { server: stellwort, url: standIn } = await httpsStandIn(scratch, answer);

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const call = serverCall(server);
const WAIT = { timeout: 60_000 };
const data = join(server.quorrel, "ui-state");

// A governance repository `name` (the project's own root) whose bare origin's main holds one
// specification, as a clone that fetched it.
async function governedProject(name) {
  const root = join(scratch, name);
  const origin = join(scratch, `${name}.git`);
  execFileSync("git", ["init", "-q", "--bare", "-b", "main", origin]);
  await makeProject(root, {
    id: `e2e-${name}`,
    name,
    repos: ["."],
    files: { "project-model.yaml": "name: G\n", "specs/auth/SPEC-auth-0007.md": "- **CA-1** one\n" },
  });
  git(root, "remote", "add", "origin", origin);
  git(root, "push", "-q", "origin", "main");
  git(root, "fetch", "-q", "origin");
  return { root };
}

describe("moving a project to the coordination server", () => {
  let browser;
  let page;

  const show = async (root) => {
    await call("window_open_project", { root, newWindow: false });
    await page.goto(server.url);
    await attachIpc(page);
  };
  const projectMenu = async (name) => {
    const rail = page.getByRole("complementary", { name: "Threads" });
    const more = rail.getByRole("button", { name: `Actions of ${name}` });
    await more.waitFor(WAIT);
    await page.keyboard.press("Escape");
    await more.click();
    return page.getByRole("menu");
  };
  // The two entries once the menu's topology is read: a disabled entry is read again until it settles.
  const entries = async (name, expected) => {
    let seen = "";
    await until(
      async () => {
        const menu = await projectMenu(name);
        const state = async (label) =>
          (await menu.getByRole("menuitem", { name: label }).getAttribute("aria-disabled")) === "true"
            ? "disabled"
            : "enabled";
        const move = menu.getByRole("menuitem", { name: /^(Move to Stellwort…|Moving to Stellwort…)$/ });
        await move.waitFor(WAIT);
        seen = `${await move.textContent()} ${await state(/^Mov(e|ing) to Stellwort…$/)}, back ${await state("Move back to the forge…")}`;
        return seen === expected;
      },
      `the menu of ${name} reading ${expected}`,
      WAIT.timeout,
      async () => `(it read ${seen})`,
    );
  };

  before(async () => {
    browser = await startBrowser();
    await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.origin });
    page = await browser.context.newPage();
    await mkdir(data, { recursive: true });
    await writeFile(join(data, "preferences.json"), JSON.stringify({ stellwortUrl: standIn }));
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    stellwort.close();
    await rm(scratch, { recursive: true, force: true });
  });

  it("keeps Move disabled for a blank address, waits on the tokens with their digests, and is running when started again", async () => {
    const { root } = await governedProject("gov");
    await show(root);
    await page.getByRole("menubar").getByRole("menuitem", { name: "File" }).click();
    const file = page.getByRole("menuitem", { name: "Move to Stellwort…" });
    await until(async () => (await file.getAttribute("aria-disabled")) !== "true", "File › Move to Stellwort… enabled");
    await page.keyboard.press("Escape");
    await entries("gov", "Move to Stellwort… enabled, back disabled");
    await page.getByRole("menuitem", { name: "Move to Stellwort…" }).click();
    const dialog = page.getByRole("dialog", { name: "Move to Stellwort" });
    const address = dialog.getByLabel("Server address");
    await until(async () => (await address.inputValue()) === standIn, "the address from the preferences");
    const move = dialog.getByRole("button", { name: "Move", exact: true });
    await address.fill("   ");
    assert.equal(await move.isDisabled(), true);
    await address.fill(standIn);
    assert.equal(await move.isDisabled(), false);
    await move.click();

    // Nobody registered the client token: the three token steps wait.
    const progress = dialog.getByRole("region", { name: "Steps of the move" });
    await progress.getByText("The move waits for the steps marked waiting.", { exact: false }).waitFor(WAIT);
    const client = (await readFile(join(data, "stellwort-client.token"), "utf8")).trim();
    const worker = (await readFile(join(data, "stellwort-worker.token"), "utf8")).trim();
    const ciFolder = join(data, "stellwort-ci");
    const ci = (await readFile(join(ciFolder, (await readdir(ciFolder))[0]), "utf8")).trim();
    const clientLine = progress.locator('li[data-step="clientToken"]');
    await clientLine.getByText("Scope: client").waitFor(WAIT);
    await clientLine.getByText(sha256(client), { exact: true }).waitFor(WAIT);
    const command = `stellwort-ops token-issue <client> client <principal> ${sha256(client)}`;
    await clientLine.getByText(command, { exact: true }).waitFor(WAIT);
    await clientLine.getByRole("button", { name: "Copy" }).click();
    await until(
      async () => (await page.evaluate(() => navigator.clipboard.readText())) === command,
      "the command line on the clipboard",
    );
    await progress.locator('li[data-step="workerToken"]').getByText("Scope: worker").waitFor(WAIT);
    assert.equal(await progress.locator('li[data-outcome="waiting"]').count(), 3);
    await page.screenshot({ path: join(SHOTS, "stellwort-move-waiting.png") });
    const html = await page.content();
    for (const token of [client, worker, ci]) assert.equal(html.includes(token), false, "a token is in the page");
    await dialog.getByRole("button", { name: "Close", exact: true }).click();

    // The administrator registered the client token; the move is started again and held at the secret.
    known.set(sha256(client), { principal: "p-7", scope: "client" });
    await writeFile(hold, "");
    await entries("gov", "Move to Stellwort… enabled, back disabled");
    await page.getByRole("menuitem", { name: "Move to Stellwort…" }).click();
    await dialog.getByRole("button", { name: "Move", exact: true }).click();
    await until(() => exists(`${hold}.reached`), "the walk at the secret", WAIT.timeout);
    await dialog.getByText("The move is running.", { exact: false }).waitFor(WAIT);
    await dialog.getByRole("button", { name: "Close", exact: true }).click();
    await entries("gov", "Moving to Stellwort… disabled, back disabled");
    await page.keyboard.press("Escape");
    await rm(hold);
    await entries("gov", "Move to Stellwort… disabled, back enabled");
    assert.equal(await readFile(join(root, "topology.yaml"), "utf8"), "residence: stellwort\n");
  });

  it("moves the project back to the forge, and to the server again to the end", async () => {
    const root = join(scratch, "gov");
    await entries("gov", "Move to Stellwort… disabled, back enabled");
    await page.getByRole("menuitem", { name: "Move back to the forge…" }).click();
    const back = page.getByRole("alertdialog", { name: "Move Back to the Forge" });
    await back.getByText(join(root, "topology.yaml")).waitFor(WAIT);
    await back.getByRole("button", { name: "Change" }).click();
    await back.waitFor({ state: "detached", ...WAIT });
    assert.equal(await readFile(join(root, "topology.yaml"), "utf8"), "residence: github\n");

    await entries("gov", "Move to Stellwort… enabled, back disabled");
    await page.getByRole("menuitem", { name: "Move to Stellwort…" }).click();
    const dialog = page.getByRole("dialog", { name: "Move to Stellwort" });
    const move = dialog.getByRole("button", { name: "Move", exact: true });
    await until(async () => !(await move.isDisabled()), "the address from the preferences");
    await move.click();
    await dialog.getByText("gov now lives on the coordination server.").waitFor(WAIT);
    await dialog.locator('li[data-step="document"][data-outcome="ok"]').waitFor(WAIT);
    assert.equal(await dialog.locator('li[data-outcome="waiting"], li[data-outcome="failed"]').count(), 0);
    await dialog.getByRole("button", { name: "Close", exact: true }).click();
    assert.equal(await readFile(join(root, "topology.yaml"), "utf8"), "residence: stellwort\n");
  });

  it("disables both entries for a residence that is neither value", async () => {
    await writeFile(join(scratch, "gov", "topology.yaml"), "residence: elsewhere\n");
    await entries("gov", "Move to Stellwort… disabled, back disabled");
    await page.keyboard.press("Escape");
    // File › Move to Stellwort… follows the window's project, read when the window shows it.
    await page.reload();
    await attachIpc(page);
    await page.getByRole("menubar").getByRole("menuitem", { name: "File" }).click();
    const file = page.getByRole("menuitem", { name: "Move to Stellwort…" });
    await file.waitFor(WAIT);
    assert.equal(await file.getAttribute("aria-disabled"), "true");
    await page.keyboard.press("Escape");
  });
});
