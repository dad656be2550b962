// Mobile access end to end: the desktop's panel against the stand-in `tailscale` (missing, then
// there), its QR code read back by zbarimg, and a phone-sized browser on the phone server's loopback
// port that pairs, adds a task, answers a question the real tarnwick-mcp asked, sees the server go
// away and come back, and is turned away once revoked. Tailscale Serve would add the login header
// to every phone request; the phone context adds it here.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmod, copyFile, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe } from "node:test";
import { openWindow, pageCall, serverForFile, startBrowser } from "./harness.mjs";
import { installQuietAgent, makeProject, mcpClient } from "./fixtures.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const OWNER = "owner@example.com";
const STATUS = {
  BackendState: "Running",
  Self: { DNSName: "box.tail1234.ts.net.", UserID: 12345 },
  User: { 12345: { LoginName: OWNER } },
  CertDomains: ["box.tail1234.ts.net"],
};

// The program's PATH holds a folder without `tailscale` until a test puts the stand-in there.
const work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-mobile-"));
const bin = join(work, "bin");
const standIn = join(work, "tailscale-state");
await mkdir(bin, { recursive: true });
await mkdir(standIn, { recursive: true });
await writeFile(join(standIn, "status.json"), JSON.stringify(STATUS));
process.env.PATH = `${bin}:${process.env.PATH}`;
process.env.TAILSCALE_STAND_IN = standIn;

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

// A port free now and below the range the system hands out on its own (32768 and up on Linux): one
// from that range can be taken by any connection made on the machine before the test asks for it.
async function freePort() {
  for (;;) {
    const port = 20_000 + Math.floor(Math.random() * 12_000);
    const free = await new Promise((done) => {
      const probe = createServer();
      probe.once("error", () => done(false));
      probe.listen(port, "127.0.0.1", () => probe.close(() => done(true)));
    });
    if (free) return port;
  }
}

