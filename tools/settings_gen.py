#!/usr/bin/env python3
"""Writes the settings readers, writers and defaults from their tables.

Each table file src/settings/tables/<name>.md gives records (key, position, type word,
default, reader hook), enumerations and key steps; this writes src/settings/generated/<name>.h
and .cpp, and one TypeScript file of the records' keys, types and defaults for the settings pages.
Under a record's heading, `snake: <name>` gives its snake-case name where the words of its name are
no plain run (CMake, TypeScript), and `object: <reader>` gives it an object reader of its own that
takes the object's entries one by one.
The generated files are checked in: `--check` writes nothing and fails when one of them is stale.

    tools/settings_gen.py           write the generated files
    tools/settings_gen.py --check   exit 1 naming the stale files
"""

import json
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TABLES = ROOT / "src/settings/tables"
OUT = ROOT / "src/settings/generated"
TS_OUT = ROOT / "web/src/settings/generated/settingsSchema.ts"

CPP_KEYWORDS = {"auto", "explicit", "continue", "default", "delete", "new", "register", "switch", "case",
                "class", "struct", "union", "enum", "template", "this", "true", "false", "return"}
UNSIGNED = {"u8": "std::uint8_t", "u16": "std::uint16_t", "u32": "std::uint32_t", "u64": "std::uint64_t"}


class TableError(Exception):
    pass


def snake(name):
    text = re.sub(r"[.\-]", "_", name)
    text = re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", text)
    text = re.sub(r"([A-Z]+)([A-Z][a-z])", r"\1_\2", text)
    return text.lower()


def lower_camel(name):
    return name[0].lower() + name[1:]


# A record whose name is no plain run of words (CMake, TypeScript) gives its snake-case name with the
# table (`snake: cmake_profile`); the page's names follow it.
SNAKE_NAMES = {}


def record_snake(name):
    return SNAKE_NAMES.get(name) or snake(name)


def record_camel(name):
    if name in SNAKE_NAMES:
        head, *rest = SNAKE_NAMES[name].split("_")
        return head + "".join(word.capitalize() for word in rest)
    return lower_camel(name)


def identifier(name):
    ident = snake(name)
    return ident + "_" if ident in CPP_KEYWORDS else ident


# ---- Reading the tables -----------------------------------------------------------------------------

def parse_tables(path):
    """The blocks of one table file: records, enums and key steps, in order."""
    blocks = []
    block = None
    for number, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = raw.strip()
        where = f"{path.name}:{number}"
        heading = re.match(r"^## (record|enum|keys) (\w+)$", line)
        if heading:
            block = {"kind": heading.group(1), "name": heading.group(2), "rows": [], "options": {},
                     "where": where}
            blocks.append(block)
            continue
        if block is None:
            continue
        option = re.match(r"^(reads|step|parse|next|expect|object|snake): *(.*)$", line)
        if option:
            block["options"][option.group(1)] = option.group(2).split()
            continue
        if not line.startswith("|"):
            continue
        cells = [c.strip() for c in line.strip("|").split("|")]
        if cells[0] == "#" or set(cells[0]) <= {"-", ":"}:
            continue
        if not cells[0].isdigit() or int(cells[0]) != len(block["rows"]):
            raise TableError(f"{where}: position {cells[0]} out of order in {block['name']}")
        block["rows"].append({"cells": cells[1:], "where": where})
    return blocks


def parse_type(word, where):
    word = word.strip()
    if word.endswith(", left out"):
        # Nothing is no member at all when written, rather than null.
        inner = word[: -len(", left out")]
        if not inner.startswith("optional "):
            raise TableError(f"{where}: only an optional type is left out")
        return ("omitted", parse_type(inner[len("optional "):], where))
    if word.startswith("optional "):
        return ("optional", parse_type(word[len("optional "):], where))
    if word.startswith("list of "):
        return ("list", parse_type(word[len("list of "):], where))
    if word.startswith("map text → "):
        return ("map", parse_type(word[len("map text → "):], where))
    if word in ("text", "boolean", "f64", "JSON value") or word in UNSIGNED:
        return ("word", word)
    if re.fullmatch(r"[A-Z]\w*", word):
        return ("named", word)
    raise TableError(f"{where}: unknown type word `{word}`")


