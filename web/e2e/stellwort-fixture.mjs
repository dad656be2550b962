// What the tests of the coordination server share: a certificate for 127.0.0.1 that the program
// trusts from its start (through SSL_CERT_FILE, set here), and an HTTPS stand-in that answers each
// request with what `answer(request, body)` gives (or a promise of it): [status, value], a string
// sent as it is and anything else as JSON.
import { execFileSync } from "node:child_process";
import { readFile } from "node:fs/promises";
import { createServer } from "node:https";
import { join } from "node:path";

// Writes key.pem and cert.pem into `folder`; call it before the program starts.
export function trustedCertificate(folder) {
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
      join(folder, "key.pem"),
      "-out",
      join(folder, "cert.pem"),
    ],
    { stdio: "ignore" },
  );
  process.env.SSL_CERT_FILE = join(folder, "cert.pem");
}

// Listens on a free port of 127.0.0.1 with the certificate in `folder`; answers the server and its
// address.
export async function httpsStandIn(folder, answer) {
  const server = createServer(
    { key: await readFile(join(folder, "key.pem")), cert: await readFile(join(folder, "cert.pem")) },
    (request, response) => {
      let body = "";
      request.on("data", (chunk) => (body += chunk));
      request.on("end", async () => {
        const [status, value] = await answer(request, body);
        const text = typeof value === "string";
        response.writeHead(status, { "Content-Type": text ? "text/plain" : "application/json" });
        response.end(text ? value : JSON.stringify(value));
      });
    },
  );
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return { server, url: `https://127.0.0.1:${server.address().port}` };
}
