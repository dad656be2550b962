// The coordination server's initiatives below the application tasks, against an HTTPS stand-in whose
// certificate the program trusts: the list with this project's initiative first, one edited in the
// task editor under the edition it was read at (a change someone made first reopens the editor on
// their version and nothing is saved), a state change on a row whose edition moved on refused and
// the row refreshed, one archived after asking, one copied into the local list, the list shown from
// its cache with its read time once the server is gone; and a local task published: not offered
// without a client token file, refused while the server is out of reach (its reserved id kept, "Not
// confirmed"), then published by the retry and put first.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe } from "node:test";
import { answerFolderPicker, attachIpc, openWindow, serverForFile, startBrowser, until } from "./harness.mjs";
import { makeProject } from "./fixtures.mjs";
import { httpsStandIn, trustedCertificate } from "./stellwort-fixture.mjs";

const tls = await mkdtemp(join(tmpdir(), "tarnwick-e2e-initiatives-tls-"));
trustedCertificate(tls);

const ORIGIN = "https://git.example/shop.git";
const STAMP = "2026-05-01T00:00:00Z";
// The stand-in's initiatives by id, and the bodies of the creations it was asked for.
const held = new Map();
const created = [];
// The initiatives read one by one, and while `gate` is a promise those reads wait for it.
const reads = [];
let gate = null;
const initiative = (fields) => ({
  description: "",
  state: "pending",
  priority: null,
  project: null,
  archived: false,
  edition: 1,
  createdAt: STAMP,
  createdBy: "e2e",
  updatedAt: STAMP,
  updatedBy: "e2e",
  ...fields,
});
// The server lists another project's first; this project's comes first in the page.
held.set("audit-1", initiative({ id: "audit-1", title: "Audit the books", project: "https://git.example/books.git" }));
held.set("rates-1", initiative({ id: "rates-1", title: "Collect the rates", project: ORIGIN }));

function answer(request, body) {
  const problem = (code, extra = {}) => [
    409,
    { type: `https://stellwort.example/problems/${code}`, title: code, status: 409, correlationId: "c", ...extra },
  ];
  const url = new URL(request.url, "https://stand-in");
  if (request.method === "GET" && url.pathname === "/initiatives")
    return [200, { items: [...held.values()].filter((i) => !i.archived).map(({ description, ...rest }) => rest) }];
  if (request.method === "POST" && url.pathname === "/initiatives") {
    const draft = JSON.parse(body);
    created.push(draft);
    if (held.has(draft.id)) return [200, held.get(draft.id)];
    held.set(draft.id, initiative(draft));
    return [201, held.get(draft.id)];
  }
  const [, id, archive] = url.pathname.match(/^\/initiatives\/([^/]+)(\/archive)?$/) ?? [];
  const one = held.get(decodeURIComponent(id ?? ""));
  if (!one) return [404, { type: "not-found", title: "no", status: 404, correlationId: "c" }];
  if (request.method === "GET") {
    reads.push(one.id);
    return gate ? gate.then(() => [200, one]) : [200, one];
  }
  const change = JSON.parse(body);
  if (one.archived) return problem("archived");
  if (change.edition !== one.edition) return problem("stale-edition", { currentEdition: one.edition });
  if (archive) one.archived = true;
  else Object.assign(one, change);
  one.edition += 1;
  return [200, one];
}

const { server: stellwort, url: standIn } = await httpsStandIn(tls, answer);

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 15_000;
const SHOTS = process.env.TARNWICK_SHOTS || join(dirname(fileURLToPath(import.meta.url)), "shots");