class Model:
    def __init__(self):
        self.files = []  # (stem, blocks)
        self.records = {}
        self.enums = {}

    def add(self, stem, blocks):
        for block in blocks:
            block["stem"] = stem
            if block["kind"] == "record":
                if block["name"] in self.records:
                    raise TableError(f"{block['where']}: record {block['name']} is also at "
                                     f"{self.records[block['name']]['where']}")
                fields = []
                for row in block["rows"]:
                    cells = row["cells"] + [""] * 4
                    key, type_word, default, hook = cells[:4]
                    fields.append({"key": key, "type": parse_type(type_word, row["where"]),
                                   "default": default, "hook": hook, "where": row["where"]})
                block["fields"] = fields
                self.records[block["name"]] = block
                if "snake" in block["options"]:
                    SNAKE_NAMES[block["name"]] = block["options"]["snake"][0]
            elif block["kind"] == "enum":
                block["names"] = [row["cells"][0].strip("`") for row in block["rows"]]
                self.enums[block["name"]] = block
            else:
                block["names"] = [row["cells"][0].strip("`") for row in block["rows"]]
        self.files.append((stem, blocks))

    def check(self):
        for record in self.records.values():
            for field in record["fields"]:
                for kind, name in walk_named(field["type"]):
                    if name not in self.records and name not in self.enums:
                        raise TableError(f"{field['where']}: `{name}` is no record or enumeration")


def walk_named(t):
    if t[0] == "named":
        yield t
    elif t[0] in ("optional", "omitted", "list", "map"):
        yield from walk_named(t[1])


def required_fields(record):
    return [i for i, f in enumerate(record["fields"]) if f["default"] == "required"]


# ---- C++ --------------------------------------------------------------------------------------------

def cpp_type(t):
    kind, inner = t
    if kind == "word":
        return {"text": "std::string", "boolean": "bool", "f64": "double", "JSON value": "Json"}.get(
            inner, UNSIGNED.get(inner))
    if kind in ("optional", "omitted"):
        return f"std::optional<{cpp_type(inner)}>"
    if kind == "list":
        return f"std::vector<{cpp_type(inner)}>"
    if kind == "map":
        return f"TextMap<{cpp_type(inner)}>"
    return inner


def cpp_default(model, field):
    t, default = field["type"], field["default"]
    if default in ("", "empty", "record", "none", "required"):
        return ""
    if t[0] == "named" and t[1] in model.enums:
        return f"{t[1]}::{identifier(default.strip(chr(34)))}"
    value = json.loads(default)
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, str):
        return json.dumps(value, ensure_ascii=False)
    if isinstance(value, list):
        if t[0] != "list" or not all(isinstance(item, str) for item in value):
            raise TableError(f"{field['where']}: a listed default needs a list of text")
        return "std::vector<std::string>{" + ", ".join(json.dumps(i, ensure_ascii=False) for i in value) + "}"
    if t == ("word", "f64"):
        return repr(float(value))
    return str(value)


def key_lookup(func, names, static=True):
    """A position step: the key's length picks the candidates, then a comparison."""
    by_length = {}
    for index, name in enumerate(names):
        by_length.setdefault(len(name.encode()), []).append((index, name))
    lines = [f"{'' if not static else ''}std::size_t {func}(std::string_view key) {{"]
    if by_length:
        lines.append("    switch (key.size()) {")
        for length in sorted(by_length):
            lines.append(f"        case {length}:")
            for index, name in by_length[length]:
                lines.append(f"            if (key == {json.dumps(name)}) return {index};")
            lines.append("            break;")
        lines.append("    }")
    else:
        lines.append("    (void)key;")
    lines.append(f"    return {len(names)};")
    lines.append("}")
    return lines


