// The crash boundary every root view renders in: when rendering below it throws, or the view's code
// cannot be loaded, the window shows what failed and offers a reload instead of going blank.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { leaveSplash } from "./splash";
import { bootText } from "./texts";

interface Props {
  children?: ReactNode;
  // A failure known before rendering (the root view's code did not load).
  failure?: unknown;
}

interface State {
  failure: string | null;
}

function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export class CrashBoundary extends Component<Props, State> {
  constructor(props: Props) {
    super(props);
    this.state = { failure: props.failure === undefined ? null : failureText(props.failure) };
    if (props.failure !== undefined) console.error("[tarnwick] la interfaz cayó:", props.failure);
  }

  static getDerivedStateFromError(error: unknown): State {
    return { failure: failureText(error) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("[tarnwick] la interfaz cayó:", error, info.componentStack);
  }

  componentDidMount(): void {
    if (this.state.failure !== null) leaveSplash();
  }

  componentDidUpdate(): void {
    // The crash screen must not stay hidden under a splash that nothing will hand over any more.
    if (this.state.failure !== null) leaveSplash();
  }

  render(): ReactNode {
    if (this.state.failure === null) return this.props.children;
    return (
      <div role="alert" className="tk-crash" data-severity="severe" style={{ userSelect: "text", padding: 24 }}>
        <h1>{bootText("crash.title")}</h1>
        <p>{bootText("crash.body")}</p>
        <pre>{this.state.failure}</pre>
        <button type="button" onClick={() => globalThis.location.reload()}>
          {bootText("crash.reload")}
        </button>
        <p>{bootText("crash.consoleHasDetail")}</p>
      </div>
    );
  }
}
