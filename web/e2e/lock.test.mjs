// The loopback lock as a browser meets it: a browser sends the cookies of 127.0.0.1 to every port
// there, so what tarnwick's cookie holds must open no command, and a page of another server on the
// same host must be sent nothing that does. And a page load under --serve asks the shell nothing it
// cannot answer.
import assert from "node:assert/strict";
import { createServer, request } from "node:http";
import { describe } from "node:test";
import { browserForSuite, commandAnswers, openWindow, serverForFile, until } from "./harness.mjs";

const TEST_TIMEOUT_MS = 60_000;
const FILE_TIMEOUT_MS = 10 * 60_000;

const { server, it } = await serverForFile({ testTimeoutMs: TEST_TIMEOUT_MS, fileTimeoutMs: FILE_TIMEOUT_MS });

// The test's own server on another loopback port: answers a small page and records every request.
async function startOtherServer() {
  const requests = [];
  const other = createServer((req, res) => {
    requests.push({ method: req.method, url: req.url, headers: req.headers });
    if (req.url === "/") {
      res.writeHead(200, { "Content-Type": "text/html" });
      res.end('<!doctype html><title>other</title><link rel="stylesheet" href="/style.css"><img src="/pixel.png">');
    } else {
      res.writeHead(404, { "Content-Type": "text/plain" });
      res.end("no");
    }
  });
  await new Promise((listening) => other.listen(0, "127.0.0.1", listening));
  return {
    origin: `http://127.0.0.1:${other.address().port}`,
    requests,
    // The browser may keep a connection open: closing waits for none.
    stop: () =>
      new Promise((closed) => {
        other.close(closed);
        other.closeAllConnections();
      }),
  };
}

function post(port, path, headers, body) {
  return new Promise((resolve, reject) => {
    const req = request({ host: "127.0.0.1", port, method: "POST", path, headers }, (res) => {
      res.resume();
      res.on("end", () => resolve(res.statusCode));
    });
    req.on("error", reject);
    req.end(body);
  });
}

// The cookie header's values, by name.
function cookieValues(header) {
  return (header ?? "")
    .split(";")
    .map((pair) => pair.trim())
    .filter((pair) => pair.includes("="))
    .map((pair) => pair.slice(pair.indexOf("=") + 1));
}

describe("the loopback lock in a browser", { timeout: FILE_TIMEOUT_MS }, () => {
  const browser = browserForSuite(server, { timeoutMs: TEST_TIMEOUT_MS });

  it("another server on 127.0.0.1 gets nothing that opens the command endpoint", async () => {
    const other = await startOtherServer();
    try {
      const { page } = await openWindow(browser.context, server.url);
      const cookieName = `tarnwick-token-${server.port}`;
      const ours = (await browser.context.cookies(server.origin)).find((c) => c.name === cookieName);
      assert.ok(ours, "loading the page with the token sets the asset cookie");
      assert.notEqual(ours.value, server.token);

      // The cookie still opens the page's files: a load without the token in the URL works.
      const refused = [];
      page.on("response", (r) => {
        if (r.status() >= 400) refused.push(`${r.status()} ${r.url()}`);
      });
      await page.goto(server.origin + "/");
      await page.waitForSelector("[data-tarnwick-root]");
      assert.deepEqual(refused, []);

      const visitor = await browser.context.newPage();
      await visitor.goto(other.origin + "/");
      await visitor.evaluate(() => fetch("/probe", { credentials: "include" }).then((r) => r.text()));
      await visitor.close();
      await page.close();

      assert.ok(other.requests.length >= 2, JSON.stringify(other.requests));
      const candidates = new Set([ours.value]);
      for (const { url, headers } of other.requests) {
        for (const [name, value] of Object.entries(headers)) {
          assert.ok(!String(value).includes(server.token), `the token reached the other server in ${name} of ${url}`);
        }
        assert.ok(!url.includes(server.token), `the token reached the other server in ${url}`);
        for (const value of cookieValues(headers.cookie)) candidates.add(value);
      }

      // Whatever a page of 127.0.0.1 may be sent opens no command, as a token or as a cookie.
      const body = JSON.stringify({ cmd: "e2e_echo", label: "main", args: {} });
      const json = { "Content-Type": "application/json" };
      for (const value of candidates) {
        for (const headers of [
          { ...json, "X-Tarnwick-Token": value },
          { ...json, Cookie: `${cookieName}=${value}` },
        ]) {
          const status = await post(server.port, "/__ipc/invoke", headers, body);
          assert.ok([401, 403].includes(status), `${JSON.stringify(headers)} answered ${status}`);
        }
      }
      assert.equal(await post(server.port, "/__ipc/invoke", { ...json, "X-Tarnwick-Token": server.token }, body), 200);
    } finally {
      await other.stop();
    }
  });

  it("a page load asks the shell nothing it cannot answer", async () => {
    // The server's standard error reaches this process's: whatever it writes meanwhile is kept.
    let serverErrors = "";
    const write = process.stderr.write.bind(process.stderr);
    process.stderr.write = (chunk, ...rest) => {
      serverErrors += String(chunk);
      return write(chunk, ...rest);
    };
    const page = await browser.context.newPage();
    const failures = [];
    const answered = new Map();
    // The page's calls still waiting for their answer: the load is over once none is left.
    const pending = new Set();
    page.on("request", (r) => r.url().includes("/__ipc/invoke") && pending.add(r));
    page.on("requestfinished", (r) => pending.delete(r));
    page.on("requestfailed", (r) => pending.delete(r));
    page.on("console", (m) => {
      if (m.type() === "error") failures.push(`console: ${m.text()}`);
    });
    page.on("pageerror", (e) => failures.push(`page error: ${e.message}`));
    page.on("requestfailed", (r) => failures.push(`request failed: ${r.url()} ${r.failure()?.errorText}`));
    page.on("response", async (r) => {
      if (r.status() >= 400) failures.push(`${r.status()} ${r.url()} ${r.request().postData() ?? ""}`);
      if (!r.url().endsWith("/__ipc/invoke")) return;
      for (const { cmd, status, text } of await commandAnswers(r)) {
        // A call sent with others and refused: the response itself was a 200.
        if (status >= 400 && r.status() === 200) failures.push(`${status} ${r.url()} ${cmd}: ${text}`);
        answered.set(cmd, status);
      }
    });
    let seen;
    try {
      await page.goto(server.url);
      await page.waitForSelector("[data-tarnwick-root]");
      // The frame's own calls to the shell on every load.
      for (const cmd of ["__shell_abilities", "event:listen", "path:resolve_directory"]) {
        await until(
          async () => answered.has(cmd),
          `${cmd} answered`,
          20_000,
          async () => failures.join("\n"),
        );
        assert.equal(answered.get(cmd), 200, `${cmd}: ${failures.join("\n")}`);
      }
      // A late failure comes with a call's answer: every call the load made has answered.
      await until(
        async () => pending.size === 0,
        "every call of the load answered",
        20_000,
        async () => `(waiting: ${[...pending].map((r) => r.postData()).join(", ")})`,
      );
      // Taken before the page closes: closing it ends its event stream.
      seen = { failures: [...failures], serverErrors };
    } finally {
      process.stderr.write = write;
      await page.close();
    }
    assert.deepEqual(seen, { failures: [], serverErrors: "" });
  });
});