def field_switch(fields, indent):
    """Reads the field at `index` from `field` into `out`, by its hook or its type word."""
    lines = [f"{indent}switch (index) {{"]
    for index, field in enumerate(fields):
        member = identifier(field["key"])
        reader = f"{field['hook']}(field)" if field["hook"] else f"read_value<{cpp_type(field['type'])}>(field)"
        lines.append(f"{indent}    case {index}: return take(out.{member}, {reader});")
    lines.append(f"{indent}}}")
    return lines


def names_array(const, names):
    quoted = ", ".join(json.dumps(n, ensure_ascii=False) for n in names)
    return f"inline constexpr std::array<std::string_view, {len(names)}> {const}{{{quoted}}};"


def generate_cpp(model, stem, blocks):
    order = record_order(model)
    records = sorted((b for b in blocks if b["kind"] == "record"), key=lambda b: order.index(b["name"]))
    enums = [b for b in blocks if b["kind"] == "enum"]
    keys = [b for b in blocks if b["kind"] == "keys"]
    head = [f"// Generated by tools/settings_gen.py from src/settings/tables/{stem}.md: edit the table,",
            "// then run the generator.", "#pragma once", "",
            "#include <array>", "#include <cstddef>", "#include <cstdint>", "#include <optional>",
            "#include <string>", "#include <string_view>", "#include <vector>", "",
            ]
    # The records and enumerations of other tables that these records hold.
    named = {inner for record in records for field in record["fields"] for _, inner in walk_named(field["type"])}
    for other in sorted({(model.records.get(n) or model.enums[n])["stem"] for n in named} - {stem}):
        head.append(f'#include "settings/generated/{other}.h"')
    head += ['#include "settings/reading.h"', "", "namespace tarnwick::editor::settings {", ""]
    body = [f'#include "settings/generated/{stem}.h"', ""]
    if any(f["hook"] for r in records for f in r["fields"]):
        body.append('#include "settings/hooks.h"')
        body.append("")
    body += ["namespace tarnwick::editor::settings {", ""]
    decoders = []

    for enum in enums:
        name, names, where = enum["name"], enum["names"], enum["where"]
        const = f"k{name}Names"
        reads = enum["options"].get("reads", ["value"])
        head.append(f"// {name}: {', '.join(names)}.")
        head.append(names_array(const, names))
        if reads[0] == "value":
            s = snake(name)
            head.append(f"enum class {name} {{ {', '.join(identifier(n) for n in names)} }};")
            head.append(f"std::string_view to_text({name} value);")
            head.append(f"std::optional<{name}> {s}_from_text(std::string_view text);")
            head.append(f"// A string or a single-key map naming the value.")
            head.append(f"Read<{name}> read_{s}(const Json& value);")
            head.append(f"inline Json write_value({name} value) {{ return std::string(to_text(value)); }}")
            body.append(f"std::string_view to_text({name} value) {{ return {const}[static_cast<std::size_t>(value)]; }}")
            body.append(f"std::optional<{name}> {s}_from_text(std::string_view text) {{ return enum_from_text<{name}>(text, {const}); }}")
            body.append(f"Read<{name}> read_{s}(const Json& value) {{ return read_enum<{name}>(value, {const}); }}")
            decoders.append((name, f"read_{s}"))
        elif reads[0] == "tag":
            step = reads[1]
            head.append(f"// The variant a tag names: a string only, its position among the names.")
            head.append(f"Read<std::size_t> {step}(const Json& value);")
            body.append(f"Read<std::size_t> {step}(const Json& value) {{ return read_variant_identifier(value, {const}); }}")
            if "parse" in enum["options"]:
                parse = enum["options"]["parse"][0]
                head.append(f"std::optional<std::size_t> {parse}(std::string_view text);")
                body.append(f"std::optional<std::size_t> {parse}(std::string_view text) {{")
                body.append(f"    const std::size_t index = position_of(text, {const});")
                body.append(f"    return index == {const}.size() ? std::nullopt : std::optional<std::size_t>(index);")
                body.append("}")
        else:
            raise TableError(f"{where}: reads must be `value` or `tag …`")
        head.append("")
        body.append("")

    for block in keys:
        name, names = block["name"], block["names"]
        const = f"k{name}Keys"
        step = block["options"]["step"][0]
        head.append(f"// The keys of {name}; any other key gives the skip position {len(names)}.")
        head.append(names_array(const, names))
        head.append(f"std::size_t {step}(std::string_view key);")
        body += key_lookup(step, names)
        if "next" in block["options"]:
            nxt = block["options"]["next"][0]
            head.append(f"// The next entry's position (its value pending in the cursor), or nothing after the last.")
            head.append(f"std::optional<std::size_t> {nxt}(ObjectCursor& entries);")
            body.append(f"std::optional<std::size_t> {nxt}(ObjectCursor& entries) {{")
            body.append("    auto key = entries.next();")
            body.append("    if (!key) return std::nullopt;")
            body.append(f"    return {step}(*key);")
            body.append("}")
        head.append("")
        body.append("")

    for record in records:
        name, fields = record["name"], record["fields"]
        s = record_snake(name)
        head.append(f"struct {name} {{")
        for field in fields:
            default = cpp_default(model, field)
            init = f" = {default}" if default else "{}"
            head.append(f"    {cpp_type(field['type'])} {identifier(field['key'])}{init};")
        head.append(f"    bool operator==(const {name}&) const = default;")
        head.append("};")
    head.append("")
    for record in records:
        name, fields = record["name"], record["fields"]
        s = record_snake(name)
        const = f"k{name}Keys"
        head.append(f"// {name}: the keys in declaration order, the position of each the array form's index.")
        head.append(names_array(const, [f["key"] for f in fields]))
        required = required_fields(record)
        if required:
            head.append(f"// {name} has no default: " + ", ".join(f"`{fields[i]['key']}`" for i in required)
                        + " must be given.")
        else:
            head.append(f"{name} default_{s}();")
        head.append(f"// The position of a key, or {len(fields)} for a key that names no field.")
        head.append(f"std::size_t {s}_field_from_str(std::string_view key);")
        object_reader = record["options"].get("object", [None])[0]
        if object_reader and (required or not fields):
            raise TableError(f"{record['where']}: an object reader of its own needs fields and a default")
        if object_reader:
            head.append(f"// The object form entry by entry: a key that names no field skipped unread, a field named")
            head.append(f"// twice \"duplicate field `k`\", the fields not named at their defaults.")
            head.append(f"Read<{name}> {object_reader}(const Json& object);")
        head.append(f"Read<{name}> deserialize_{s}(const Json& value);")
        head.append(f"Json write_value(const {name}& value);")
        head.append("")
        if not required:
            body.append(f"{name} default_{s}() {{ return {{}}; }}")
        body += key_lookup(f"{s}_field_from_str", [f["key"] for f in fields])
        if object_reader:
            # One field reader for both forms.
            body.append(f"static Read<void> read_{s}_field({name}& out, std::size_t index, const Json& field) {{")
            body += field_switch(fields, "    ")
            body.append("    return {};")
            body.append("}")
            body.append(f"Read<{name}> {object_reader}(const Json& object) {{")
            body.append(f"    {name} out = default_{s}();")
            body.append(f"    std::array<bool, {len(fields)}> given{{}};")
            body.append("    ObjectCursor entries(object);")
            body.append("    while (const auto key = entries.next()) {")
            body.append(f"        const std::size_t index = {s}_field_from_str(*key);")
            body.append(f"        if (index == {len(fields)}) continue;")
            body.append("        if (given[index])")
            body.append("            return std::unexpected(errors::settings_value_invalid(\"duplicate field `\" + std::string(*key) + \"`\"));")
            body.append("        given[index] = true;")
            body.append(f"        if (auto done = read_{s}_field(out, index, *entries.pending); !done)")
            body.append("            return std::unexpected(std::move(done).error());")
            body.append("    }")
            body.append("    return out;")
            body.append("}")
        body.append(f"Read<{name}> deserialize_{s}(const Json& value) {{")
        if object_reader:
            body.append(f"    if (value.is_object()) return {object_reader}(value);")
        # An array form shorter than the last required key is refused by its length.
        shortest = f".shortest_array = {required[-1] + 1}, " if required else ""
        body.append(f"    static const app::RecordReader::Shape shape{{.record = \"{name}\", .names = {const}, "
                    f".array_form = true, {shortest}.overlong_fewer_elements = true, .position_of = &{s}_field_from_str}};")
        param = "field" if fields else "/*field*/"
        rec = "out" if fields else "/*out*/"
        if object_reader:
            body.append(f"    return read_record(value, shape, default_{s}(), &read_{s}_field);")
        else:
            if required:
                body.append(f"    std::array<bool, {len(fields)}> given{{}};")
                body.append(f"    auto read = read_record(value, shape, {name}{{}}, [&given](auto& {rec}, std::size_t index, const Json& {param}) -> Read<void> {{")
                body.append("        given[index] = true;")
            else:
                body.append(f"    return read_record(value, shape, default_{s}(), [](auto& {rec}, std::size_t index, const Json& {param}) -> Read<void> {{")
            if fields:
                body += field_switch(fields, "        ")
            else:
                body.append("        (void)index;")
            body.append("        return {};")
            body.append("    });")
        if required:
            # The first key missing in declaration order is the one named.
            body.append("    if (!read) return read;")
            body.append(f"    for (const std::size_t index : {{{', '.join(str(i) for i in required)}}})")
            body.append("        if (!given[index])")
            body.append(f"            return std::unexpected(errors::settings_value_invalid(\"missing field `\" + std::string({const}[index]) + \"`\"));")
            body.append("    return read;")
        body.append("}")
        body.append(f"Json write_value(const {name}& value) {{")
        body.append("    Json out = Json::object();")
        for field in fields:
            key, member = json.dumps(field["key"]), identifier(field["key"])
            if field["type"][0] == "omitted":
                body.append(f"    if (value.{member}) out[{key}] = write_value(*value.{member});")
            else:
                body.append(f"    out[{key}] = write_value(value.{member});")
        if not fields:
            body.append("    (void)value;")
        body.append("    return out;")
        body.append("}")
        body.append("")
        decoders.append((name, f"deserialize_{s}"))

    head.append("}  // namespace tarnwick::editor::settings")
    head.append("")
    if decoders:
        head.append("// Each record and enumeration as a value of a command argument, a list or a map.")
        head.append("namespace tarnwick::app {")
        for name, reader in decoders:
            full = f"editor::settings::{name}"
            head.append("template <>")
            head.append(f"struct ArgDecoder<{full}> {{")
            head.append(f"    static Result<{full}> decode(const nlohmann::json& value, std::string_view) {{")
            head.append(f"        return editor::settings::{reader}(value);")
            head.append("    }")
            head.append("};")
        head.append("}  // namespace tarnwick::app")
    body.append("}  // namespace tarnwick::editor::settings")
    return "\n".join(head) + "\n", "\n".join(body) + "\n"


