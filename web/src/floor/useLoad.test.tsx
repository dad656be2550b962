// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { mount, type Mounted } from "../components/testing";
import { pause, useLoad, useRead, type Loaded } from "./useLoad";

// A read the test answers by hand, in any order.
function pending<T>() {
  let answer!: (value: T) => void;
  let refuse!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    answer = ok;
    refuse = fail;
  });
  return { promise, answer, refuse };
}

let shown: Loaded<string>;
function Probe({ id, load }: { id: string; load: (id: string) => Promise<string> }) {
  shown = useLoad(() => load(id), [id]);
  return null;
}

const settle = () => act(async () => {});
let mounted: Mounted | null = null;
afterEach(() => {
  mounted?.unmount();
  mounted = null;
});

describe("useLoad", () => {
  test("shows loading, then the data; a failure keeps the last data and gives the error's text", async () => {
    const reads: ReturnType<typeof pending<string>>[] = [];
    const load = () => {
      reads.push(pending<string>());
      return reads[reads.length - 1].promise;
    };
    mounted = mount(<Probe id="a" load={load} />);
    expect(shown).toMatchObject({ data: undefined, error: null, loading: true });
    reads[0].answer("first");
    await settle();
    expect(shown).toMatchObject({ data: "first", error: null, loading: false });

    act(() => shown.reload());
    expect(shown.loading).toBe(true);
    reads[1].refuse({ kind: "ioError", message: "disk gone" });
    await settle();
    expect(shown).toMatchObject({ data: "first", error: "disk gone", loading: false });

    act(() => shown.reload());
    reads[2].answer("again");
    await settle();
    expect(shown).toMatchObject({ data: "again", error: null, loading: false });
  });

  test("the newest read wins: a stale answer of an earlier id or an earlier reload is dropped", async () => {
    const reads = new Map<string, ReturnType<typeof pending<string>>[]>();
    const load = (id: string) => {
      const p = pending<string>();
      reads.set(id, [...(reads.get(id) ?? []), p]);
      return p.promise;
    };
    mounted = mount(<Probe id="a" load={load} />);
    mounted.render(<Probe id="b" load={load} />);
    reads.get("b")![0].answer("b");
    await settle();
    reads.get("a")![0].answer("a, late");
    await settle();
    expect(shown.data).toBe("b");

    act(() => shown.reload());
    act(() => shown.reload());
    const [, older, newer] = reads.get("b")!;
    newer.answer("b3");
    await settle();
    older.refuse(new Error("stale failure"));
    await settle();
    expect(shown).toMatchObject({ data: "b3", error: null, loading: false });
  });

  test("a load that throws at once counts as a failed read", async () => {
    mounted = mount(
      <Probe
        id="x"
        load={() => {
          throw new Error("no such thing");
        }}
      />,
    );
    await settle();
    expect(shown).toMatchObject({ data: undefined, error: "no such thing", loading: false });
  });
});

const heard: string[] = [];
let readAgain: () => void = () => {};
function ReadProbe({ id, load }: { id: string | null; load: (id: string) => Promise<string> }) {
  readAgain = useRead(
    () => (id === null ? null : load(id)),
    (data) => void heard.push(`${id}: ${data}`),
    (e) => heard.push(`${id} failed: ${(e as Error).message}`),
    [id],
  );
  return null;
}

describe("useRead", () => {
  test("hands on only the newest read's answer or failure, reads nothing for a null load, none once gone", async () => {
    heard.length = 0;
    const reads = new Map<string, ReturnType<typeof pending<string>>[]>();
    const load = (id: string) => {
      const p = pending<string>();
      reads.set(id, [...(reads.get(id) ?? []), p]);
      return p.promise;
    };
    mounted = mount(<ReadProbe id="a" load={load} />);
    mounted.render(<ReadProbe id="b" load={load} />);
    reads.get("a")![0].answer("late");
    reads.get("b")![0].answer("one");
    await settle();
    expect(heard).toEqual(["b: one"]);

    act(() => readAgain());
    act(() => readAgain());
    reads.get("b")![1].answer("overtaken");
    reads.get("b")![2].refuse(new Error("disk gone"));
    await settle();
    expect(heard).toEqual(["b: one", "b failed: disk gone"]);

    mounted.render(<ReadProbe id={null} load={load} />);
    await settle();
    expect([...reads.keys()]).toEqual(["a", "b"]);

    mounted.render(<ReadProbe id="c" load={load} />);
    mounted.unmount();
    mounted = null;
    reads.get("c")![0].answer("after the view went");
    await settle();
    expect(heard).toEqual(["b: one", "b failed: disk gone"]);
  });
});

const events: string[] = [];
let readOnce: () => void = () => {};
// Each read of `id` is a back-end request the view cancels when overtaken on its way, and its answer
// a slot the view mounts and releases.
function SlotProbe({ id, load }: { id: string; load: (id: string) => Promise<string> }) {
  readOnce = useRead(
    (signal) => {
      signal.addEventListener("abort", () => events.push(`cancel ${id}`));
      return load(id);
    },
    (data) => {
      events.push(`mount ${data}`);
      return () => void events.push(`release ${data}`);
    },
    (e) => events.push(`failed ${(e as Error).message}`),
    [id],
  );
  return null;
}

describe("useRead's overtaken reads", () => {
  test("one on its way is aborted, an answered one released, each once; a settled one is never aborted", async () => {
    events.length = 0;
    const reads = new Map<string, ReturnType<typeof pending<string>>[]>();
    const load = (id: string) => {
      const p = pending<string>();
      reads.set(id, [...(reads.get(id) ?? []), p]);
      return p.promise;
    };
    mounted = mount(<SlotProbe id="a" load={load} />);
    mounted.render(<SlotProbe id="b" load={load} />);
    expect(events).toEqual(["cancel a"]);
    reads.get("a")![0].answer("a, late");
    reads.get("b")![0].answer("b");
    await settle();
    expect(events).toEqual(["cancel a", "mount b"]);

    act(() => readOnce());
    expect(events).toEqual(["cancel a", "mount b", "release b"]);
    reads.get("b")![1].refuse(new Error("disk gone"));
    await settle();
    act(() => readOnce());
    reads.get("b")![2].answer("b3");
    await settle();
    expect(events).toEqual(["cancel a", "mount b", "release b", "failed disk gone", "mount b3"]);

    mounted.render(<SlotProbe id="c" load={load} />);
    mounted.unmount();
    mounted = null;
    expect(events.slice(5)).toEqual(["release b3", "cancel c"]);
  });

  test("a pause ends after its time, and never once its read is overtaken", async () => {
    const asked: string[] = [];
    function Paused({ id }: { id: string }) {
      useRead(
        (signal) => pause(0, signal).then(() => asked.push(id)),
        () => {},
        () => {},
        [id],
      );
      return null;
    }
    mounted = mount(<Paused id="a" />);
    mounted.render(<Paused id="b" />);
    // Timers of one delay fire in order: once b's has, a's would have.
    await act(() => vi.waitFor(() => expect(asked).toContain("b")));
    expect(asked).toEqual(["b"]);
  });
});
