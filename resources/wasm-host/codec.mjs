// Values between a component and the workbench, in one binary layout derived from their WIT type
// (the type JSON of component-types.mjs), the same one the workbench's wasm/values.cpp reads and
// writes. Little-endian: bool and 8-bit integers one byte, then 2, 4 and 8 bytes; char its scalar
// value in 4 bytes; string and list<u8> a 4-byte length and the bytes; list<t> a 4-byte count and
// the elements; record and tuple their fields in order; enum and variant a 4-byte case index and
// the case's payload; option and result a tag byte (none/ok 0) and the payload; flags 8 bytes of
// bits. JavaScript values are jco's: bigint for 64-bit integers, Uint8Array for list<u8>, objects
// with camelCase fields for records, {tag, val} for variants, a case name for enums.

const camel = (name) => name.replace(/-([a-z0-9])/g, (_, c) => c.toUpperCase());

export class ValueFault extends Error {}

export class Writer {
  constructor(limit = Infinity) {
    this.buffer = Buffer.alloc(256);
    this.size = 0;
    this.limit = limit;
  }
  room(count) {
    if (this.size + count <= this.buffer.length) return;
    let length = this.buffer.length * 2;
    while (length < this.size + count) length *= 2;
    const grown = Buffer.alloc(length);
    this.buffer.copy(grown, 0, 0, this.size);
    this.buffer = grown;
  }
  u8(value) {
    this.room(1);
    this.buffer[this.size++] = value;
  }
  u32(value) {
    this.room(4);
    this.buffer.writeUInt32LE(value >>> 0, this.size);
    this.size += 4;
  }
  bytes(bytes, what) {
    if (bytes.length > this.limit) throw new ValueFault(`${what} of ${bytes.length} bytes is over the limit of ${this.limit} bytes`);
    this.u32(bytes.length);
    this.room(bytes.length);
    this.buffer.set(bytes, this.size);
    this.size += bytes.length;
  }
  take() {
    return this.buffer.subarray(0, this.size);
  }
}

const INTEGERS = {
  s8: [1, "writeInt8", "readInt8"],
  u8: [1, "writeUInt8", "readUInt8"],
  s16: [2, "writeInt16LE", "readInt16LE"],
  u16: [2, "writeUInt16LE", "readUInt16LE"],
  s32: [4, "writeInt32LE", "readInt32LE"],
  u32: [4, "writeUInt32LE", "readUInt32LE"],
  s64: [8, "writeBigInt64LE", "readBigInt64LE"],
  u64: [8, "writeBigUInt64LE", "readBigUInt64LE"],
  f32: [4, "writeFloatLE", "readFloatLE"],
  f64: [8, "writeDoubleLE", "readDoubleLE"],
};

function fault(type, value) {
  return new ValueFault(`a value that is not a ${JSON.stringify(type)}: ${String(value).slice(0, 80)}`);
}

export function encode(writer, type, value) {
  if (typeof type === "string") {
    if (type === "bool") return writer.u8(value ? 1 : 0);
    if (type === "string") {
      if (typeof value !== "string") throw fault(type, value);
      return writer.bytes(Buffer.from(value, "utf8"), "a text");
    }
    if (type === "char") {
      const point = typeof value === "string" ? value.codePointAt(0) : undefined;
      if (point === undefined) throw fault(type, value);
      return writer.u32(point);
    }
    const integer = INTEGERS[type];
    if (!integer) throw new ValueFault(`the type ${type} cannot cross to the workbench`);
    const [size, write] = integer;
    writer.room(size);
    try {
      writer.buffer[write](size === 8 && !type.startsWith("f") ? BigInt(value) : Number(value), writer.size);
    } catch {
      throw fault(type, value);
    }
    writer.size += size;
    return;
  }
  if (type.list !== undefined) {
    if (type.list === "u8") return writer.bytes(value instanceof Uint8Array ? value : Uint8Array.from(value ?? []), "a list");
    if (!Array.isArray(value)) throw fault("list", value);
    if (value.length > writer.limit) throw new ValueFault(`a list of ${value.length} items is over the limit`);
    writer.u32(value.length);
    for (const item of value) encode(writer, type.list, item);
    return;
  }
  if (type.record) {
    if (!value || typeof value !== "object") throw fault("record", value);
    for (const [name, field] of type.record) encode(writer, field, value[camel(name)]);
    return;
  }
  if (type.tuple) {
    if (!Array.isArray(value)) throw fault("tuple", value);
    type.tuple.forEach((item, i) => encode(writer, item, value[i]));
    return;
  }
  if (type.enum) {
    const index = type.enum.indexOf(value);
    if (index < 0) throw fault("enum", value);
    return writer.u32(index);
  }
  if (type.variant) {
    const index = type.variant.findIndex(([name]) => name === value?.tag);
    if (index < 0) throw fault("variant", value?.tag);
    writer.u32(index);
    if (type.variant[index][1] !== null) encode(writer, type.variant[index][1], value.val);
    return;
  }
  if (type.option !== undefined) {
    if (value === undefined || value === null) return writer.u8(0);
    writer.u8(1);
    return encode(writer, type.option, value);
  }
  if (type.result) {
    const err = value?.tag === "err";
    if (!value || (value.tag !== "ok" && !err)) throw fault("result", value);
    writer.u8(err ? 1 : 0);
    const payload = type.result[err ? 1 : 0];
    if (payload !== null) encode(writer, payload, value.val);
    return;
  }
  if (type.flags) {
    let bits = 0n;
    type.flags.forEach((name, i) => {
      if (value?.[camel(name)]) bits |= 1n << BigInt(i);
    });
    writer.room(8);
    writer.buffer.writeBigUInt64LE(bits, writer.size);
    writer.size += 8;
    return;
  }
  throw new ValueFault(`a ${Object.keys(type)[0]} cannot cross to the workbench`);
}

