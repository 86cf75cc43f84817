// Writes the media room's signalling schema as a .proto file, read from the
// runtime descriptors that the pinned npm protocol package ships. The room
// service and the client layer both compile this one output, so the two
// sides always agree on field numbers and types.
//
// usage: node generate.mjs <node_modules folder> <output .proto>
import { createRequire } from "node:module";
import { writeFileSync, mkdirSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";

const [, , modules, output] = process.argv;
if (!modules || !output) {
  console.error("usage: node generate.mjs <node_modules folder> <output .proto>");
  process.exit(2);
}
const require = createRequire(join(resolve(modules), "noop.js"));
let protocol;
try {
  protocol = require("@livekit/protocol");
} catch (e) {
  console.error(`the npm protocol package is missing (${e.message}): run ./kavru setup`);
  process.exit(1);
}

// The signalling envelopes; everything they reach is written.
const ROOTS = ["SignalRequest", "SignalResponse"];

const SCALARS = {
  1: "double", 2: "float", 3: "int64", 4: "uint64", 5: "int32", 6: "fixed64", 7: "fixed32",
  8: "bool", 9: "string", 12: "bytes", 13: "uint32", 15: "sfixed32", 16: "sfixed64",
  17: "sint32", 18: "sint64",
};
const PACKABLE = new Set([1, 2, 3, 4, 5, 6, 7, 8, 13, 15, 16, 17, 18]);

const messages = new Map(); // typeName -> message type
const enums = new Map(); // typeName -> enum type
const imports = new Set();
const WELL_KNOWN = {
  "google.protobuf.Timestamp": "google/protobuf/timestamp.proto",
  "google.protobuf.Duration": "google/protobuf/duration.proto",
  "google.protobuf.Empty": "google/protobuf/empty.proto",
  "google.protobuf.Struct": "google/protobuf/struct.proto",
  "google.protobuf.Any": "google/protobuf/any.proto",
};

function fail(why) {
  console.error(`cannot write the schema: ${why}`);
  process.exit(1);
}

function visitMessage(type) {
  if (WELL_KNOWN[type.typeName]) {
    imports.add(WELL_KNOWN[type.typeName]);
    return;
  }
  if (!type.typeName.startsWith("livekit.")) fail(`unexpected type ${type.typeName}`);
  if (messages.has(type.typeName)) return;
  messages.set(type.typeName, type);
  if (type.runtime.syntax !== "proto3") fail(`${type.typeName} is not proto3`);
  for (const f of type.fields.list()) {
    if (f.kind === "message") visitMessage(f.T);
    else if (f.kind === "enum") enums.set(f.T.typeName, f.T);
    else if (f.kind === "map") {
      if (f.V.kind === "message") visitMessage(f.V.T);
      else if (f.V.kind === "enum") enums.set(f.V.T.typeName, f.V.T);
    }
  }
}

for (const name of ROOTS) {
  const t = protocol[name];
  if (!t || !t.fields) fail(`the package has no message ${name}`);
  visitMessage(t);
}

// An enum declared inside a message that no field reaches still needs that
// message around it.
const exported = new Map();
for (const value of Object.values(protocol))
  if (value && typeof value.typeName === "string" && value.fields) exported.set(value.typeName, value);
for (let grew = true; grew; ) {
  grew = false;
  for (const name of [...messages.keys(), ...enums.keys()]) {
    const parts = name.split(".");
    for (let n = 2; n < parts.length; ++n) {
      const outer = parts.slice(0, n).join(".");
      if (messages.has(outer) || enums.has(outer)) continue;
      const type = exported.get(outer);
      if (!type) fail(`${name} is declared inside ${outer}, which the package does not export`);
      visitMessage(type);
      grew = true;
    }
  }
}

// Nested declarations: a type whose name extends another type's name
// followed by a dot is declared inside it.
const all = [...messages.keys(), ...enums.keys()].sort();
function parentOf(name) {
  let best = null;
  for (const other of messages.keys())
    if (name.startsWith(other + ".") && (!best || other.length > best.length)) best = other;
  return best;
}
const children = new Map();
for (const name of all) {
  const p = parentOf(name) ?? "";
  if (!children.has(p)) children.set(p, []);
  children.get(p).push(name);
}

function typeRef(kind, T) {
  if (kind === "scalar") return SCALARS[T] ?? fail(`unknown scalar ${T}`);
  return "." + T.typeName;
}

function fieldLine(f) {
  let type;
  if (f.kind === "map") {
    type = `map<${SCALARS[f.K]}, ${typeRef(f.V.kind, f.V.T)}>`;
  } else {
    type = typeRef(f.kind, f.T);
  }
  let label = "";
  if (f.repeated) label = "repeated ";
  else if (f.opt) label = "optional ";
  const options = [];
  if (f.repeated && f.kind !== "message" && (f.kind === "enum" || PACKABLE.has(f.T)) && f.packed === false)
    options.push("packed = false");
  const opt = options.length ? ` [${options.join(", ")}]` : "";
  return `${label}${type} ${f.name} = ${f.no}${opt};`;
}

const out = [];
function emit(depth, line) {
  out.push("  ".repeat(depth) + line);
}

function writeEnum(depth, e) {
  const short = e.typeName.split(".").pop();
  emit(depth, `enum ${short} {`);
  const aliases = new Set(e.values.map((v) => v.no)).size !== e.values.length;
  if (aliases) emit(depth + 1, "option allow_alias = true;");
  for (const v of e.values) emit(depth + 1, `${v.name} = ${v.no};`);
  emit(depth, "}");
}

function writeMessage(depth, m) {
  const short = m.typeName.split(".").pop();
  emit(depth, `message ${short} {`);
  for (const child of children.get(m.typeName) ?? []) writeDecl(depth + 1, child);
  const oneofs = new Map();
  for (const f of m.fields.list()) {
    if (f.oneof) {
      if (!oneofs.has(f.oneof.name)) {
        oneofs.set(f.oneof.name, true);
        emit(depth + 1, `oneof ${f.oneof.name} {`);
        for (const g of f.oneof.fields) emit(depth + 2, fieldLine(g));
        emit(depth + 1, "}");
      }
    } else {
      emit(depth + 1, fieldLine(f));
    }
  }
  emit(depth, "}");
}

function writeDecl(depth, name) {
  if (messages.has(name)) writeMessage(depth, messages.get(name));
  else writeEnum(depth, enums.get(name));
}

const version = JSON.parse(
  readFileSync(join(resolve(modules), "@livekit", "protocol", "package.json"), "utf8"),
).version;
out.push("// Generated by tools/media_protocol/generate.mjs from the npm protocol");
out.push(`// package ${version}. Do not edit: run the build again.`);
out.push('syntax = "proto3";');
out.push("package livekit;");
for (const i of [...imports].sort()) out.push(`import "${i}";`);
out.push("");
for (const name of children.get("") ?? []) writeDecl(0, name);
out.push("");

mkdirSync(dirname(output), { recursive: true });
writeFileSync(output, out.join("\n"));
