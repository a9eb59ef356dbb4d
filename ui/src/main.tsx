import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { ErrorBoundary } from "./components/ErrorBoundary";
import { installWindowGuards } from "./windowGuards";
import "./styles.css";

installWindowGuards();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <ErrorBoundary>{(generation) => <App key={generation} />}</ErrorBoundary>
    </StrictMode>,
  );
}