export class Reader {
  constructor(buffer) {
    this.buffer = buffer;
    this.view = new DataView(buffer.buffer, buffer.byteOffset, buffer.byteLength);
    this.at = 0;
  }
  need(count) {
    if (this.at + count > this.buffer.length) throw new ValueFault("a value from the workbench ends early");
  }
  u8() {
    this.need(1);
    return this.buffer[this.at++];
  }
  u32() {
    this.need(4);
    const value = this.buffer.readUInt32LE(this.at);
    this.at += 4;
    return value;
  }
}

// Decoders are made once per type: a function per shape, the field names already in jco's form.
const decoders = new WeakMap();

function decoderOf(type) {
  if (typeof type === "string") return primitiveDecoder(type);
  let decoder = decoders.get(type);
  if (!decoder) {
    decoder = makeDecoder(type);
    decoders.set(type, decoder);
  }
  return decoder;
}

const primitiveDecoders = {};
function primitiveDecoder(type) {
  let decoder = primitiveDecoders[type];
  if (decoder) return decoder;
  if (type === "bool") decoder = (reader) => reader.u8() !== 0;
  else if (type === "string")
    decoder = (reader) => {
      const length = reader.u32();
      reader.need(length);
      const text = reader.buffer.utf8Slice(reader.at, reader.at + length);
      reader.at += length;
      return text;
    };
  else if (type === "char") decoder = (reader) => String.fromCodePoint(reader.u32());
  else if (type === "u64" || type === "s64") {
    const read = type === "u64" ? "getBigUint64" : "getBigInt64";
    decoder = (reader) => {
      reader.need(8);
      const value = reader.view[read](reader.at, true);
      reader.at += 8;
      return value;
    };
  }
  else {
    const integer = INTEGERS[type];
    if (!integer) throw new ValueFault(`the type ${type} cannot cross from the workbench`);
    const [size, , read] = integer;
    decoder = (reader) => {
      reader.need(size);
      const value = reader.buffer[read](reader.at);
      reader.at += size;
      return value;
    };
  }
  primitiveDecoders[type] = decoder;
  return decoder;
}

function makeDecoder(type) {
  if (type.list !== undefined) {
    if (type.list === "u8")
      return (reader) => {
        const count = reader.u32();
        reader.need(count);
        const bytes = new Uint8Array(reader.buffer.buffer, reader.buffer.byteOffset + reader.at, count).slice();
        reader.at += count;
        return bytes;
      };
    const item = decoderOf(type.list);
    return (reader) => {
      const count = reader.u32();
      const out = new Array(count);
      for (let i = 0; i < count; i++) out[i] = item(reader);
      return out;
    };
  }
  if (type.record) {
    const fields = type.record.map(([name, field]) => [camel(name), decoderOf(field)]);
    return (reader) => {
      const out = {};
      for (const [name, field] of fields) out[name] = field(reader);
      return out;
    };
  }
  if (type.tuple) {
    const items = type.tuple.map(decoderOf);
    return (reader) => items.map((item) => item(reader));
  }
  if (type.enum)
    return (reader) => {
      const name = type.enum[reader.u32()];
      if (name === undefined) throw new ValueFault("an enum case the type does not have");
      return name;
    };
  if (type.variant) {
    const cases = type.variant.map(([name, payload]) => [name, payload === null ? null : decoderOf(payload)]);
    return (reader) => {
      const entry = cases[reader.u32()];
      if (!entry) throw new ValueFault("a variant case the type does not have");
      return entry[1] === null ? { tag: entry[0] } : { tag: entry[0], val: entry[1](reader) };
    };
  }
  if (type.option !== undefined) {
    const some = decoderOf(type.option);
    return (reader) => (reader.u8() === 0 ? undefined : some(reader));
  }
  if (type.result) {
    const [ok, err] = type.result.map((payload) => (payload === null ? null : decoderOf(payload)));
    return (reader) => {
      const isErr = reader.u8() !== 0;
      const payload = isErr ? err : ok;
      return { tag: isErr ? "err" : "ok", val: payload === null ? undefined : payload(reader) };
    };
  }
  if (type.flags) {
    const names = type.flags.map(camel);
    return (reader) => {
      reader.need(8);
      const bits = reader.buffer.readBigUInt64LE(reader.at);
      reader.at += 8;
      const out = {};
      names.forEach((name, i) => (out[name] = (bits & (1n << BigInt(i))) !== 0n));
      return out;
    };
  }
  throw new ValueFault(`a ${Object.keys(type)[0]} cannot cross from the workbench`);
}

export function decode(reader, type) {
  return decoderOf(type)(reader);
}

export function encodeAll(types, values, limit) {
  const writer = new Writer(limit);
  types.forEach((type, i) => encode(writer, type, values[i]));
  return writer.take();
}

export function decodeAll(types, buffer) {
  const reader = new Reader(buffer);
  const values = types.map((type) => decode(reader, type));
  if (reader.at !== buffer.length) throw new ValueFault("a value from the workbench has bytes left over");
  return values;
}
