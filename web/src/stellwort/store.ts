// The window's moves to the coordination server (kept per governance root for the window's life),
// the residence each project's menu was drawn from, and which of the two dialogs shows.
import { newestRead } from "../floor/newestRead";
import { projectTopology, type Topology } from "../projects/api";
import { Store } from "../state";
import { onMoveFinished, onMoveStep, stellwortMoveStart, type MoveStarted } from "./api";
import { movesReducer, NO_MOVES, type MoveAction } from "./progress";

export const moves = new Store(NO_MOVES);

function dispatch(action: MoveAction): void {
  moves.update((state) => movesReducer(state, action));
}

// Followed once, from the area's contributions, for the window's life.
export function followMoves(): () => void {
  const stops = [
    onMoveStep((event) => dispatch({ type: "event", event: { kind: "step", event } })),
    onMoveFinished((event) => {
      dispatch({ type: "event", event: { kind: "finished", event } });
      // The residence may have changed: the menus of the projects over that root read it again.
      for (const [projectId, topology] of Object.entries(topologies.get()))
        if (topology?.governanceRoot === event.root) readTopology(projectId);
    }),
  ];
  return () => stops.forEach((stop) => stop());
}

let tickets = 0;

// Starts a move; the events that arrive before the answer are kept for it. A failed start leaves no
// progress and rejects with the error.
export async function startMove(projectId: string, stellwortUrl: string): Promise<MoveStarted> {
  const ticket = `start-${++tickets}`;
  dispatch({ type: "starting", ticket });
  try {
    const started = await stellwortMoveStart(projectId, stellwortUrl);
    dispatch({ type: "started", ticket, root: started.root, operationId: started.operationId });
    return started;
  } catch (e) {
    dispatch({ type: "startFailed", ticket });
    throw e;
  }
}

function moveRunning(root: string): boolean {
  return moves.get().roots[root]?.running === true;
}

// The topology each project's menu shows: absent while it is read, null when it could not be read.
export const topologies = new Store<Readonly<Record<string, Topology | null | undefined>>>({});
const topologyRead = newestRead<string>();

export function readTopology(projectId: string): void {
  const stands = topologyRead(projectId);
  const settle = (value: Topology | null) => {
    if (stands()) topologies.update((t) => ({ ...t, [projectId]: value }));
  };
  projectTopology(projectId).then(settle, () => settle(null));
}

interface MenuState {
  moveEnabled: boolean;
  running: boolean;
  backEnabled: boolean;
}

// A project without a governance repository, or whose topology could not be read, has neither entry.
export function menuState(topology: Topology | null | undefined): MenuState {
  if (!topology || !topology.governanceRoot) return { moveEnabled: false, running: false, backEnabled: false };
  const running = moveRunning(topology.governanceRoot);
  return {
    moveEnabled: topology.residence === "github" && !running,
    running,
    backEnabled: topology.residence === "stellwort",
  };
}

type MoveDialogState = { kind: "move" | "back"; projectId: string } | null;
export const moveDialog = new Store<MoveDialogState>(null);
