import { defineConfig } from "vitest/config";

// The date helpers are tested across a daylight-saving change, so the test
// workers run in a zone that has one.
process.env.TZ = "Europe/Berlin";

export default defineConfig({
  // The host serves the page from its own scheme; relative URLs keep the
  // assets independent of that origin.
  base: "./",
  oxc: {
    jsx: { runtime: "automatic", importSource: "preact" },
  },
  build: {
    target: "es2022",
    outDir: "dist",
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 400,
  },
  test: {
    include: ["src/**/*.test.ts"],
    env: { TZ: "Europe/Berlin" },
  },
});
