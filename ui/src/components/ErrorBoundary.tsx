import { Component, type ErrorInfo, type ReactNode } from "react";

interface Props {
  // Called with a fresh key each time the view is built again, so nothing of the failed view's
  // state survives into the new one.
  children: (generation: number) => ReactNode;
}

interface State {
  error: Error | null;
  generation: number;
}

export class ErrorBoundary extends Component<Props, State> {
  override state: State = { error: null, generation: 0 };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("Unhandled render error", error, info.componentStack);
  }

  override render() {
    const { error, generation } = this.state;
    if (!error) return this.props.children(generation);
    return (
      <div className="error-boundary" role="alert">
        <h1 className="error-boundary-heading">Something went wrong</h1>
        <p>
          {"Vantorel Image Tools hit an unexpected error and couldn't continue. " +
            "Your files on disk are unaffected -- nothing has been overwritten or deleted."}
        </p>
        <pre className="error-boundary-message">{error.message}</pre>
        <button
          type="button"
          className="button-primary"
          onClick={() => this.setState({ error: null, generation: generation + 1 })}
        >
          Try to continue
        </button>
      </div>
    );
  }
}
