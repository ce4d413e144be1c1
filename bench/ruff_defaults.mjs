// Times ruff's WebAssembly build, limited to its argument-default rules (B006, B008),
// over the files listed on standard input; prints the seconds spent checking and the count.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const { Workspace, PositionEncoding } = require("@astral-sh/ruff-wasm-nodejs");

const files = readFileSync(0, "utf8").split("\n").filter(Boolean);
const texts = [];
for (const f of files) {
  try {
    texts.push(readFileSync(f, "utf8"));
  } catch {
    // unreadable files are skipped by every tool alike
  }
}
const workspace = new Workspace({ lint: { select: ["B006", "B008"] } }, PositionEncoding.Utf8);
const start = process.hrtime.bigint();
let found = 0;
for (const text of texts) found += workspace.check(text).length;
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
console.log(`${seconds.toFixed(3)} ${found}`);
