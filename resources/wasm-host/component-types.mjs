// The types a component links with: what each of its imports is (read from the binary's top-level
// type, alias, import and export sections) and the signature of each exported function (read from
// the component's WIT as jco prints it, its named types resolved against the imports).
//
// Types come out as plain JSON: a primitive is its WIT name ("u32", "string"), the others
// {"list": t}, {"option": t}, {"result": [ok|null, err|null]}, {"tuple": [t…]},
// {"record": [[field, t]…]}, {"variant": [[case, t|null]…]}, {"enum": [case…]}, {"flags": [name…]},
// {"own": r}, {"borrow": r} and {"resource": id}. A function is {"params": [[name, t]…],
// "result": t|null}; an instance {"funcs": {name: function}, "types": {name: t}}.

const PRIMITIVES = {
  0x7f: "bool", 0x7e: "s8", 0x7d: "u8", 0x7c: "s16", 0x7b: "u16", 0x7a: "s32", 0x79: "u32",
  0x78: "s64", 0x77: "u64", 0x76: "f32", 0x75: "f64", 0x74: "char", 0x73: "string", 0x64: "error-context",
};
const UNKNOWN = { unknown: true };

class Reader {
  constructor(bytes, at = 0, end = bytes.length) {
    this.bytes = bytes;
    this.at = at;
    this.end = end;
  }
  byte() {
    if (this.at >= this.end) throw new Error("the component's binary ends early");
    return this.bytes[this.at++];
  }
  u32() {
    let value = 0;
    let shift = 0;
    for (;;) {
      const byte = this.byte();
      value += (byte & 0x7f) * 2 ** shift;
      if ((byte & 0x80) === 0) return value;
      shift += 7;
      if (shift > 35) throw new Error("an over-long number in the component's binary");
    }
  }
  name() {
    const length = this.u32();
    if (this.at + length > this.end) throw new Error("the component's binary ends early");
    const text = new TextDecoder("utf-8", { fatal: true }).decode(this.bytes.subarray(this.at, this.at + length));
    this.at += length;
    return text;
  }
  vec(read) {
    const count = this.u32();
    const out = [];
    for (let i = 0; i < count; i++) out.push(read());
    return out;
  }
}

// One index space of types, with the instances whose exports aliases can reach.
class Scope {
  constructor(outer) {
    this.outer = outer;
    this.types = [];
    this.instances = [];
  }
  type(index) {
    const type = this.types[index];
    if (type === undefined) throw new Error(`the component names type ${index}, which it does not define`);
    return type;
  }
}

function valtype(reader, scope) {
  const first = reader.bytes[reader.at];
  if (first !== undefined && (first & 0xc0) === 0x40) {
    reader.at++;
    const primitive = PRIMITIVES[first];
    if (!primitive) throw new Error(`an unknown value type 0x${first.toString(16)}`);
    return primitive;
  }
  return scope.type(reader.u32());
}

function optionalValtype(reader, scope) {
  return reader.byte() === 0 ? null : valtype(reader, scope);
}

function defvaltype(code, reader, scope) {
  switch (code) {
    case 0x72:
      return { record: reader.vec(() => [reader.name(), valtype(reader, scope)]) };
    case 0x71:
      return {
        variant: reader.vec(() => {
          const name = reader.name();
          const payload = optionalValtype(reader, scope);
          if (reader.byte() !== 0) throw new Error("a variant case that refines another");
          return [name, payload];
        }),
      };
    case 0x70:
      return { list: valtype(reader, scope) };
    case 0x67: {
      const element = valtype(reader, scope);
      return { list: element, length: reader.u32() };
    }
    case 0x6f:
      return { tuple: reader.vec(() => valtype(reader, scope)) };
    case 0x6e:
      return { flags: reader.vec(() => reader.name()) };
    case 0x6d:
      return { enum: reader.vec(() => reader.name()) };
    case 0x6b:
      return { option: valtype(reader, scope) };
    case 0x6a:
      return { result: [optionalValtype(reader, scope), optionalValtype(reader, scope)] };
    case 0x69:
      return { own: scope.type(reader.u32()) };
    case 0x68:
      return { borrow: scope.type(reader.u32()) };
    case 0x66:
      return { stream: optionalValtype(reader, scope) };
    case 0x65:
      return { future: optionalValtype(reader, scope) };
    default:
      if (PRIMITIVES[code]) return PRIMITIVES[code];
      throw new Error(`an unknown type 0x${code.toString(16)}`);
  }
}

function functype(reader, scope) {
  const params = reader.vec(() => [reader.name(), valtype(reader, scope)]);
  const shape = reader.byte();
  let result = null;
  if (shape === 0x00) result = valtype(reader, scope);
  else if (shape === 0x01) {
    if (reader.u32() !== 0) throw new Error("a function with named results");
  } else throw new Error("an unknown function result");
  return { params, result };
}

function coreType(reader) {
  const code = reader.byte();
  if (code !== 0x60) throw new Error("a core module type inside a component type");
  reader.vec(() => reader.byte());
  reader.vec(() => reader.byte());
}

