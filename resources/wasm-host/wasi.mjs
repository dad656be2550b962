// WASI 0.2 as a plugin sees it: real clocks and random numbers, standard output and standard error
// written in order into one bounded pipe, standard input at its end, no terminal; every interface
// is there, but no folder, environment variable, argument, socket or name lookup can be had (each
// answers its WASI error code), so a plugin reaches the workbench only through its own interfaces.
import { getRandomValues } from "node:crypto";

// A blocking wait of the worker thread: the host program ends the worker at the call's deadline,
// so no wait outlives its call.
const sleeper = new Int32Array(new SharedArrayBuffer(4));
function sleepUntil(deadline) {
  for (;;) {
    const left = Number(deadline - process.hrtime.bigint()) / 1e6;
    if (left <= 0) return;
    Atomics.wait(sleeper, 0, 0, Math.min(left, 60_000));
  }
}

class Pollable {
  constructor(deadline) {
    this.deadline = deadline; // monotonic nanoseconds, or undefined for always ready
  }
  ready() {
    return this.deadline === undefined || process.hrtime.bigint() >= this.deadline;
  }
  block() {
    if (this.deadline !== undefined) sleepUntil(this.deadline);
  }
}
const readyPollable = () => new Pollable(undefined);

function poll(pollables) {
  if (pollables.length === 0) throw new Error("poll of no pollables");
  for (;;) {
    const ready = [];
    pollables.forEach((p, i) => p.ready() && ready.push(i));
    if (ready.length) return Uint32Array.from(ready);
    sleepUntil(pollables.reduce((at, p) => (p.deadline < at ? p.deadline : at), pollables[0].deadline));
  }
}

class IoError {
  constructor(message) {
    this.message = message;
  }
  toDebugString() {
    return this.message;
  }
}

// What standard output and standard error wrote since the last drain, cut at the pipe's capacity.
export class OutputPipe {
  constructor(capacity) {
    this.capacity = capacity;
    this.chunks = [];
    this.size = 0;
  }
  write(bytes) {
    const room = this.capacity - this.size;
    if (room <= 0 || bytes.length === 0) return;
    const kept = bytes.length > room ? bytes.subarray(0, room) : bytes;
    this.chunks.push(Buffer.from(kept));
    this.size += kept.length;
  }
  drain() {
    const text = this.size ? Buffer.concat(this.chunks).toString("utf8") : "";
    this.chunks = [];
    this.size = 0;
    return text;
  }
}

const closed = () => ({ tag: "closed" });

class InputStream {
  read() {
    throw closed();
  }
  blockingRead() {
    throw closed();
  }
  skip() {
    throw closed();
  }
  blockingSkip() {
    throw closed();
  }
  subscribe() {
    return readyPollable();
  }
}

class OutputStream {
  constructor(pipe) {
    this.pipe = pipe;
  }
  checkWrite() {
    return 1n << 20n;
  }
  // A write past the pipe's capacity is cut, and still succeeds.
  write(contents) {
    this.pipe?.write(contents);
  }
  blockingWriteAndFlush(contents) {
    this.pipe?.write(contents);
  }
  flush() {}
  blockingFlush() {}
  subscribe() {
    return readyPollable();
  }
  writeZeroes(count) {
    this.pipe?.write(new Uint8Array(Number(count)));
  }
  blockingWriteZeroesAndFlush(count) {
    this.writeZeroes(count);
  }
  splice() {
    throw closed();
  }
  blockingSplice() {
    throw closed();
  }
}

class TerminalInput {}
class TerminalOutput {}

// No descriptor can be had: there is no preopened folder, and nothing opens one.
class Descriptor {
  constructor() {
    throw new Error("no file descriptor is available to plugins");
  }
}
class DirectoryEntryStream {}

const denied = () => "access-denied";
class Network {}
class TcpSocket {
  constructor() {
    throw new Error("no socket is available to plugins");
  }
}
class UdpSocket extends TcpSocket {}
class IncomingDatagramStream {}
class OutgoingDatagramStream {}
class ResolveAddressStream {}

function randomBytes(length) {
  const out = new Uint8Array(Number(length));
  for (let at = 0; at < out.length; at += 65536) getRandomValues(out.subarray(at, at + 65536));
  return out;
}
const randomU64 = () => new DataView(randomBytes(8).buffer).getBigUint64(0, true);

// The WASI imports of one store, by interface name without its version.
export function wasiInterfaces(pipe) {
  const stdout = new OutputStream(pipe);
  const stderr = new OutputStream(pipe);
  const stdin = new InputStream();
  return {
    "wasi:clocks/wall-clock": {
      now() {
        const ns = BigInt(Date.now()) * 1_000_000n;
        return { seconds: ns / 1_000_000_000n, nanoseconds: Number(ns % 1_000_000_000n) };
      },
      resolution: () => ({ seconds: 0n, nanoseconds: 1_000_000 }),
    },
    "wasi:clocks/monotonic-clock": {
      now: () => process.hrtime.bigint(),
      resolution: () => 1n,
      subscribeInstant: (when) => new Pollable(when),
      subscribeDuration: (duration) => new Pollable(process.hrtime.bigint() + duration),
    },
    "wasi:filesystem/preopens": { getDirectories: () => [] },
    "wasi:filesystem/types": { Descriptor, DirectoryEntryStream, filesystemErrorCode: () => undefined },
    "wasi:random/random": { getRandomBytes: randomBytes, getRandomU64: randomU64 },
    "wasi:random/insecure": { getInsecureRandomBytes: randomBytes, getInsecureRandomU64: randomU64 },
    "wasi:random/insecure-seed": { insecureSeed: () => [randomU64(), randomU64()] },
    "wasi:cli/exit": {
      exit(status) {
        throw new WebAssembly.RuntimeError(`the plugin exited (${status?.tag === "err" ? "failure" : "success"})`);
      },
    },
    "wasi:cli/environment": { getEnvironment: () => [], getArguments: () => [], initialCwd: () => undefined },
    "wasi:cli/stdin": { getStdin: () => stdin },
    "wasi:cli/stdout": { getStdout: () => stdout },
    "wasi:cli/stderr": { getStderr: () => stderr },
    "wasi:cli/terminal-input": { TerminalInput },
    "wasi:cli/terminal-output": { TerminalOutput },
    "wasi:cli/terminal-stdin": { getTerminalStdin: () => undefined },
    "wasi:cli/terminal-stdout": { getTerminalStdout: () => undefined },
    "wasi:cli/terminal-stderr": { getTerminalStderr: () => undefined },
    "wasi:io/error": { Error: IoError },
    "wasi:io/poll": { Pollable, poll },
    "wasi:io/streams": { InputStream, OutputStream },
    "wasi:sockets/network": { Network },
    "wasi:sockets/instance-network": { instanceNetwork: () => new Network() },
    "wasi:sockets/tcp": { TcpSocket },
    "wasi:sockets/tcp-create-socket": {
      createTcpSocket() {
        throw denied();
      },
    },
    "wasi:sockets/udp": { UdpSocket, IncomingDatagramStream, OutgoingDatagramStream },
    "wasi:sockets/udp-create-socket": {
      createUdpSocket() {
        throw denied();
      },
    },
    "wasi:sockets/ip-name-lookup": {
      ResolveAddressStream,
      resolveAddresses() {
        throw "permanent-resolver-failure";
      },
    },
  };
}