# ---- TypeScript -------------------------------------------------------------------------------------

def ts_type(t):
    kind, inner = t
    if kind == "word":
        return {"text": "string", "boolean": "boolean", "JSON value": "unknown"}.get(inner, "number")
    if kind == "optional":
        return f"{ts_type(inner)} | null"
    if kind == "omitted":
        return ts_type(inner)
    if kind == "list":
        inner_ts = ts_type(inner)
        return f"({inner_ts})[]" if "|" in inner_ts else f"{inner_ts}[]"
    if kind == "map":
        return f"Record<string, {ts_type(inner)}>"
    return inner


def ts_default(model, field):
    t, default = field["type"], field["default"]
    if default == "record":
        if required_fields(model.records[t[1]]):
            raise TableError(f"{field['where']}: {t[1]} has no default")
        return f"{record_camel(t[1])}Defaults"
    if default == "none" or (default == "" and t[0] == "optional"):
        return "null"
    if default in ("", "empty"):
        if t[0] == "list":
            return "[]"
        if t[0] == "map":
            return "{}"
        if t == ("word", "text"):
            return '""'
        if t == ("word", "boolean"):
            return "false"
        if t[0] == "word":
            return "0"
        if t[0] == "named" and t[1] in model.records:
            return f"{record_camel(t[1])}Defaults"
        raise TableError(f"{field['where']}: no default for `{field['key']}`")
    value = json.loads(default) if not (t[0] == "named" and t[1] in model.enums) else default.strip('"')
    return json.dumps(value, ensure_ascii=False)