describe("mobile access from the desktop panel to the phone page", () => {
  let desktop;
  let phoneBrowser;
  let page;
  let phone;
  let port;
  let pairingUrl;
  let threadId;
  let developmentId;
  const clients = [];
  const call = (cmd, args = {}) => pageCall(page)(cmd, args);
  const panel = () => page.getByRole("dialog", { name: "Mobile Access" });

  async function openPanel() {
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^File$/ }).click();
    await page.getByRole("menuitem", { name: "Mobile Access…" }).click();
    await panel().waitFor({ timeout: STEP_MS });
  }
  async function closePanel() {
    await panel().getByRole("button", { name: "Close", exact: true }).last().click();
    await panel().waitFor({ state: "detached", timeout: STEP_MS });
  }
  async function turnOn() {
    await panel().getByRole("button", { name: "Turn On" }).click();
    const plan = panel().getByRole("group", { name: "Command to run" });
    await plan.getByText(`serve --bg --https=8443 http://127.0.0.1:${port}`).waitFor({ timeout: STEP_MS });
    await plan.getByRole("button", { name: "Run It" }).click();
    await panel().getByText("State: On").waitFor({ timeout: STEP_MS });
  }

  before(async () => {
    desktop = await startBrowser();
    phoneBrowser = await startBrowser();
    await phoneBrowser.context.setExtraHTTPHeaders({ "tailscale-user-login": OWNER });
    ({ page } = await openWindow(desktop.context, server.url));
    port = await freePort();
    await installQuietAgent(server, work);
    const root = join(work, "shop");
    const [repo] = await makeProject(root, {
      id: "e2e-mobile",
      name: "Shop",
      externals: ["app"],
      files: { "a.txt": "a\n" },
    });
    const opened = await call("project_open", { root });
    const thread = await call("thread_create", {
      name: "Rates",
      description: "",
      agentProfileId: "quiet",
      repos: [{ repo: resolve(repo), role: "governed" }],
      projectId: opened.id ?? "e2e-mobile",
    });
    threadId = thread.id;
  });
  after(async () => {
    clients.forEach((c) => c.stop());
    await phoneBrowser?.stop();
    await desktop?.stop();
    await server.stop?.();
    await rm(work, { recursive: true, force: true });
  });

  it("shows the missing program with its remedy, then switches on with the stand-in", async () => {
    await openPanel();
    await panel().getByText("The Tailscale command was not found.").waitFor({ timeout: STEP_MS });
    await panel().getByText("Install Tailscale on this computer, then reopen this window.").waitFor();
    // Without the command nothing of the tailnet was asked: the one true failure is the only one.
    for (const unasked of ["Tailscale is not running, or is signed out.", "HTTPS is not enabled in your tailnet."])
      assert.equal(await panel().getByText(unasked).count(), 0, unasked);
    assert.equal(await panel().getByRole("button", { name: "Turn On" }).count(), 0);
    await closePanel();

    await copyFile(join(here, "..", "..", "tests", "mobile", "tailscale-stand-in"), join(bin, "tailscale"));
    await chmod(join(bin, "tailscale"), 0o755);
    await openPanel();
    await panel().getByText("The Tailscale command is installed.").waitFor({ timeout: STEP_MS });
    await panel().getByText("HTTPS is enabled in your tailnet.").waitFor();
    await panel().getByText("This computer in your tailnet: box.tail1234.ts.net").waitFor();
    const local = panel().getByLabel("Local port");
    for (const bad of ["80a", "0", "65536"]) {
      await local.fill(bad);
      await panel().getByRole("button", { name: "Turn On" }).click();
      await panel().getByText("A port is a whole number from 1 to 65535.").waitFor({ timeout: STEP_MS });
      assert.equal(await panel().getByRole("group", { name: "Command to run" }).count(), 0);
    }
    await local.fill(` ${port} `);
    await turnOn();
    await panel().getByText("https://box.tail1234.ts.net:8443", { exact: true }).waitFor();
    assert.equal(await panel().getByLabel("Local port").isDisabled(), true);
  });

  it("shows a QR code that reads back as the offered address", async () => {
    await panel().getByRole("button", { name: "Pair a Device" }).click();
    const image = panel().getByRole("img", { name: "Pairing code as a QR image" });
    await image.waitFor({ timeout: STEP_MS });
    await panel()
      .getByRole("timer")
      .getByText(/^The code expires in [0-9]+:[0-9]{2}\.$/)
      .waitFor();
    const shot = join(work, "qr.png");
    await image.screenshot({ path: shot });
    const decoded = execFileSync("zbarimg", ["--quiet", "--raw", shot], { encoding: "utf8" }).trim();
    assert.match(decoded, /^https:\/\/box\.tail1234\.ts\.net:8443\/#pair=[A-Za-z0-9_-]+$/);
    pairingUrl = decoded;
  });

  it("pairs the phone, drops the code from the address and stays paired after a reload", async () => {
    phone = await phoneBrowser.context.newPage();
    await phone.setViewportSize({ width: 390, height: 844 });
    const code = new URL(pairingUrl).hash.slice("#pair=".length);
    await phone.goto(`http://127.0.0.1:${port}/#pair=${code}`);
    await phone.getByRole("heading", { name: "Pair This Phone" }).waitFor({ timeout: STEP_MS });
    assert.equal(new URL(phone.url()).hash, "");
    await phone.getByRole("button", { name: "Pair This Device" }).click();
    await phone.getByText("Give this device a name.").waitFor({ timeout: STEP_MS });
    await phone.getByLabel("Name of this device").fill("Test phone");
    await phone.getByRole("button", { name: "Pair This Device" }).click();
    await phone.getByRole("heading", { name: "Projects" }).waitFor({ timeout: STEP_MS });
    assert.equal(new URL(phone.url()).hash, "");
    await phone.reload();
    await phone.getByRole("button", { name: "Shop" }).waitFor({ timeout: STEP_MS });
    await panel().getByText("Test phone").waitFor({ timeout: STEP_MS });
  });

  it("adds a task from the phone that the desktop's task list has", async () => {
    await call("task_add", { text: "Somebody else's task", project: "another-project" });
    await phone.getByRole("button", { name: "Shop" }).click();
    await phone.getByRole("tab", { name: "Tasks" }).waitFor({ timeout: STEP_MS });
    await phone.getByRole("button", { name: "Add Task" }).click();
    await phone.getByRole("button", { name: "Save Task" }).click();
    await phone.getByText("A task needs a title.").waitFor({ timeout: STEP_MS });
    await phone.getByLabel("Title").fill("<b>Buy milk</b>");
    await phone.getByLabel("Description").fill("Two litres");
    await phone.getByLabel("Priority").selectOption("high");
    await phone.getByRole("button", { name: "Save Task" }).click();
    const list = phone.getByRole("list", { name: "Tasks" });
    await list.getByText("<b>Buy milk</b>", { exact: true }).waitFor({ timeout: STEP_MS });
    await list.getByText("High", { exact: true }).waitFor();
    assert.equal(await list.locator("b").count(), 0);
    assert.equal(await phone.getByText("Somebody else's task").count(), 0);
    const tasks = await call("tasks_load");
    const added = tasks.find((t) => t.text === "<b>Buy milk</b>");
    assert.ok(added, JSON.stringify(tasks));
    assert.deepEqual([added.description, added.priority, added.project], ["Two litres", "high", "e2e-mobile"]);
  });

  it("answers on the phone a question tarnwick-mcp asked, and the desktop's question goes away", async () => {
    developmentId = (await call("development_wrap_thread", { projectId: "e2e-mobile", threadId, role: "builder" }))
      .development.id;
    const mcp = mcpClient(server, { TARNWICK_THREAD: threadId });
    clients.push(mcp);
    await mcp.start();
    const asked = await mcp.call("ask_question", { question: "Which currency first?", options: ["Euro", "Yen"] });
    const desktopQuestion = page.getByRole("dialog", { name: "Pending Questions" });
    await desktopQuestion.waitFor({ timeout: STEP_MS });

    // A development made on the desktop reaches the phone's project when the project is opened again.
    await phone.getByRole("button", { name: "Back" }).click();
    await phone.getByRole("button", { name: "Shop" }).click();
    await phone.getByRole("tab", { name: "Developments" }).click();
    await phone.getByText("Rates").first().waitFor({ timeout: STEP_MS });
    await phone.getByRole("tab", { name: "Questions" }).click();
    const question = phone.getByRole("listitem").filter({ hasText: "Which currency first?" });
    await question.waitFor({ timeout: STEP_MS });
    const answer = question.getByRole("button", { name: "Answer" });
    assert.equal(await answer.isDisabled(), true);
    await question.getByRole("radio", { name: "Yen" }).check();
    await answer.click();
    await question.getByText("Answered.").waitFor({ timeout: STEP_MS });
    await desktopQuestion.waitFor({ state: "detached", timeout: STEP_MS });
    const got = await mcp.call("wait_answer", { id: asked.id, wait_seconds: 10 });
    assert.deepEqual([got.state, got.answer, got.choice], ["answered", "Yen", 1]);
    assert.ok(developmentId);
  });

  it("drops the code when the access goes off, and shows the phone the server gone and back", async () => {
    // Switched off elsewhere, the panel hears of it and drops the code it shows.
    const image = panel().getByRole("img", { name: "Pairing code as a QR image" });
    // The code made for the phone is still shown: it lives 300 s.
    await image.waitFor({ timeout: STEP_MS });
    await call("mobile_access_disable");
    await panel().getByText("State: Off").waitFor({ timeout: STEP_MS });
    await image.waitFor({ state: "detached", timeout: STEP_MS });
    // The page stays loaded; its next call (a reload after the stream drops, or going back) finds nobody.
    const unreachable = phone.getByRole("heading", { name: "tarnwick is not reachable" });
    const back = phone.getByRole("button", { name: "Back" });
    await unreachable.or(back).first().waitFor({ timeout: STEP_MS });
    if (await back.isVisible()) await back.click();
    await unreachable.waitFor({ timeout: STEP_MS });
    await phone.getByText("Trying again every 10 seconds.").waitFor();
    await turnOn();
    // The next health call, at most ten seconds on.
    await unreachable.waitFor({ state: "detached", timeout: 40_000 });
    await phone.getByRole("heading", { name: "Projects" }).or(back).first().waitFor({ timeout: STEP_MS });
  });

  it("forgets this device on asking, and pairs again with a new code", async () => {
    await phone.getByRole("button", { name: "Forget This Device" }).click();
    const ask = phone.getByRole("alertdialog", { name: "Forget This Device" });
    await ask.getByText("Forget this device? You will need to scan a new code to use it again.").waitFor();
    await ask.getByRole("button", { name: "Forget", exact: true }).click();
    await phone.getByRole("heading", { name: "Pair This Phone" }).waitFor({ timeout: STEP_MS });
    assert.equal(await phone.evaluate(() => localStorage.getItem("twm_cred")), null);
    // Forgotten by the user: nothing to tell of a lost pairing.
    assert.equal(await phone.getByRole("alert").count(), 0);

    const offer = await call("mobile_pairing_start");
    const code = new URL(offer.url).hash.slice("#pair=".length);
    await phone.goto(`http://127.0.0.1:${port}/?code=${code}`);
    await phone.getByLabel("Name of this device").fill("Second phone");
    await phone.getByRole("button", { name: "Pair This Device" }).click();
    await phone.getByRole("heading", { name: "Projects" }).waitFor({ timeout: STEP_MS });
    assert.equal(new URL(phone.url()).search, "");
    await panel().getByText("Second phone").waitFor({ timeout: STEP_MS });
  });

  it("turns a revoked phone away to the pairing screen", async () => {
    const device = panel().getByRole("listitem").filter({ hasText: "Second phone" });
    await device.getByRole("button", { name: "Revoke Second phone" }).click();
    const confirm = page.getByRole("alertdialog", { name: "Revoke Second phone?" });
    await confirm.getByText("Second phone will stop working at once and will never connect again.").waitFor();
    await confirm.getByRole("button", { name: "Revoke Device" }).click();
    await confirm.waitFor({ state: "detached", timeout: STEP_MS });
    await device.getByRole("button", { name: "Revoke Second phone" }).waitFor({ state: "detached", timeout: STEP_MS });
    assert.match(await device.getAttribute("class"), /mobile-device--revoked/);

    await phone.reload();
    await phone.getByRole("heading", { name: "Pair This Phone" }).waitFor({ timeout: STEP_MS });
    await phone.getByText("To pair this phone, scan the QR code", { exact: false }).waitFor();
    // Turned away by the server, the phone says why.
    await phone
      .getByRole("alert")
      .filter({ hasText: "This device is no longer paired. Pair it again." })
      .waitFor({ timeout: STEP_MS });
    assert.equal(await phone.evaluate(() => localStorage.getItem("twm_cred")), null);
  });
});
