// Stand-in `ty server`: sits between brevant and pyright's language server and makes the
// conversation mean what brevant expects of `ty`.
//
// Usage: node proxy.js <path of pyright-langserver>
//
// What brevant sees is pyright's conversation with two changes:
// - brevant's `initialize` additionally declares the `workspace.configuration` capability, so
//   that pyright asks for its settings;
// - pyright's `workspace/configuration` requests are answered here, never forwarded: the
//   paths of `initializationOptions.configuration.environment.extra-paths` become
//   `python.analysis.extraPaths`, and type checking is off.
//
// Two shortcuts save time without changing an answer (BREVANT_TY_PROXY_PLAIN=1 switches both
// off, and then every other message passes through unchanged):
// - `initialize` also declares dynamically registered pull diagnostics, so that pyright checks
//   no opened document in the background: it would compute diagnostics nobody reads, between
//   the definition queries that brevant waits for. Requests and notifications of the server
//   are then answered (null) or dropped here instead of being forwarded.
// - Several pyright processes ("workers", BREVANT_TY_PROXY_WORKERS, by default half the
//   processors, at most 4 and one per 4 GiB of memory) each see every document. brevant asks
//   one definition query at a time, in the order of its documents and, within a document, in
//   text order, at the names of calls through a method's first parameter; while it waits,
//   idle workers answer the queries it is likely to ask next, found in the documents' text
//   (see `predictedQueries`). A query that was answered ahead gets that answer, which is what
//   pyright says for the same document text and position; one being answered ahead is
//   waited for; any other goes to an idle worker. A guess that is never asked costs only
//   time.
// When brevant's side ends (or kills this process), pyright's input ends and it exits; when
// the first pyright ends, this process ends with it. No language server outlives the proxy.
'use strict';

const { spawn } = require('child_process');
const os = require('os');

const langserver = process.argv[2];
if (!langserver) {
  process.stderr.write('usage: proxy.js <pyright-langserver>\n');
  process.exit(2);
}

const plain = process.env.BREVANT_TY_PROXY_PLAIN === '1';
let extraPaths = [];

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

function encode(message) {
  return frame(Buffer.from(JSON.stringify(message), 'utf8'));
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
  if (section === 'python') return { analysis };
  if (section === 'python.analysis') return analysis;
  return null;
}

function configurationResult(message) {
  const items = Array.isArray(message.params?.items) ? message.params.items : [];
  return items.map((item) => settingsFor(item?.section));
}

// Reads brevant's `initialize`: keeps the extra paths and adds the capabilities we rely on.
function rewriteInitialize(message) {
  const paths = message.params.initializationOptions?.configuration?.environment?.['extra-paths'];
  if (Array.isArray(paths)) extraPaths = paths.filter((p) => typeof p === 'string');
  const capabilities = (message.params.capabilities ??= {});
  capabilities.workspace = { ...(capabilities.workspace ?? {}), configuration: true };
  if (!plain) {
    const textDocument = (capabilities.textDocument ??= {});
    textDocument.diagnostic = { ...(textDocument.diagnostic ?? {}), dynamicRegistration: true };
  }
}

function isInitialize(message) {
  return message && message.method === 'initialize' && message.params && typeof message.params === 'object';
}

for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  process.on(signal, () => {
    for (const child of children) child.kill('SIGKILL');
    process.exit(1);
  });
}
const children = [];

if (plain) {
  runPlain();
} else {
  runWithWorkers();
}