function externName(reader) {
  const shape = reader.byte();
  const name = reader.name();
  if (shape === 0x01) reader.name(); // the version suffix
  else if (shape !== 0x00) throw new Error("an unknown import or export name");
  return name;
}

// An import's or an export's description; `declare` receives a type the description brings in.
function externdesc(reader, scope, name, owner, declare) {
  const sort = reader.byte();
  switch (sort) {
    case 0x00:
      reader.byte();
      reader.u32();
      return { sort: "module" };
    case 0x01:
      return { sort: "func", type: scope.type(reader.u32()) };
    case 0x02:
      throw new Error("a value import");
    case 0x03: {
      const bound = reader.byte();
      const type = bound === 0x00 ? scope.type(reader.u32()) : { resource: `${owner}#${name}` };
      if (bound !== 0x00 && bound !== 0x01) throw new Error("an unknown type bound");
      declare(type);
      return { sort: "type", type };
    }
    case 0x04:
      reader.u32();
      return { sort: "component" };
    case 0x05:
      return { sort: "instance", type: scope.type(reader.u32()) };
    default:
      throw new Error(`an unknown sort 0x${sort.toString(16)}`);
  }
}

function aliasTarget(reader, scope, sort) {
  const target = reader.byte();
  if (target === 0x00) {
    const instance = scope.instances[reader.u32()];
    const name = reader.name();
    if (sort !== "type") return undefined;
    const type = instance && instance.types ? instance.types[name] : undefined;
    return type ?? UNKNOWN;
  }
  if (target === 0x01) {
    reader.u32();
    reader.name();
    return undefined;
  }
  if (target === 0x02) {
    let outer = reader.u32();
    const index = reader.u32();
    let from = scope;
    while (outer-- > 0 && from) from = from.outer;
    if (!from) throw new Error("an alias past the outermost component");
    return sort === "type" ? from.type(index) : undefined;
  }
  throw new Error("an unknown alias target");
}

function readSort(reader) {
  const sort = reader.byte();
  if (sort === 0x00) {
    reader.byte();
    return "core";
  }
  return { 1: "func", 2: "value", 3: "type", 4: "component", 5: "instance" }[sort] ?? "other";
}

// Component and instance types: their declarations in a scope of their own.
function declarations(reader, outer, owner, component) {
  const scope = new Scope(outer);
  const instance = { funcs: {}, types: {} };
  const count = reader.u32();
  for (let i = 0; i < count; i++) {
    const kind = reader.byte();
    if (kind === 0x00) coreType(reader);
    else if (kind === 0x01) scope.types.push(typeEntry(reader, scope, owner));
    else if (kind === 0x02) {
      const sort = readSort(reader);
      const type = aliasTarget(reader, scope, sort);
      if (sort === "type") scope.types.push(type);
    } else if (kind === 0x03 && component) {
      const name = externName(reader);
      externdesc(reader, scope, name, owner, (type) => scope.types.push(type));
    } else if (kind === 0x04) {
      const name = externName(reader);
      const desc = externdesc(reader, scope, name, owner, (type) => scope.types.push(type));
      if (desc.sort === "func") instance.funcs[name] = desc.type;
      else if (desc.sort === "type") instance.types[name] = desc.type;
    } else throw new Error("an unknown declaration in a component type");
  }
  return instance;
}

function typeEntry(reader, scope, owner) {
  const code = reader.byte();
  if (code === 0x40 || code === 0x43) return functype(reader, scope);
  if (code === 0x41) {
    declarations(reader, scope, owner, true);
    return UNKNOWN;
  }
  if (code === 0x42) return { instance: declarations(reader, scope, owner, false) };
  if (code === 0x3f || code === 0x3e) {
    reader.byte();
    if (reader.byte() === 0x01) reader.u32();
    if (code === 0x3e && reader.byte() === 0x01) reader.u32();
    return { resource: `${owner}#local` };
  }
  return defvaltype(code, reader, scope);
}

