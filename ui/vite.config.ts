import { defineConfig } from "vitest/config";

export default defineConfig({
  // The page is loaded from a custom URI scheme, so every asset URL must be
  // relative to index.html.
  base: "./",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The page runs under a CSP without 'unsafe-inline' for scripts: keep
    // every script external and never inject the preload polyfill.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
  test: {
    environment: "node",
    include: [
      "src/**/*.test.{ts,tsx}",
      "views/**/*.test.{ts,tsx}",
      "host/**/*.test.{ts,tsx}",
      "messaging/**/*.test.ts",
      "clipsync/**/*.test.ts",
    ],
  },
});
