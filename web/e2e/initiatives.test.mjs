// The coordination server's initiatives in the Initiatives window, against an HTTPS stand-in whose
// certificate the program trusts: the list with the project an initiative belongs to here, one
// initiative edited under the edition it was read at (a change someone made first is not
// overwritten), copied into the application tasks, the list shown from its cache once the server is
// gone; and an application task published while the server is out of reach (refused, its reserved
// id kept, "Not confirmed" in the tasks panel), then published by the retry.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe } from "node:test";
import { answerFolderPicker, openWindow, serverForFile, startBrowser } from "./harness.mjs";
import { makeProject } from "./fixtures.mjs";

const tls = await mkdtemp(join(tmpdir(), "tarnwick-e2e-initiatives-tls-"));
execFileSync(
  "openssl",
  [
    "req",
    "-x509",
    "-newkey",
    "rsa:2048",
    "-nodes",
    "-subj",
    "/CN=127.0.0.1",
    "-addext",
    "subjectAltName=IP:127.0.0.1",
    "-days",
    "2",
    "-keyout",
    join(tls, "key.pem"),
    "-out",
    join(tls, "cert.pem"),
  ],
  { stdio: "ignore" },
);
// Read by the program from its start.
process.env.SSL_CERT_FILE = join(tls, "cert.pem");

const ORIGIN = "https://git.example/shop.git";
const STAMP = "2026-05-01T00:00:00Z";
// The stand-in's initiatives by id, and the bodies of the creations it was asked for.
const held = new Map();
const created = [];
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
  if (request.method === "GET") return [200, one];
  const change = JSON.parse(body);
  if (one.archived) return problem("archived");
  if (change.edition !== one.edition) return problem("stale-edition", { currentEdition: one.edition });
  if (archive) one.archived = true;
  else Object.assign(one, change);
  one.edition += 1;
  return [200, one];
}

const stellwort = createServer(
  { key: await readFile(join(tls, "key.pem")), cert: await readFile(join(tls, "cert.pem")) },
  (request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      const [status, value] = answer(request, body);
      response.writeHead(status, { "Content-Type": "application/json" }).end(JSON.stringify(value));
    });
  },
);
await new Promise((resolve) => stellwort.listen(0, "127.0.0.1", resolve));
const standIn = `https://127.0.0.1:${stellwort.address().port}`;

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 15_000;
const SHOTS = process.env.TARNWICK_SHOTS || join(dirname(fileURLToPath(import.meta.url)), "shots");