def record_order(model):
    """Records with the ones a record holds before it (the defaults refer to each other)."""
    done, order = set(), []

    def visit(name):
        if name in done:
            return
        done.add(name)
        for field in model.records[name]["fields"]:
            for _, inner in walk_named(field["type"]):
                if inner in model.records:
                    visit(inner)
        order.append(name)

    for stem, blocks in model.files:
        for block in blocks:
            if block["kind"] == "record":
                visit(block["name"])
    return order


def generate_ts(model):
    lines = ["// Generated by tools/settings_gen.py from src/settings/tables/: edit a table, then run",
             "// the generator. The settings records' keys, types and defaults, as the back end reads them.", ""]
    for stem, blocks in model.files:
        for block in blocks:
            if block["kind"] == "enum" and block["options"].get("reads", ["value"])[0] == "value":
                union = " | ".join(json.dumps(n) for n in block["names"])
                lines.append(f"export type {block['name']} = {union};")
                names = ", ".join(json.dumps(n) for n in block["names"])
                lines.append(f"export const {lower_camel(block['name'])}Values: readonly {block['name']}[] = [{names}];")
                lines.append("")
    for name in record_order(model):
        record = model.records[name]
        camel = record_camel(name)
        keys = ", ".join(json.dumps(f["key"]) for f in record["fields"])
        line = f"export const {camel}Keys = [{keys}] as const;"
        if len(line) > 120:
            # The page's formatter's layout: one key a line past its line width.
            lines.append(f"export const {camel}Keys = [")
            lines += [f"  {json.dumps(f['key'])}," for f in record["fields"]]
            lines.append("] as const;")
        else:
            lines.append(line)
        if record["fields"]:
            lines.append(f"export interface {name} {{")
            for field in record["fields"]:
                mark = "?" if field["type"][0] == "omitted" else ""
                lines.append(f"  {field['key']}{mark}: {ts_type(field['type'])};")
            lines.append("}")
            if required_fields(record):
                lines.append(f"// {name} has no default: its keys are required.")
            else:
                given = [f for f in record["fields"] if f["type"][0] != "omitted"]
                lines.append(f"export const {camel}Defaults: {name} = {{" + ("" if given else "};"))
                for field in given:
                    lines.append(f"  {field['key']}: {ts_default(model, field)},")
                if given:
                    lines.append("};")
        else:
            lines.append(f"// Its fields come with the section's own table.")
            lines.append(f"export type {name} = Record<string, unknown>;")
            lines.append(f"export const {camel}Defaults: {name} = {{}};")
        lines.append("")
    return "\n".join(lines).rstrip("\n") + "\n"


