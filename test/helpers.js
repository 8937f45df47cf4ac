'use strict';
// Shared paths and small utilities of the tests that run in the Windows host.
const path = require('node:path');
const fs = require('node:fs');
const os = require('node:os');
const { spawnSync, spawn } = require('node:child_process');

const ROOT = path.resolve(__dirname, '..');
const BUILD = process.env.KB_BUILD_WIN || path.join(ROOT, 'build');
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

function tmpFile(name, contents) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kb-'));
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

module.exports = { paths, dlopen, VK, runNode, tmpFile, sleep, blockFor, waitFor, spawn };
