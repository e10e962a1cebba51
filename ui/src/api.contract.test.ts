/// <reference types="node" />
// Every call("…") in api.ts must name a command the host registers, with
// argument names the host declares and every required argument given.
// The registry comes from `hourloom-cli commands` (HOURLOOM_CLI, set by CTest).
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

interface CommandSpec {
  name: string;
  args: { name: string; type: string; optional: boolean }[];
  background: boolean;
}

const cli = process.env.HOURLOOM_CLI;
const source = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "api.ts"), "utf8");

/** The command and the argument names of each call("name", { a, b: c }) in the source. */
function pageCalls(text: string): { command: string; args: string[] }[] {
  const calls: { command: string; args: string[] }[] = [];
  const pattern = /\bcall(?:<[^(]*?>)?\(\s*"([^"]+)"\s*(?:,\s*\{([^}]*)\})?\s*\)/g;
  for (const match of text.matchAll(pattern)) {
    const args = (match[2] ?? "")
      .split(",")
      .map((part) => part.split(":")[0].trim())
      .filter((name) => name.length > 0);
    calls.push({ command: match[1], args });
  }
  return calls;
}

describe("the page's calls", () => {
  it("reads the calls the way they are written", () => {
    expect(pageCalls('call<X>("a", { from, to: 2 }); call("b")')).toEqual([
      { command: "a", args: ["from", "to"] },
      { command: "b", args: [] },
    ]);
  });

  it.skipIf(!cli)("match the host's registry", () => {
    const registry = new Map<string, CommandSpec>(
      execFileSync(cli!, ["commands"], { encoding: "utf8" })
        .trim()
        .split("\n")
        .map((line) => JSON.parse(line) as CommandSpec)
        .map((spec) => [spec.name, spec]),
    );
    const calls = pageCalls(source);
    expect(calls.length).toBeGreaterThan(10);
    for (const { command, args } of calls) {
      const spec = registry.get(command);
      expect(spec, `command ${command}`).toBeDefined();
      const declared = spec!.args.map((arg) => arg.name);
      for (const name of args) expect(declared, `argument ${name} of ${command}`).toContain(name);
      for (const arg of spec!.args.filter((arg) => !arg.optional))
        expect(args, `required argument ${arg.name} of ${command}`).toContain(arg.name);
    }
  });
});
