// Stand-in `ty server`: sits between brevant and pyright's language server and makes the
// conversation mean what brevant expects of `ty`.
//
// Usage: node proxy.js <path of pyright-langserver>
//
// Every message passes through unchanged except two:
// - brevant's `initialize` additionally declares the `workspace.configuration` capability, so
//   that pyright asks for its settings, and dynamically registered pull diagnostics, so that
//   pyright checks no opened document in the background: it would compute diagnostics nobody
//   reads, between the definition queries that brevant waits for;
// - pyright's `workspace/configuration` requests are answered here, never forwarded: the
//   paths of `initializationOptions.configuration.environment.extra-paths` become
//   `python.analysis.extraPaths`, `initializationOptions.configuration.environment.python` (the
//   interpreter brevant's probe found) becomes `python.pythonPath`, so that pyright asks that
//   interpreter for its search paths instead of whatever `python3` is first on PATH (a pyenv
//   shim takes a second per start, and pyright starts it more than once), and type checking
//   is off.
// The pull diagnostics and a larger young generation for pyright's Node (below) only save
// time; BREVANT_TY_PROXY_PLAIN=1 leaves both out, for comparisons (bench/ty_conversation.sh).
// With the pull diagnostics pyright registers the capability and asks brevant to refresh its
// diagnostics now and then; brevant answers such requests with null.
// Other shortcuts were measured and dropped: a cache of answers (brevant never repeats a
// query), and several pyright processes answering the likely next queries ahead, which is
// much faster but not answer for answer the same: what pyright infers for a name can depend
// on what it has evaluated before, and a process that skipped earlier queries answers some
// queries with nothing where one pyright that saw them all finds the definition.
// When brevant's side ends (or kills this process), pyright's input ends and it exits; when
// pyright ends, this process ends with it. No language server outlives the proxy.
'use strict';

const { spawn } = require('child_process');

const langserver = process.argv[2];
if (!langserver) {
  process.stderr.write('usage: proxy.js <pyright-langserver>\n');
  process.exit(2);
}

let extraPaths = [];
let pythonPath;
const plain = process.env.BREVANT_TY_PROXY_PLAIN === '1';

// Splits a byte stream into LSP bodies; calls onBody(Buffer) for each complete message.
function framer(onBody) {
  let pending = Buffer.alloc(0);
  return (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    for (;;) {
      const end = pending.indexOf('\r\n\r\n');
      if (end < 0) return;
      const header = pending.subarray(0, end).toString('latin1');
      const match = /^content-length:\s*(\d+)\s*$/im.exec(header);
      const length = match ? Number(match[1]) : 0;
      if (pending.length < end + 4 + length) return;
      const body = pending.subarray(end + 4, end + 4 + length);
      pending = pending.subarray(end + 4 + length);
      onBody(body);
    }
  };
}

function frame(body) {
  return Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`, 'ascii'), body]);
}

function parse(body) {
  try {
    return JSON.parse(body.toString('utf8'));
  } catch {
    return undefined;
  }
}

function settingsFor(section) {
  const analysis = { extraPaths, typeCheckingMode: 'off', diagnosticMode: 'openFilesOnly' };
  if (section === 'python') return pythonPath === undefined ? { analysis } : { analysis, pythonPath };
  if (section === 'python.analysis') return analysis;
  return null;
}

// pyright allocates heavily while it evaluates types: a larger young generation lets V8's
// scavenger run less often (a garbage-collector setting, so no answer changes).
const serverEnv = { ...process.env };
if (!plain) serverEnv.NODE_OPTIONS = [process.env.NODE_OPTIONS, '--max-semi-space-size=64'].filter(Boolean).join(' ');
const server = spawn(langserver, ['--stdio'], { stdio: ['pipe', 'pipe', 'inherit'], env: serverEnv });
server.on('error', (error) => {
  process.stderr.write(`ty stand-in: could not start ${langserver}: ${error.message}\n`);
  process.exit(1);
});
server.on('exit', (code, signal) => process.exit(code ?? (signal ? 1 : 0)));
// A server that has already gone cannot be written to; its exit ends us anyway.
server.stdin.on('error', () => {});
process.stdout.on('error', () => server.kill('SIGKILL'));

// Only the two kinds of message above are read; every other body, the documents brevant
// announces above all (most of the traffic), passes on unparsed. A body that merely spells the
// method's name is parsed and passed on unchanged.
function mayBe(body, method) {
  return body.includes(`"${method}"`) ? parse(body) : undefined;
}

process.stdin.on(
  'data',
  framer((body) => {
    const message = mayBe(body, 'initialize');
    if (message && message.method === 'initialize' && message.params && typeof message.params === 'object') {
      const environment = message.params.initializationOptions?.configuration?.environment;
      const paths = environment?.['extra-paths'];
      if (Array.isArray(paths)) extraPaths = paths.filter((p) => typeof p === 'string');
      if (typeof environment?.python === 'string') pythonPath = environment.python;
      const capabilities = (message.params.capabilities ??= {});
      capabilities.workspace = { ...(capabilities.workspace ?? {}), configuration: true };
      if (!plain) {
        const textDocument = (capabilities.textDocument ??= {});
        textDocument.diagnostic = { ...(textDocument.diagnostic ?? {}), dynamicRegistration: true };
      }
      body = Buffer.from(JSON.stringify(message), 'utf8');
    }
    server.stdin.write(frame(body));
  }),
);
process.stdin.on('end', () => server.stdin.end());

server.stdout.on(
  'data',
  framer((body) => {
    const message = mayBe(body, 'workspace/configuration');
    if (message && message.method === 'workspace/configuration' && message.id !== undefined) {
      const items = Array.isArray(message.params?.items) ? message.params.items : [];
      const result = items.map((item) => settingsFor(item?.section));
      server.stdin.write(frame(Buffer.from(JSON.stringify({ jsonrpc: '2.0', id: message.id, result }), 'utf8')));
      return;
    }
    process.stdout.write(frame(body));
  }),
);

for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  process.on(signal, () => {
    server.kill('SIGKILL');
    process.exit(1);
  });
}
