"""Registra en el servidor StellWort, por referencia, la version de cada especificacion que cambio
un commit de la rama por defecto. Nunca crea una especificacion.

Uso: publish.py publicar [--dry-run] [--ref REF] [--commit SHA] [--repo DIR] [--json]
Entorno: STELLWORT_URL, STELLWORT_TOKEN, STELLWORT_REPOSITORY, STELLWORT_DOMAIN y, para pruebas,
STELLWORT_MIGRATOR_STOP_AFTER. Salida: 0 hecho o nada que hacer, 1 conflicto o especificacion que
el servidor no tiene, 2 falta configuracion o el servidor no sirve, 3 corte pedido.
"""
import argparse
import hashlib
import json
import os
import re
import subprocess
import sys
import urllib.error
import urllib.parse
import urllib.request

WHITE = set("\t\n\x0b\x0c\r \x85\xa0\u1680\u2028\u2029\u202f\u205f\u3000") | {chr(c) for c in range(0x2000, 0x200B)}
OPENING = re.compile(r"\*\*CA-([0-9]+)\*\*")
ENV = ("STELLWORT_URL", "STELLWORT_TOKEN", "STELLWORT_REPOSITORY", "STELLWORT_DOMAIN")


class Fatal(Exception):
    pass


class Stop(Exception):
    pass


def lstrip_ws(text):
    i = 0
    while i < len(text) and text[i] in WHITE:
        i += 1
    return text[i:]


def strip_ws(text):
    text = lstrip_ws(text)
    j = len(text)
    while j > 0 and text[j - 1] in WHITE:
        j -= 1
    return text[:j]


def spec_id(path):
    """The identifier of a specification document's path, or None (the workbench's own rule)."""
    path = path.replace("\\", "/")
    if not path.startswith("specs/"):
        return None
    rest = path[len("specs/"):]
    if "/" not in rest or rest.startswith("contracts/") or "/contracts/" in rest:
        return None
    name = rest.rsplit("/", 1)[1]
    if len(name) < 3 or not name.endswith(".md"):
        return None
    candidate = "-".join(name.split("-")[:3])
    while candidate.endswith(".md"):
        candidate = candidate[:-3]
    if not candidate.startswith("SPEC-") or "-" not in candidate[5:]:
        return None
    domain, number = candidate[5:].split("-", 1)
    if not domain or not number or not all("0" <= c <= "9" for c in number) or set(number) == {"0"}:
        return None
    return candidate


def criteria(text):
    out, pending, parts = [], None, []

    def finish():
        if pending is not None:
            out.append({"id": pending, "text": " ".join(parts)})

    rest = text
    while rest:
        end = rest.find("\n")
        if end < 0:
            line, rest = rest, ""
        else:
            line, rest = rest[:end], rest[end + 1:]
            if line.endswith("\r"):
                line = line[:-1]
        start = lstrip_ws(line)
        match = OPENING.match(lstrip_ws(start[2:])) if start.startswith("- ") else None
        if match:
            finish()
            pending, parts = "CA-" + match.group(1), []
            first = start
            while first.startswith("- "):
                first = first[2:]
            first = lstrip_ws(first)
            bold = "**" + pending + "**"
            while first.startswith(bold):
                first = first[len(bold):]
            first = strip_ws(lstrip_ws(first).lstrip("-\u2013\u2014"))
            if first:
                parts.append(first)
            continue
        if pending is None:
            continue
        trimmed = strip_ws(line)
        if trimmed and line[0] == " ":
            parts.append(trimmed)
        else:
            finish()
            pending, parts = None, []
    finish()
    return out