# ---- Main -------------------------------------------------------------------------------------------

def outputs():
    model = Model()
    for path in sorted(TABLES.glob("*.md")):
        model.add(path.stem, parse_tables(path))
    model.check()
    files = {}
    for stem, blocks in model.files:
        header, source = generate_cpp(model, stem, blocks)
        files[OUT / f"{stem}.h"] = header
        files[OUT / f"{stem}.cpp"] = source
    files[TS_OUT] = generate_ts(model)
    return files


def main(argv):
    check = "--check" in argv
    try:
        files = outputs()
    except TableError as error:
        print(f"settings_gen: {error}", file=sys.stderr)
        return 2
    stale = [path for path, text in files.items()
             if not path.exists() or path.read_text(encoding="utf-8") != text]
    known = {p for p in OUT.glob("*") if p.suffix in (".h", ".cpp")}
    extra = sorted(known - set(files))
    if check:
        for path in stale:
            print(f"settings_gen: {path.relative_to(ROOT)} is stale: run tools/settings_gen.py", file=sys.stderr)
        for path in extra:
            print(f"settings_gen: {path.relative_to(ROOT)} has no table", file=sys.stderr)
        return 1 if stale or extra else 0
    for path in stale:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(files[path], encoding="utf-8")
    for path in extra:
        path.unlink()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
