import { defineConfig } from "vitest/config";

// The page end to end: the built page in headless Chromium over the real command table. One file
// at a time, since each runs a browser and a driver on a machine shared with other builds.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 60_000,
    // A poll waits for the page to get somewhere, not for it to be fast: on a loaded two-core
    // machine an estimate or a preview can take seconds, which is no fault of the page.
    expect: { poll: { timeout: 10_000 } },
  },
});
