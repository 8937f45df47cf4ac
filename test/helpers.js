'use strict';
// Shared paths and small utilities of the tests that run in the Windows host.
const path = require('node:path');
const fs = require('node:fs');
const os = require('node:os');
const { spawnSync, spawn } = require('node:child_process');
const { Worker } = require('node:worker_threads');

const ROOT = path.resolve(__dirname, '..');
const BUILD = path.join(ROOT, 'build');
const paths = {
  root: ROOT,
  kestrune: path.join(ROOT, 'packages', 'node-kestrune', 'prebuilds', 'win32-ia32', 'kestrune.node'),
  brimwold: path.join(ROOT, 'packages', 'brimwold', 'prebuilds', 'win32-ia32', 'brimwold.node'),
  keys: path.join(BUILD, 'test-native', 'keys.node'),
  standin: path.join(BUILD, 'test-native', 'standin-audio.dll'),
};

// Loads a native module into a module object of our own, so the test sees
// what the register function did with the exports it was given.
function dlopen(file, exportsObject = {}) {
  const mod = { exports: exportsObject };
  process.dlopen(mod, file);
  return mod;
}

const VK = {
  CAPITAL: 0x14, NUMLOCK: 0x90, SCROLL: 0x91,
  VOLUME_MUTE: 0xad, VOLUME_DOWN: 0xae, VOLUME_UP: 0xaf,
};

// Runs a script in a child host process and returns { status, stdout, stderr }.
function runNode(args, { exe = process.execPath, timeout = 60000, env } = {}) {
  const r = spawnSync(exe, args, { encoding: 'utf8', timeout, env: env ?? process.env });
  return { status: r.status, signal: r.signal, stdout: r.stdout ?? '', stderr: r.stderr ?? '', error: r.error };
}

// A file in a folder of its own under the temp folder. removeTmp(file) drops
// the folder; whatever is left goes when this process exits.
const tmpDirs = new Set();
// A file of a host that has just exited can stay busy for a moment on Windows.
const rmDir = (dir) => fs.rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 50 });
function removeTmp(file) {
  const dir = path.dirname(file);
  if (!tmpDirs.has(dir)) return;
  try {
    rmDir(dir);
    tmpDirs.delete(dir);
  } catch { /* still busy: the exit handler tries again */ }
}
process.on('exit', () => {
  for (const dir of tmpDirs) {
    try { rmDir(dir); } catch { /* a busy file must not change the exit status */ }
  }
});

function tmpFile(name, contents) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kb-'));
  tmpDirs.add(dir);
  const file = path.join(dir, name);
  if (contents !== undefined) fs.writeFileSync(file, contents);
  return file;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Busy-waits the JavaScript thread, so nothing queued for it runs meanwhile.
function blockFor(ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) { /* keep the thread busy */ }
}

async function waitFor(pred, { timeout = 5000, interval = 10, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = pred();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

// Arguments of every kind, as { label, value }. The hostile ones count every
// touch: a type check must never reach their traps or conversions.
function oddValues() {
  let touches = 0;
  const trap = () => { touches += 1; throw new Error('hostile value touched'); };
  const values = [
    ['undefined', undefined], ['null', null], ['true', true], ['false', false],
    ['0', 0], ['-0', -0], ['-1', -1], ['0.5', 0.5], ['NaN', NaN], ['Infinity', Infinity],
    ['2**31', 2 ** 31], ['2**32 + 40', 2 ** 32 + 40], ["''", ''], ["'40'", '40'],
    ['a 100,000-character string', 'x'.repeat(100000)], ['a Symbol', Symbol('odd')], ['10n', 10n],
    ['{}', {}], ['[]', []], ['a function', function odd() {}],
    // The handler is a Proxy too: looking up any trap throws.
    ['a Proxy whose traps throw', new Proxy({}, new Proxy({}, { get: trap }))],
    ['an object whose valueOf and toString throw', { valueOf: trap, toString: trap }],
  ].map(([label, value]) => ({ label, value }));
  return { values, touches: () => touches };
}

// The product's percent of a level: level × 100 in single precision, rounded
// to nearest, halves away from zero.
function percentOf(level) {
  const p = Math.fround(level * 100);
  return Math.sign(p) * Math.floor(Math.abs(p) + 0.5);
}

// A child host process running SCRIPT, with load(file) and paths defined:
// a crash there shows as an exit code instead of ending the test runner.
function child(script, { timeout = 30000, execArgv = [] } = {}) {
  const file = tmpFile('child.js', `
    const load = (f) => { const m = { exports: {} }; process.dlopen(m, f); return m.exports; };
    const paths = ${JSON.stringify(paths)};
    ${script}`);
  const proc = spawn(process.execPath, [...execArgv, file], { stdio: ['ignore', 'pipe', 'pipe'] });
  const out = { stdout: '', stderr: '', code: undefined, signal: undefined, proc };
  proc.stdout.on('data', (d) => { out.stdout += d; });
  proc.stderr.on('data', (d) => { out.stderr += d; });
  out.exited = new Promise((resolve) => {
    const timer = setTimeout(() => proc.kill(), timeout);
    proc.on('exit', (code, signal) => {
      clearTimeout(timer);
      removeTmp(file);
      out.code = code; out.signal = signal;
      resolve(out);
    });
  });
  return out;
}

// Runs CODE, a function body, in a Worker with the stand-in as \`audio\` and
// kestrune as \`k\`; resolves with what it returns once the Worker has exited,
// so its environment's cleanup has run.
function inWorker(code) {
  const src = `
    const { parentPort, workerData } = require('node:worker_threads');
    const load = (f) => { const m = { exports: {} }; process.dlopen(m, f); return m.exports; };
    const audio = load(workerData.standin);
    const k = load(workerData.kestrune);
    const out = (() => { ${code} })();
    parentPort.postMessage(out);`;
  return new Promise((resolve, reject) => {
    const w = new Worker(src, { eval: true, workerData: { standin: paths.standin, kestrune: paths.kestrune } });
    let result;
    w.once('message', (m) => { result = m; });
    w.once('error', reject);
    w.once('exit', (code) => (code === 0 ? resolve(result) : reject(new Error(`worker exit ${code}`))));
  });
}

module.exports = {
  paths, dlopen, VK, runNode, tmpFile, removeTmp, sleep, blockFor, waitFor, spawn, oddValues, percentOf, child, inWorker,
};