// The top-level imports of a component binary: {name: {"instance": instance} | {"func": function}
// | {"type": t}}.
export function componentImports(bytes) {
  const reader = new Reader(bytes);
  if (bytes.length < 8 || reader.bytes[0] !== 0 || bytes[1] !== 0x61 || bytes[2] !== 0x73 || bytes[3] !== 0x6d)
    throw new Error("not a WebAssembly binary");
  if (bytes[6] !== 0x01) throw new Error("a core module, not a component");
  reader.at = 8;
  const scope = new Scope(undefined);
  const imports = {};
  while (reader.at < reader.end) {
    const id = reader.byte();
    const size = reader.u32();
    const section = new Reader(bytes, reader.at, reader.at + size);
    reader.at += size;
    if (section.end > bytes.length) throw new Error("the component's binary ends early");
    if (id === 7) {
      const count = section.u32();
      for (let i = 0; i < count; i++) scope.types.push(typeEntry(section, scope, `type ${scope.types.length}`));
    } else if (id === 6) {
      const count = section.u32();
      for (let i = 0; i < count; i++) {
        const sort = readSort(section);
        const type = aliasTarget(section, scope, sort);
        if (sort === "type") scope.types.push(type);
        else if (sort === "instance") scope.instances.push(UNKNOWN);
      }
    } else if (id === 10) {
      const count = section.u32();
      for (let i = 0; i < count; i++) {
        const name = externName(section);
        const desc = externdesc(section, scope, name, name, (type) => scope.types.push(type));
        if (desc.sort === "instance") {
          const instance = desc.type.instance ?? { funcs: {}, types: {} };
          scope.instances.push(instance);
          imports[name] = { instance };
        } else if (desc.sort === "func") imports[name] = { func: desc.type };
        else if (desc.sort === "type") imports[name] = { type: desc.type };
        else imports[name] = { other: desc.sort };
      }
    } else if (id === 5) {
      const count = section.u32();
      for (let i = 0; i < count; i++) scope.instances.push(UNKNOWN);
    } else if (id === 11) {
      const count = section.u32();
      for (let i = 0; i < count; i++) {
        externName(section);
        const sort = readSort(section);
        section.u32();
        if (section.byte() === 0x01) externdesc(section, scope, "", "", () => {});
        if (sort === "type") scope.types.push(UNKNOWN);
        else if (sort === "instance") scope.instances.push(UNKNOWN);
      }
    }
  }
  return imports;
}

// --- exports, from the printed WIT ---------------------------------------------------------------

function tokens(text) {
  return text.match(/%?[a-z0-9][a-z0-9-]*(?:@[0-9A-Za-z.+-]+)?|[a-z0-9:-]+\/[a-z0-9%-]+(?:@[0-9A-Za-z.+-]+)?|->|[<>(),:_{}.;]/g) ?? [];
}

// A WIT type expression over the named types in `names`.
function witType(list, names) {
  const token = list.shift();
  const generic = (read) => {
    if (list.shift() !== "<") throw new Error(`expected < after ${token}`);
    const value = read();
    if (list.shift() !== ">") throw new Error(`expected > in ${token}`);
    return value;
  };
  const optional = () => {
    if (list[0] === "_") {
      list.shift();
      return null;
    }
    return witType(list, names);
  };
  switch (token) {
    case "list":
      return generic(() => ({ list: witType(list, names) }));
    case "option":
      return generic(() => ({ option: witType(list, names) }));
    case "borrow":
      return generic(() => ({ borrow: witType(list, names) }));
    case "own":
      return generic(() => ({ own: witType(list, names) }));
    case "tuple":
      return generic(() => {
        const items = [witType(list, names)];
        while (list[0] === ",") {
          list.shift();
          items.push(witType(list, names));
        }
        return { tuple: items };
      });
    case "result": {
      if (list[0] !== "<") return { result: [null, null] };
      return generic(() => {
        const ok = optional();
        let err = null;
        if (list[0] === ",") {
          list.shift();
          err = witType(list, names);
        }
        return { result: [ok, err] };
      });
    }
    default: {
      if (Object.values(PRIMITIVES).includes(token)) return token;
      const name = token.replace(/^%/, "");
      if (!(name in names)) throw new Error(`the type ${name} is not known`);
      const named = names[name];
      return named.resource ? { own: named } : named;
    }
  }
}

function witFunction(list, names) {
  if (list.shift() !== "func" || list.shift() !== "(") throw new Error("expected func(");
  const params = [];
  while (list[0] !== ")") {
    const name = list.shift().replace(/^%/, "");
    if (list.shift() !== ":") throw new Error(`expected : after ${name}`);
    params.push([name, witType(list, names)]);
    if (list[0] === ",") list.shift();
  }
  list.shift();
  let result = null;
  if (list[0] === "->") {
    list.shift();
    result = witType(list, names);
  }
  return { params, result };
}

// The exported functions of the printed world: {name: function}. The world's `use` lines name types
// of imported interfaces, which `imports` holds.
export function worldExports(wit, imports) {
  const names = {};
  const exports = {};
  for (const raw of wit.split("\n")) {
    const line = raw.trim();
    const use = /^use ([^ ]+)\.\{(.*)\};$/.exec(line);
    if (use) {
      const instance = imports[use[1]]?.instance;
      for (const item of use[2].split(",")) {
        const [original, alias] = item.trim().split(/\s+as\s+/);
        const type = instance?.types[original.replace(/^%/, "")];
        if (type) names[(alias ?? original).replace(/^%/, "")] = type;
      }
      continue;
    }
    const imported = /^import ([a-z0-9%-]+): (.*);$/.exec(line);
    if (imported && imports[imported[1]]?.type) names[imported[1]] = imports[imported[1]].type;
    const exported = /^export (%?[a-z0-9-]+): (func.*);$/.exec(line);
    if (exported) exports[exported[1].replace(/^%/, "")] = witFunction(tokens(exported[2]), names);
  }
  return exports;
}
