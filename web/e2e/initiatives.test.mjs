// A task of the application tasks panel published as an initiative while the coordination server
// cannot be reached: the publication is refused as unreachable, the id it reserved stays on the
// task (one "resident" line however often it is tried), and the panel marks the task "Not confirmed".
// Once a server answers (an HTTPS stand-in whose certificate the program trusts), the retry sends
// that id, the server creates the initiative and the task leaves the panel.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createServer } from "node:https";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { answerFolderPicker, openWindow, serverForFile, startBrowser } from "./harness.mjs";
import { makeProject } from "./fixtures.mjs";

// The stand-in's certificate, trusted by the program through SSL_CERT_FILE from its start.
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
process.env.SSL_CERT_FILE = join(tls, "cert.pem");

// Creates what it is asked to (201) and keeps each creation's body.
const created = [];
const stellwort = createServer(
  { key: await readFile(join(tls, "key.pem")), cert: await readFile(join(tls, "cert.pem")) },
  (request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      if (request.method !== "POST" || request.url !== "/initiatives") {
        response.writeHead(404).end();
        return;
      }
      const draft = JSON.parse(body);
      created.push(draft);
      const stamp = "2026-05-01T00:00:00Z";
      response.writeHead(201, { "Content-Type": "application/json" }).end(
        JSON.stringify({
          ...draft,
          archived: false,
          edition: 1,
          createdAt: stamp,
          createdBy: "e2e",
          updatedAt: stamp,
          updatedBy: "e2e",
        }),
      );
    });
  },
);
await new Promise((resolve) => stellwort.listen(0, "127.0.0.1", resolve));

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 15_000;

// The command's refusal as the page receives it (null when it succeeded).
async function refusal(page, cmd, args) {
  return page.evaluate(
    ([cmd, args]) =>
      window.__ipc.invoke(cmd, args).then(
        () => null,
        (error) => error,
      ),
    [cmd, args],
  );
}

describe("publishing a task as an initiative", () => {
  let browser;
  let page;
  let work;

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-initiatives-"));
    const project = join(work, "shop");
    await makeProject(project, { id: "e2e-initiatives", name: "Shop", files: { "README.md": "shop\n" } });
    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    stellwort.close();
    if (work) await rm(work, { recursive: true, force: true });
    await rm(tls, { recursive: true, force: true });
  });

  it("marks the task not confirmed while the server is out of reach, and a retry publishes it", async () => {
    await page.getByRole("menubar").getByRole("menuitem", { name: "View" }).click();
    await page.getByRole("menuitem", { name: "Application Tasks" }).click();
    const panel = page.getByRole("complementary", { name: "Application Tasks" });
    await panel.getByRole("button", { name: "Add a Task" }).click();
    const editor = page.getByRole("dialog", { name: "Add Task" });
    await editor.getByRole("textbox", { name: "Task title" }).fill("Publish the rates");
    await editor.getByRole("button", { name: "Save" }).click();
    await editor.waitFor({ state: "detached", timeout: STEP_MS });
    await panel.getByText("Publish the rates").waitFor({ timeout: STEP_MS });
    assert.equal(await panel.getByText("Not confirmed").count(), 0);

    // Nobody listens on port 1 of this machine.
    const data = join(server.quorrel, "ui-state");
    await mkdir(data, { recursive: true });
    await writeFile(join(work, "client.token"), "tok-e2e\n");
    const serverAt = (url) =>
      writeFile(
        join(data, "preferences.json"),
        JSON.stringify({ stellwortUrl: url, stellwortClientTokenPath: join(work, "client.token") }),
      );
    await serverAt("https://127.0.0.1:1");
    const taskId = (await page.evaluate(() => window.__ipc.invoke("tasks_load"))).find(
      (t) => t.text === "Publish the rates",
    ).id;
    const register = join(data, "tasks", "app.jsonl");
    const reservations = async () =>
      (await readFile(register, "utf8")).split("\n").filter((line) => line.includes('"op":"resident"')).length;

    for (let attempt = 0; attempt < 2; attempt++) {
      const error = await refusal(page, "initiative_publish", { taskId });
      assert.equal(error?.kind, "residentRefused", JSON.stringify(error));
      assert.deepEqual(error.data, { cause: "unreachable" });
      assert.equal(await reservations(), 1);
    }
    await panel.getByText("Not confirmed").waitFor({ timeout: STEP_MS });

    await serverAt(`https://127.0.0.1:${stellwort.address().port}`);
    const published = await page.evaluate((taskId) => window.__ipc.invoke("initiative_publish", { taskId }), taskId);
    assert.equal(published.outcome, "created");
    assert.equal(created.length, 1);
    assert.equal(published.initiative.id, created[0].id);
    assert.equal(await reservations(), 1);
    await panel.getByText("Publish the rates").waitFor({ state: "detached", timeout: STEP_MS });
  });
});