describe("initiatives on the coordination server", () => {
  let browser;
  let page;
  let work;
  let data;
  let pane;
  let list;
  const preferences = (url, token = true) =>
    writeFile(
      join(data, "preferences.json"),
      JSON.stringify({ stellwortUrl: url, ...(token ? { stellwortClientTokenPath: join(work, "client.token") } : {}) }),
    );
  const row = (title) => list.getByRole("listitem", { name: title });
  const rowTitles = () => list.locator(".resident-row-title").allTextContents();
  const openPanel = async () => {
    await page.getByRole("menubar").getByRole("menuitem", { name: "View" }).click();
    await page.getByRole("menuitem", { name: "Application Tasks" }).click();
    await pane.waitFor({ timeout: STEP_MS });
  };

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-initiatives-"));
    const project = join(work, "shop");
    await makeProject(project, { id: "e2e-initiatives", name: "Shop", repos: ["."], files: { "README.md": "shop\n" } });
    execFileSync("git", ["-C", project, "remote", "add", "origin", ORIGIN]);
    data = join(server.quorrel, "ui-state");
    await mkdir(data, { recursive: true });
    await writeFile(join(work, "client.token"), "tok-e2e\n");
    await preferences(standIn);
    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
    pane = page.getByRole("complementary", { name: "Application Tasks" });
    list = pane.getByRole("region", { name: "Initiatives on the server" });
    await openPanel();
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    stellwort.close();
    if (work) await rm(work, { recursive: true, force: true });
    await rm(tls, { recursive: true, force: true });
  });

  it("lists this project's initiative first and edits one under the edition it was read at", async () => {
    await row("Collect the rates").waitFor({ timeout: STEP_MS });
    await row("Collect the rates").getByText("shop", { exact: true }).waitFor({ timeout: STEP_MS });
    assert.deepEqual(await rowTitles(), ["Collect the rates", "Audit the books"]);

    await row("Collect the rates").getByRole("button", { name: "Edit" }).click();
    const editor = page.getByRole("dialog", { name: "Edit Initiative" });
    const title = editor.getByRole("textbox", { name: "Task title" });
    await title.fill("Collect every rate");
    await editor.getByRole("combobox", { name: "Priority" }).selectOption("high");
    await editor.getByRole("button", { name: "Save" }).click();
    await editor.waitFor({ state: "detached", timeout: STEP_MS });
    await row("Collect every rate").waitFor({ timeout: STEP_MS });
    assert.equal(held.get("rates-1").edition, 2);
    assert.equal(held.get("rates-1").priority, "high");
    assert.equal(held.get("rates-1").state, "pending");
  });

  it("reopens the editor on the version someone saved meanwhile, and saves nothing", async () => {
    await row("Collect every rate").getByRole("button", { name: "Edit" }).click();
    const editor = page.getByRole("dialog", { name: "Edit Initiative" });
    const title = editor.getByRole("textbox", { name: "Task title" });
    await title.waitFor({ timeout: STEP_MS });
    Object.assign(held.get("rates-1"), { title: "Collect the rates daily", edition: 3 });
    await title.fill("Mine");
    await editor.getByRole("button", { name: "Save" }).click();
    await editor
      .getByText("Someone changed this initiative on the server", { exact: false })
      .waitFor({ timeout: STEP_MS });
    await until(async () => (await title.inputValue()) === "Collect the rates daily", "the editor on their version");
    assert.equal(held.get("rates-1").title, "Collect the rates daily");
    assert.equal(held.get("rates-1").edition, 3);
    await editor.getByRole("button", { name: "Cancel" }).click();
    await row("Collect the rates daily").waitFor({ timeout: STEP_MS });
  });

  it("changes nothing when a row's state is changed after its edition moved on, and refreshes the row", async () => {
    Object.assign(held.get("rates-1"), { title: "Collect the rates weekly", edition: 4 });
    await row("Collect the rates daily").getByRole("combobox").selectOption("implementing");
    await list
      .getByText("Someone changed this initiative on the server", { exact: false })
      .waitFor({ timeout: STEP_MS });
    await row("Collect the rates weekly").waitFor({ timeout: STEP_MS });
    assert.equal(await row("Collect the rates weekly").getByRole("combobox").inputValue(), "pending");
    assert.equal(held.get("rates-1").state, "pending");
    assert.equal(held.get("rates-1").edition, 4);

    // On the row's own edition the change goes through; while it runs the row takes no other action.
    let open;
    gate = new Promise((resolve) => (open = resolve));
    const before = reads.length;
    const weekly = row("Collect the rates weekly");
    await weekly.getByRole("combobox").selectOption("implementing");
    await until(async () => reads.length > before, "the current version asked for");
    for (const control of [
      weekly.getByRole("combobox"),
      weekly.getByRole("button", { name: "Copy" }),
      weekly.getByRole("button", { name: "Edit" }),
      weekly.getByRole("button", { name: "Archive" }),
    ])
      assert.equal(await control.isDisabled(), true);
    assert.equal(await row("Audit the books").getByRole("button", { name: "Edit" }).isDisabled(), false);
    gate = null;
    open();
    await until(async () => held.get("rates-1").state === "implementing", "the state on the server");
    assert.equal(held.get("rates-1").edition, 5);
    await until(async () => !(await weekly.getByRole("button", { name: "Copy" }).isDisabled()), "the row free again");
    assert.equal(reads.length, before + 1);
  });

  it("archives after asking and copies into the local list", async () => {
    await row("Audit the books").getByRole("button", { name: "Archive" }).click();
    const confirm = page.getByRole("alertdialog", { name: "Archive Initiative" });
    await confirm.getByText("Archive «Audit the books» on the server?", { exact: false }).waitFor({ timeout: STEP_MS });
    assert.equal(held.get("audit-1").archived, false);
    await confirm.getByRole("button", { name: "Archive" }).click();
    await row("Audit the books").waitFor({ state: "detached", timeout: STEP_MS });
    assert.equal(held.get("audit-1").archived, true);

    await row("Collect the rates weekly").getByRole("button", { name: "Copy" }).click();
    const local = pane.locator(".task-list").getByText("Collect the rates weekly");
    await local.waitFor({ timeout: STEP_MS });
    const tasks = await page.evaluate(() => window.__ipc.invoke("tasks_load"));
    const copy = tasks.find((t) => t.text === "Collect the rates weekly");
    assert.equal(copy?.state, "implementing");
    assert.equal(copy?.project, join(work, "shop"));
  });

  it("offers publishing only with a client token file, keeps the id while out of reach, and puts the new initiative first", async () => {
    await page.evaluate(
      (project) => window.__ipc.invoke("task_add", { text: "Publish the rates", project }),
      join(work, "shop"),
    );
    const publish = pane.getByRole("button", { name: "Publish Publish the rates to the server" });
    await publish.waitFor({ timeout: STEP_MS });
    await until(async () => !(await publish.isDisabled()), "publishing offered");

    // Without a client token file no server is set up: the local list stands alone.
    await preferences(standIn, false);
    await page.reload();
    await attachIpc(page);
    await openPanel();
    await publish.waitFor({ timeout: STEP_MS });
    await until(async () => (await list.count()) === 0, "the server's list left out");
    assert.equal(await publish.isDisabled(), true);
    assert.equal(
      await publish.getAttribute("data-tooltip"),
      "Publishing needs the coordination server's address and a client token file in the preferences.",
    );

    const register = join(data, "tasks", "app.jsonl");
    const reservations = async () =>
      (await readFile(register, "utf8")).split("\n").filter((line) => line.includes('"op":"resident"')).length;
    // Nobody listens on port 1 of this machine.
    await preferences("https://127.0.0.1:1");
    await page.reload();
    await attachIpc(page);
    await openPanel();
    const confirmed = page.getByRole("alertdialog", { name: "Publish Task" });
    for (let attempt = 0; attempt < 2; attempt++) {
      await until(async () => !(await publish.isDisabled()), "publishing offered");
      await publish.click();
      await confirmed.getByText("Publish «Publish the rates» to the coordination server", { exact: false }).waitFor({
        timeout: STEP_MS,
      });
      await confirmed.getByRole("button", { name: "Publish" }).click();
      await pane.locator(".task-register").getByText("The server could not be reached.").waitFor({ timeout: STEP_MS });
      assert.equal(await reservations(), 1);
    }
    await pane.locator(".task-list").getByText("Not confirmed").waitFor({ timeout: STEP_MS });

    await preferences(standIn);
    await list.getByRole("button", { name: "Refresh" }).click();
    await row("Collect the rates weekly").waitFor({ timeout: STEP_MS });
    await until(async () => !(await publish.isDisabled()), "publishing offered");
    await publish.click();
    await confirmed.getByRole("button", { name: "Publish" }).click();
    await until(async () => (await rowTitles())[0] === "Publish the rates", "the new initiative first");
    assert.equal(created.length, 1);
    assert.equal(await reservations(), 1);
  });

  it("shows the list it read last with the time it was read, once the server is gone", async () => {
    stellwort.close();
    stellwort.closeAllConnections?.();
    await list.getByRole("button", { name: "Refresh" }).click();
    await list.getByText(/^Read at .+; the server cannot be read now\.$/).waitFor({ timeout: STEP_MS });
    await row("Collect the rates weekly").waitFor({ timeout: STEP_MS });
    await page.screenshot({ path: join(SHOTS, "initiatives.png") });
  });
});