describe("initiatives on the coordination server", () => {
  let browser;
  let page;
  let work;
  let data;
  let pane;
  const serverAt = (url) =>
    writeFile(
      join(data, "preferences.json"),
      JSON.stringify({ stellwortUrl: url, stellwortClientTokenPath: join(work, "client.token") }),
    );

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-initiatives-"));
    const project = join(work, "shop");
    await makeProject(project, { id: "e2e-initiatives", name: "Shop", repos: ["."], files: { "README.md": "shop\n" } });
    execFileSync("git", ["-C", project, "remote", "add", "origin", ORIGIN]);
    data = join(server.quorrel, "ui-state");
    await mkdir(data, { recursive: true });
    await writeFile(join(work, "client.token"), "tok-e2e\n");
    await serverAt(standIn);
    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
    await page.getByRole("menubar").getByRole("menuitem", { name: "View" }).click();
    await page.getByRole("menuitem", { name: "Initiatives" }).click();
    pane = page.getByRole("complementary", { name: "Initiatives" });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    stellwort.close();
    if (work) await rm(work, { recursive: true, force: true });
    await rm(tls, { recursive: true, force: true });
  });

  it("edits an initiative under the edition it was read at and copies it into the tasks", async () => {
    const row = pane.getByRole("button", { name: /Collect the rates/ });
    await row.waitFor({ timeout: STEP_MS });
    await pane.getByText("Here: shop").waitFor({ timeout: STEP_MS });
    await row.click();
    const editor = pane.getByRole("region", { name: "Initiative" });
    const title = editor.getByRole("textbox", { name: "Initiative title" });
    await title.waitFor({ timeout: STEP_MS });
    await title.fill("Collect every rate");
    await editor.getByLabel("State").selectOption("implementing");
    await editor.getByRole("button", { name: "Save" }).click();
    await editor.getByText("Saved as edition 2.").waitFor({ timeout: STEP_MS });
    await pane.getByRole("button", { name: /Collect every rate/ }).waitFor({ timeout: STEP_MS });
    assert.equal(held.get("rates-1").state, "implementing");

    // Someone else changes it meanwhile: saving on the old edition is refused, and nothing is lost.
    Object.assign(held.get("rates-1"), { title: "Collect the rates daily", edition: 3 });
    await editor.getByRole("textbox", { name: "Initiative description" }).fill("From every bank.");
    await editor.getByRole("button", { name: "Save" }).click();
    await editor.getByText("it is at edition 3 now", { exact: false }).waitFor({ timeout: STEP_MS });
    assert.equal(held.get("rates-1").title, "Collect the rates daily");
    await editor.getByRole("button", { name: "Reload" }).click();
    await page.waitForFunction(
      () => document.querySelector(".initiatives-editor input")?.value === "Collect the rates daily",
      null,
      { timeout: STEP_MS },
    );

    await editor.getByRole("button", { name: "Copy to Application Tasks" }).click();
    await editor.getByText("Copied into the application tasks.").waitFor({ timeout: STEP_MS });
    const tasks = await page.evaluate(() => window.__ipc.invoke("tasks_load"));
    const copy = tasks.find((t) => t.text === "Collect the rates daily");
    assert.equal(copy?.state, "implementing");
    assert.equal(copy?.project, join(work, "shop"));
  });

  it("publishes a task once, keeping its id while the server is out of reach", async () => {
    await page.evaluate(() => window.__ipc.invoke("task_add", { text: "Publish the rates" }));
    const publish = pane.getByRole("region", { name: "Publish an application task" });
    await publish.getByLabel("Task to publish").selectOption({ label: "Publish the rates" });
    const register = join(data, "tasks", "app.jsonl");
    const reservations = async () =>
      (await readFile(register, "utf8")).split("\n").filter((line) => line.includes('"op":"resident"')).length;

    // Nobody listens on port 1 of this machine.
    await serverAt("https://127.0.0.1:1");
    for (let attempt = 0; attempt < 2; attempt++) {
      await publish.getByRole("button", { name: "Publish" }).click();
      // Busy until the command answers.
      await page.waitForFunction(() => !document.querySelector(".initiatives-publish button")?.disabled, null, {
        timeout: STEP_MS,
      });
      await publish.getByText("The server could not be reached.").waitFor({ timeout: STEP_MS });
      assert.equal(await reservations(), 1);
    }
    await page.getByRole("menubar").getByRole("menuitem", { name: "View" }).click();
    await page.getByRole("menuitem", { name: "Application Tasks" }).click();
    const panel = page.getByRole("complementary", { name: "Application Tasks" });
    await panel.getByText("Not confirmed").waitFor({ timeout: STEP_MS });

    await serverAt(standIn);
    await publish.getByLabel("Task to publish").selectOption({ label: "Publish the rates" });
    await publish.getByRole("button", { name: "Publish" }).click();
    await publish.getByText("Published as a new initiative.").waitFor({ timeout: STEP_MS });
    assert.equal(created.length, 1);
    assert.equal(await reservations(), 1);
    await panel.getByText("Publish the rates").waitFor({ state: "detached", timeout: STEP_MS });
    await pane.getByRole("button", { name: /Publish the rates/ }).waitFor({ timeout: STEP_MS });
  });

  it("shows the list it read last, marked, once the server is gone", async () => {
    stellwort.close();
    stellwort.closeAllConnections?.();
    await pane.getByRole("button", { name: "Refresh Initiatives" }).click();
    await pane.getByText("because the server could not be read now", { exact: false }).waitFor({ timeout: STEP_MS });
    await pane.getByRole("button", { name: /Collect the rates daily/ }).waitFor({ timeout: STEP_MS });
    await page.screenshot({ path: join(SHOTS, "initiatives.png") });
  });
});
