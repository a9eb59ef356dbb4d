import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    // Every picture stays a file of its own: the page's security policy allows images from its own
    // origin, and the embedded asset table serves them like any other file.
    assetsInlineLimit: 0,
    // The window's web view is a current WebKit; nothing older ever shows the page.
    target: "safari16",
    sourcemap: false,
  },
  test: {
    projects: [
      // Pure rules and reducers, with no document.
      { extends: true, test: { name: "unit", environment: "node", include: ["src/**/*.test.ts"] } },
      // Features drawn in a document over a fake of the native side.
      {
        extends: true,
        test: {
          name: "components",
          environment: "jsdom",
          include: ["src/**/*.test.tsx"],
          setupFiles: ["src/testing/setup.ts"],
        },
      },
    ],
  },
});