def body_hash(text, found):
    doc = {"body": text, "criteria": found}
    data = json.dumps(doc, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    return hashlib.sha256(data.encode("utf-8")).hexdigest()


def problem_detail(body):
    try:
        problem = json.loads(body.decode("utf-8", "replace"))
    except ValueError:
        return "sin cuerpo legible"
    if not isinstance(problem, dict):
        return "sin cuerpo legible"
    parts = [str(problem[k]) for k in ("type", "title", "detail") if problem.get(k) is not None]
    if problem.get("fields"):
        parts.append("campos: " + ", ".join(str(f) for f in problem["fields"]))
    return " · ".join(parts) if parts else "sin detalle"


def problem_code(body):
    try:
        kind = json.loads(body.decode("utf-8", "replace")).get("type", "")
    except (ValueError, AttributeError):
        return ""
    return re.split(r"[/#]", str(kind))[-1]


class Server:
    def __init__(self, url, token, stop_after):
        self.url, self.token, self.stop_after, self.writes = url.rstrip("/"), token, stop_after, 0

    def send(self, method, path, query=None, body=None):
        if method != "GET":
            if self.stop_after is not None and self.writes >= self.stop_after:
                raise Stop("corte deliberado tras %d peticiones que escriben" % self.writes)
            self.writes += 1
        target = self.url + path + ("?" + urllib.parse.urlencode(query) if query else "")
        headers = {"Authorization": "Bearer " + self.token, "Accept": "application/json, application/problem+json"}
        data = None
        if body is not None:
            data = json.dumps(body, ensure_ascii=False).encode("utf-8")
            headers["Content-Type"] = "application/json"
        request = urllib.request.Request(target, data=data, headers=headers, method=method)
        try:
            with urllib.request.urlopen(request, timeout=60) as answer:
                status, content = answer.status, answer.read()
        except urllib.error.HTTPError as refused:
            status, content = refused.code, refused.read()
        except (urllib.error.URLError, OSError) as failure:
            reason = getattr(failure, "reason", failure)
            raise Fatal("el servidor no contesta (%s %s): %s" % (method, path, reason))
        if status == 401:
            raise Fatal("401: el token no sirve")
        if status == 403:
            raise Fatal("403: el token no es de ambito client o no puede %s %s" % (method, path))
        if status >= 500:
            raise Fatal("%d en %s %s: %s" % (status, method, path, problem_detail(content)))
        return status, content


class Report:
    def __init__(self):
        self.items, self.failed = [], False

    def __call__(self, kind, **fields):
        self.items.append(dict(kind=kind, **fields))
        line = " ".join("%s=%s" % (k, v) for k, v in fields.items())
        print(("%-18s %s" % (kind, line)).rstrip(), flush=True)

    def close(self, code, as_json):
        counts = {}
        for item in self.items:
            counts[item["kind"]] = counts.get(item["kind"], 0) + 1
        summary = dict(sorted(counts.items()))
        print(("%-18s %s" % ("resumen", " ".join("%s=%d" % kv for kv in summary.items()))).rstrip())
        if as_json:
            print(json.dumps({"exit": code, "summary": summary, "items": self.items}, ensure_ascii=False))
        return code


def git(repo, *args):
    run = subprocess.run(["git", "-C", repo] + list(args), capture_output=True)
    if run.returncode != 0:
        raise Fatal("git %s: %s" % (" ".join(args), strip_ws(run.stderr.decode("utf-8", "replace"))))
    return run.stdout.decode("utf-8", "replace")


def publish(options, env, report):
    server = Server(env["STELLWORT_URL"], env["STELLWORT_TOKEN"], env.get("stop_after"))
    status, content = server.send("GET", "/principal")
    if status != 200:
        raise Fatal("%d al preguntar quien soy: %s" % (status, problem_detail(content)))
    principal = json.loads(content.decode("utf-8", "replace"))
    report("principal", id=principal.get("principalId"), scope=principal.get("scope"))
    if principal.get("scope") != "client":
        raise Fatal("el token es de ambito %s, y esto necesita client" % principal.get("scope"))
    repo = options.repo
    commit = strip_ws(git(repo, "rev-parse", "--verify", "--end-of-options", options.ref + "^{commit}"))
    parents = git(repo, "rev-list", "--parents", "-n", "1", commit).split()
    base = parents[1] if len(parents) > 1 else strip_ws(git(repo, "hash-object", "-t", "tree", "/dev/null"))
    changed = git(repo, "diff", "--name-only", "--no-renames", base, commit, "--", "specs").splitlines()
    pairs = sorted((spec_id(path), path) for path in changed if spec_id(path))
    if not pairs:
        report("nada", commit=commit[:12])
        return
    repository, domain = env["STELLWORT_REPOSITORY"], env["STELLWORT_DOMAIN"]
    for spec, path in pairs:
        read = subprocess.run(["git", "-C", repo, "cat-file", "blob", commit + ":" + path], capture_output=True)
        if read.returncode != 0:
            report("borrada", spec=spec, path=path)
            continue
        text = read.stdout.decode("utf-8", "replace")
        query = [("repository", repository), ("path", path), ("includeArchived", "true")]
        status, content = server.send("GET", "/specifications", query)
        if status != 200:
            raise Fatal("%d al buscar %s: %s" % (status, path, problem_detail(content)))
        items = json.loads(content.decode("utf-8", "replace")).get("items", [])
        found = next((i for i in items if i.get("repository") == repository and i.get("path") == path), None)
        if found is None:
            report("falta", spec=spec, path=path)
            report.failed = True
            continue
        if found.get("archived"):
            report("conflicto", spec=spec, path=path, id=found.get("id"), detalle="archived")
            report.failed = True
            continue
        differing = [name for name, want in (("title", spec), ("domain", domain), ("kind", "SPECIFICATION"))
                     if (found.get(name) or "") != want]
        if differing:
            report("conflicto", spec=spec, path=path, id=found.get("id"),
                   detalle="specification-conflict · campos: " + ", ".join(differing))
            report.failed = True
            continue
        report("ya-existe", spec=spec, id=found.get("id"))
        listed = criteria(text)
        digest = body_hash(text, listed)
        if options.dry_run:
            report("registraria", spec=spec, commit=commit[:12], hash=digest[:12], criterios=len(listed))
            continue
        body = {"commit": commit, "bodyHash": digest, "criteria": listed}
        status, content = server.send("POST", "/specifications/%s/versions" % urllib.parse.quote(found["id"], safe=""),
                                      body=body)
        if status in (200, 201):
            answer = json.loads(content.decode("utf-8", "replace") or "{}")
            version = answer.get("number", (answer.get("version") or {}).get("number"))
            report("registrada", spec=spec, commit=commit[:12], version=version)
            continue
        fields = dict(spec=spec, commit=commit[:12], status=status, detalle=problem_detail(content))
        if problem_code(content) == "duplicate-criterion":
            ids = [c["id"] for c in listed]
            fields["repetido"] = ",".join(sorted({i for i in ids if ids.count(i) > 1}))
        report("conflicto", **fields)
        report.failed = True


def main(argv):
    parser = argparse.ArgumentParser(prog="publish.py")
    parser.add_argument("mode", choices=["publicar"])
    parser.add_argument("--dry-run", action="store_true")
    parser.add_argument("--ref", default="HEAD")
    parser.add_argument("--commit")
    parser.add_argument("--repo", default=".")
    parser.add_argument("--json", action="store_true")
    options = parser.parse_args(argv)
    if options.commit:
        options.ref = options.commit
    env = {name: os.environ.get(name, "") for name in ENV}
    missing = [name for name in ENV if not env[name]]
    if missing:
        print("falta %s en el entorno: no se invoca nada" % " y ".join(missing), file=sys.stderr)
        return 2
    if not env["STELLWORT_URL"].startswith("https://"):
        print("STELLWORT_URL no es una direccion https: el token no se envia", file=sys.stderr)
        return 2
    stop_after = os.environ.get("STELLWORT_MIGRATOR_STOP_AFTER")
    if stop_after:
        env["stop_after"] = int(stop_after)
    report = Report()
    try:
        publish(options, env, report)
    except Fatal as fatal:
        print(str(fatal), file=sys.stderr)
        return report.close(2, options.json)
    except Stop as stop:
        print(str(stop), file=sys.stderr)
        return report.close(3, options.json)
    return report.close(1 if report.failed else 0, options.json)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
