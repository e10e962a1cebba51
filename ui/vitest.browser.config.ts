import { defineConfig } from "vitest/config";

// The browser tests share one machine-wide Chromium and a real host process per
// file; running the files one after another keeps them independent of load.
export default defineConfig({
  test: {
    include: ["tests/browser/**/*.test.ts"],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
    expect: { poll: { timeout: 10_000 } },
  },
});