// The conversation passed through as it is, but for the configuration.
function runPlain() {
  const server = spawn(langserver, ['--stdio'], { stdio: ['pipe', 'pipe', 'inherit'] });
  children.push(server);
  server.on('error', (error) => {
    process.stderr.write(`ty stand-in: could not start ${langserver}: ${error.message}\n`);
    process.exit(1);
  });
  server.on('exit', (code, signal) => process.exit(code ?? (signal ? 1 : 0)));
  // A server that has already gone cannot be written to; its exit ends us anyway.
  server.stdin.on('error', () => {});
  process.stdout.on('error', () => server.kill('SIGKILL'));

  process.stdin.on(
    'data',
    framer((body) => {
      const message = parse(body);
      if (isInitialize(message)) {
        rewriteInitialize(message);
        body = Buffer.from(JSON.stringify(message), 'utf8');
      }
      server.stdin.write(frame(body));
    }),
  );
  process.stdin.on('end', () => server.stdin.end());

  server.stdout.on(
    'data',
    framer((body) => {
      const message = parse(body);
      if (message && message.method === 'workspace/configuration' && message.id !== undefined) {
        server.stdin.write(encode({ jsonrpc: '2.0', id: message.id, result: configurationResult(message) }));
        return;
      }
      process.stdout.write(frame(body));
    }),
  );
}

function workerCount() {
  const asked = Number(process.env.BREVANT_TY_PROXY_WORKERS);
  if (Number.isInteger(asked) && asked >= 1) return Math.min(asked, 16);
  const processors = typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;
  const byMemory = Math.floor(os.totalmem() / 2 ** 32);
  return Math.max(1, Math.min(4, Math.floor(processors / 2), byMemory));
}

