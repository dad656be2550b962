// For the tests of a store that reads again at each change: its reads held back, each answered when
// the test says, in any order, as the back end's threads of their own may answer them.

interface HeldRead {
  cmd: string;
  // Answers the read with `body`; resolves once the page has taken the answer in.
  answer(body: unknown): Promise<void>;
}

// The test's command layer (ipc/testing's answerCommands), handed in.
type CommandLayer = (answer: (cmd: string) => [status: number, body: unknown] | Promise<Response>) => void;

// Every command for which `held` says so waits in the list until answered; the others answer null.
// For commands sent alone, not together with others.
/** @testOnly */
export function holdReads(commands: CommandLayer, held: (cmd: string) => boolean): HeldRead[] {
  const waiting: HeldRead[] = [];
  commands((cmd) => {
    if (!held(cmd)) return [200, null];
    return new Promise<Response>((resolve) => {
      let taken!: () => void;
      const took = new Promise<void>((done) => (taken = done));
      waiting.push({
        cmd,
        async answer(body) {
          const text = JSON.stringify(body);
          resolve({ status: 200, statusText: "OK", text: () => Promise.resolve(text).finally(taken) } as Response);
          await took;
          // What follows the body's reading runs before the next task.
          await new Promise((next) => setTimeout(next, 0));
        },
      });
    });
  });
  return waiting;
}
