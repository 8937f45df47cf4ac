'use strict';
// Loading, registration and the constant exports of both modules.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { paths, dlopen, runNode, tmpFile, removeTmp } = require('../helpers');

const MODULES = [
  {
    name: 'kestrune',
    file: paths.kestrune,
    version: '1.0.6',
    keys: ['version', 'copyright', 'getMute', 'setMute', 'setVolumeStep', 'getVolume',
      'setVolume', 'startVolumeKeyListen', 'getDevices', 'setDefaultDevice'],
  },
  {
    name: 'brimwold',
    file: paths.brimwold,
    version: '1.0.2',
    keys: ['version', 'copyright', 'getState'],
  },
];

for (const m of MODULES) {
  test(`${m.name}: exports, in order, all nameless functions`, () => {
    const { exports } = dlopen(m.file);
    assert.deepEqual(Object.keys(exports), m.keys);
    for (const k of m.keys) {
      assert.equal(typeof exports[k], 'function', k);
      assert.equal(exports[k].name, '', `${k}.name`);
    }
  });

  test(`${m.name}: the register function returns the exports object it was given`, () => {
    const given = {};
    const mod = dlopen(m.file, given);
    assert.equal(mod.exports, given);
  });

  test(`${m.name}: version() ignores arguments, this and detachment`, () => {
    const { exports } = dlopen(m.file);
    const { version } = exports;
    const calls = [
      () => exports.version(),
      () => exports.version(1, 'two', null, undefined, {}, [], () => 0, Symbol('s'), 10n),
      () => exports.version.call({ other: true }),
      () => exports.version.apply(null, [1, 2, 3]),
      () => version(),
    ];
    for (const call of calls) assert.equal(call(), m.version);
  });

  test(`${m.name}: copyright() is one fixed non-empty string`, () => {
    const { exports } = dlopen(m.file);
    const first = exports.copyright();
    assert.equal(typeof first, 'string');
    assert.ok(first.length > 0);
    const { copyright } = exports;
    assert.equal(exports.copyright(42, 'x'), first);
    assert.equal(copyright.call({}), first);
    assert.equal(copyright(), first);
  });

  test(`${m.name}: loads and works in a Worker, with functions of its own`, async () => {
    const main = dlopen(m.file).exports;
    const code = `
      const { parentPort, workerData } = require('node:worker_threads');
      const mod = { exports: {} };
      process.dlopen(mod, workerData.file);
      parentPort.postMessage({ keys: Object.keys(mod.exports), version: mod.exports.version() });`;
    const result = await new Promise((resolve, reject) => {
      const w = new Worker(code, { eval: true, workerData: { file: m.file } });
      w.once('message', resolve);
      w.once('error', reject);
    });
    assert.deepEqual(result, { keys: m.keys, version: m.version });
    // Still working in the main thread after the Worker's environment ended.
    assert.equal(main.version(), m.version);
  });
}

test('kestrune: an error while the exports are set fails the load with it', () => {
  const target = {};
  let sets = 0;
  const exports = new Proxy(target, {
    set(t, key, value) {
      sets += 1;
      if (sets === 4) throw new Error(`refused ${String(key)}`);
      t[key] = value;
      return true;
    },
  });
  assert.throws(() => dlopen(paths.kestrune, exports), { message: 'refused setMute' });
  assert.deepEqual(Object.keys(target), ['version', 'copyright', 'getMute']);
  assert.equal(target.version(), '1.0.6');
});

// The host refuses every later set while that error is pending, so only the
// first error can be seen.
test('brimwold: an error while the exports are set fails the load with it', () => {
  const target = {};
  const exports = new Proxy(target, {
    set(t, key, value) {
      if (key === 'copyright') throw new Error('refused copyright');
      t[key] = value;
      return true;
    },
  });
  assert.throws(() => dlopen(paths.brimwold, exports), { message: 'refused copyright' });
  assert.equal(typeof target.version, 'function');
  assert.equal(target.version(), '1.0.2');
  assert.equal(target.copyright, undefined);
});

test('both modules bind to a host executable that is not called node.exe', () => {
  const host = tmpFile('renamed-host.exe');
  fs.copyFileSync(process.execPath, host);
  const script = tmpFile('load.js', `
    const load = (f) => { const m = { exports: {} }; process.dlopen(m, f); return m.exports; };
    const k = load(${JSON.stringify(paths.kestrune)});
    const b = load(${JSON.stringify(paths.brimwold)});
    const s = b.getState();
    console.log(JSON.stringify({ exe: require('node:path').basename(process.execPath),
      k: k.version(), b: b.version(), keys: Object.keys(s) }));`);
  try {
    const r = runNode([script], { exe: host });
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(JSON.parse(r.stdout.trim()), {
      exe: 'renamed-host.exe', k: '1.0.6', b: '1.0.2', keys: ['capital', 'numlock', 'scroll'],
    });
  } finally {
    removeTmp(host);
    removeTmp(script);
  }
});

test('the packages load their prebuilt module through index.js', () => {
  const k = require(path.join(paths.root, 'packages', 'node-kestrune'));
  const b = require(path.join(paths.root, 'packages', 'brimwold'));
  assert.equal(k.version(), '1.0.6');
  assert.equal(b.version(), '1.0.2');
});