// The positions of a document where brevant will probably ask for a definition: the method
// name of every call `N.m(` and `N.a.m(` inside a top-level class, N being the first parameter
// of some function in one. Positions are LSP ones (0-based line, UTF-16 character), counted
// the way brevant counts them (lines end at LF, CR LF and a lone CR). Misses and extra
// guesses cost time only, never an answer.
function predictedQueries(text) {
  const regions = [];
  let start = -1;
  const lineStart = /^(\S.*)$/gm;
  for (let match; (match = lineStart.exec(text)); ) {
    const line = match[1];
    if (start >= 0 && !/^[#)\]}"']/.test(line)) {
      regions.push([start, match.index]);
      start = -1;
    }
    if (start < 0 && /^class\b/.test(line)) start = match.index;
  }
  if (start >= 0) regions.push([start, text.length]);
  const names = new Set();
  const firstParameter = /\bdef\s+\w+\s*\(\s*(?:\*\s*)?(\w+)/g;
  for (const [from, to] of regions) {
    const region = text.slice(from, to);
    for (let match; (match = firstParameter.exec(region)); ) names.add(match[1]);
  }
  if (names.size === 0) return [];
  const alternatives = [...names].map((name) => name.replace(/[^\w]/g, '')).join('|');
  const call = new RegExp(`(?<![\\w.])(?:${alternatives})\\s*\\.\\s*(?:\\w+\\s*\\.\\s*)?(\\w+)\\s*\\(`, 'g');
  const offsets = [];
  for (const [from, to] of regions) {
    const region = text.slice(from, to);
    for (let match; (match = call.exec(region)); ) {
      offsets.push(from + match.index + match[0].lastIndexOf(match[1], match[0].length - 1));
    }
  }
  // One pass over the text turns the sorted offsets into positions.
  const positions = [];
  let line = 0;
  let lineAt = 0;
  let at = 0;
  for (const offset of offsets) {
    for (; at < offset; at++) {
      const c = text.charCodeAt(at);
      if (c === 10 || (c === 13 && text.charCodeAt(at + 1) !== 10)) {
        line++;
        lineAt = at + 1;
      }
    }
    // JavaScript strings are UTF-16 already: the character is the distance in code units.
    positions.push({ line, character: offset - lineAt });
  }
  return positions;
}

function queryKey(uri, version, position) {
  return `${version}:${position?.line}:${position?.character}:${uri}`;
}

function runWithWorkers() {
  const count = workerCount();
  const speculate = count > 1;
  const workers = [];
  const documents = new Map(); // uri -> version
  const guesses = []; // keys in the order brevant will probably ask them
  const guessIndex = new Map(); // key -> index in guesses
  const params = new Map(); // key -> definition params
  const guessedDocuments = []; // { start, end }: each document's guesses, a range of `guesses`
  let cursor = 0; // guesses before it are behind brevant
  let nextDocument = 0; // the first document no worker has taken yet
  let guessing = speculate;
  const answered = new Map(); // key -> reply of a worker (result or error), answered ahead
  // key -> the latest request for it: { worker, params, waiting: brevant's id, stale }
  const inFlight = new Map();
  let initialize;

  // One pyright process. Its messages wait in `outbox` until it has answered `initialize`.
  function startWorker(primary) {
    const child = spawn(langserver, ['--stdio'], { stdio: ['pipe', 'pipe', 'inherit'] });
    children.push(child);
    const worker = { child, primary, ready: false, outbox: [], handlers: new Map(), nextId: 1, busy: 0, alive: true };
    child.on('error', (error) => {
      if (primary) {
        process.stderr.write(`ty stand-in: could not start ${langserver}: ${error.message}\n`);
        process.exit(1);
      }
      retire(worker);
    });
    child.on('exit', (code, signal) => {
      if (primary) process.exit(code ?? (signal ? 1 : 0));
      retire(worker);
    });
    child.stdin.on('error', () => {});
    child.stdout.on(
      'data',
      framer((body) => {
        const message = parse(body);
        if (!message) return;
        if (message.method !== undefined) {
          // Requests of the server get their answer here; its notifications are not needed.
          if (message.id !== undefined) {
            const result = message.method === 'workspace/configuration' ? configurationResult(message) : null;
            child.stdin.write(encode({ jsonrpc: '2.0', id: message.id, result }));
          }
          return;
        }
        const handler = worker.handlers.get(message.id);
        if (!handler) return;
        worker.handlers.delete(message.id);
        worker.busy--;
        handler(message);
        pump();
      }),
    );
    workers.push(worker);
    return worker;
  }

  function write(worker, message) {
    if (!worker.alive) return;
    if (worker.ready || message.method === 'initialize') {
      worker.child.stdin.write(encode(message));
    } else {
      worker.outbox.push(message);
    }
  }

  function request(worker, method, requestParams, handler) {
    const id = worker.nextId++;
    worker.handlers.set(id, handler);
    worker.busy++;
    write(worker, { jsonrpc: '2.0', id, method, params: requestParams });
  }

  function broadcast(message) {
    for (const worker of workers) write(worker, message);
  }

  function reply(id, answer) {
    const message = { jsonrpc: '2.0', id };
    if (answer.error !== undefined) message.error = answer.error;
    else message.result = answer.result ?? null;
    process.stdout.write(encode(message));
  }

  function initializeWorker(worker, onReady) {
    request(worker, 'initialize', initialize.params, (answer) => {
      worker.ready = true;
      for (const message of worker.outbox) worker.child.stdin.write(encode(message));
      worker.outbox = [];
      onReady(answer);
    });
  }

  // A worker that has gone: queries it was answering for brevant go to another one.
  function retire(worker) {
    if (!worker.alive) return;
    worker.alive = false;
    worker.handlers.clear();
    for (const [key, flight] of [...inFlight]) {
      if (flight.worker !== worker) continue;
      inFlight.delete(key);
      if (flight.waiting !== undefined) ask(flight.waiting, flight.params, key);
    }
  }

  function idleWorker() {
    let best;
    for (const worker of workers) {
      if (!worker.alive || !worker.ready) continue;
      if (best === undefined || worker.busy < best.busy) best = worker;
    }
    return best ?? workers[0];
  }

  // brevant's query, answered by a worker.
  function ask(id, queryParams, key) {
    const worker = idleWorker();
    const flight = { worker, params: queryParams, waiting: id, stale: false };
    inFlight.set(key, flight);
    request(worker, 'textDocument/definition', queryParams, (answer) => {
      if (inFlight.get(key) === flight) inFlight.delete(key);
      reply(id, answer);
    });
  }

  // The next guess for a worker: it keeps to one document until it has answered all its
  // guesses there (a worker that has just worked on a module answers its next query
  // cheapest), then takes the next document nobody has taken, ahead of brevant.
  function nextGuess(worker) {
    for (;;) {
      if (worker.at !== undefined) {
        if (worker.at < cursor) worker.at = cursor;
        while (worker.at < worker.end && (answered.has(guesses[worker.at]) || inFlight.has(guesses[worker.at]))) {
          worker.at++;
        }
        if (worker.at < worker.end) return guesses[worker.at++];
      }
      while (nextDocument < guessedDocuments.length && guessedDocuments[nextDocument].end <= cursor) nextDocument++;
      if (nextDocument >= guessedDocuments.length) {
        worker.at = undefined;
        return undefined;
      }
      const document = guessedDocuments[nextDocument++];
      worker.at = document.start;
      worker.end = document.end;
    }
  }

  // Hands the next guesses to idle workers, one at a time each.
  function pump() {
    if (!guessing) return;
    for (const worker of workers) {
      if (!worker.alive || !worker.ready || worker.busy > 0) continue;
      const key = nextGuess(worker);
      if (key === undefined) continue;
      const flight = { worker, params: params.get(key), waiting: undefined, stale: false };
      inFlight.set(key, flight);
      request(worker, 'textDocument/definition', flight.params, (answer) => {
        if (inFlight.get(key) === flight) inFlight.delete(key);
        if (flight.waiting !== undefined) reply(flight.waiting, answer);
        else if (!flight.stale) answered.set(key, answer);
      });
    }
  }

  // Any change of a document outdates what was answered ahead: from then on nothing is.
  function stopGuessing() {
    guessing = false;
    guesses.length = 0;
    guessedDocuments.length = 0;
    guessIndex.clear();
    params.clear();
    answered.clear();
    for (const flight of inFlight.values()) {
      if (flight.waiting === undefined) flight.stale = true;
    }
  }

  function onDefinition(message) {
    const uri = message.params?.textDocument?.uri;
    const key = queryKey(uri, documents.get(uri), message.params?.position);
    const index = guessIndex.get(key);
    if (index !== undefined && index + 1 > cursor) cursor = index + 1;
    const early = answered.get(key);
    if (early !== undefined) {
      answered.delete(key);
      reply(message.id, early);
      return;
    }
    const flight = inFlight.get(key);
    if (flight !== undefined && flight.waiting === undefined && !flight.stale) {
      flight.waiting = message.id;
      return;
    }
    ask(message.id, message.params, key);
  }

  const primary = startWorker(true);
  process.stdout.on('error', () => {
    for (const child of children) child.kill('SIGKILL');
  });
  process.stdin.on('end', () => {
    for (const worker of workers) worker.child.stdin.end();
  });

  process.stdin.on(
    'data',
    framer((body) => {
      const message = parse(body);
      if (!message) {
        primary.child.stdin.write(frame(body));
        return;
      }
      if (isInitialize(message) && initialize === undefined) {
        rewriteInitialize(message);
        initialize = message;
        initializeWorker(primary, (answer) => reply(message.id, answer));
        for (let i = 1; i < count; i++) initializeWorker(startWorker(false), () => pump());
        return;
      }
      if (message.method === 'textDocument/definition' && message.id !== undefined && initialize !== undefined) {
        onDefinition(message);
        pump();
        return;
      }
      if (message.id !== undefined && message.method !== undefined) {
        // Any other request (`shutdown` among them) is the first worker's to answer.
        request(primary, message.method, message.params, (answer) => reply(message.id, answer));
        return;
      }
      broadcast(message);
      if (message.method === 'textDocument/didOpen') {
        const document = message.params?.textDocument;
        if (document && typeof document.uri === 'string' && typeof document.text === 'string') {
          if (documents.has(document.uri)) {
            stopGuessing();
          } else if (guessing) {
            documents.set(document.uri, document.version);
            const start = guesses.length;
            for (const position of predictedQueries(document.text)) {
              const key = queryKey(document.uri, document.version, position);
              if (guessIndex.has(key)) continue;
              guessIndex.set(key, guesses.length);
              guesses.push(key);
              params.set(key, { textDocument: { uri: document.uri }, position });
            }
            if (guesses.length > start) guessedDocuments.push({ start, end: guesses.length });
          }
        }
        pump();
      } else if (message.method !== 'initialized') {
        stopGuessing();
      }
    }),
  );
}
