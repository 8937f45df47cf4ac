'use strict';
// What the benchmark runs in the Windows host: the modules, the stand-in's
// simulated machine, and one entry per measured call.
const path = require('node:path');
const fs = require('node:fs');
const { spawnSync } = require('node:child_process');
const { paths: files, dlopen } = require('../test/helpers');

const load = (file) => dlopen(file).exports;

const ENDPOINTS = [
  { id: '{0.0.0.00000000}.{bench-speakers}', name: 'Speakers', level: 0.5 },
  { id: '{0.0.0.00000000}.{bench-headphones}', name: 'Headphones', level: 0.5 },
];

// The platform under test: "standin" loads the stand-in and gives it two
// endpoints; "real" leaves Wine's own audio stack alone.
function open(platform) {
  const k = load(files.kestrune);
  const b = load(files.brimwold);
  let audio = null;
  if (platform === 'standin') {
    audio = load(files.standin);
    audio.reset();
    for (const ep of ENDPOINTS) audio.addEndpoint(ep);
    audio.setDefault('render', 'console', ENDPOINTS[0].id);
  }
  return { k, b, audio };
}

// The stand-in logs every COM call; clearing keeps its log from growing
// (the vector keeps its capacity, so it settles during the warm-up).
function housekeeper(audio) {
  return audio ? () => audio.clearLog() : () => {};
}

// The COM-backed calls: each initialises COM on the calling thread and ends
// it again, unless something (getDevices) keeps the thread initialised.
const VOLUME_CALLS = ['getMute', 'setMute', 'getVolume', 'setVolume'];
const COM_CALLS = [...VOLUME_CALLS, 'setDefaultDevice'];

// The same four as the bare Core Audio sequence each has to make (the key
// fixture's), with the same arguments, to set the module beside.
function bareCalls(keys) {
  const b = keys.bareVolume;
  return {
    getMute: () => b.getMute(),
    setMute: (i) => b.setMute((i & 1) === 1),
    getVolume: () => b.getVolume(),
    setVolume: (i) => b.setVolume((i & 1) ? 40 : 60),
  };
}

// name -> function of the call index; the setters alternate between two
// values so that every call changes something. ids: two endpoint ids for
// setDefaultDevice (the stand-in's by default).
function calls({ k, b }, ids = ENDPOINTS.map((e) => e.id)) {
  const cmd = path.join(process.env.SystemRoot || 'C:\\windows', 'system32', 'cmd.exe');
  return {
    'kestrune.version': () => k.version(),
    'kestrune.copyright': () => k.copyright(),
    getMute: () => k.getMute(),
    setMute: (i) => k.setMute((i & 1) === 1),
    setVolumeStep: (i) => k.setVolumeStep(1 + (i & 1)),
    getVolume: () => k.getVolume(),
    setVolume: (i) => k.setVolume((i & 1) ? 40 : 60),
    getDevices: () => k.getDevices(),
    setDefaultDevice: (i) => k.setDefaultDevice(ids[i & 1]),
    'brimwold.version': () => b.version(),
    'brimwold.copyright': () => b.copyright(),
    getState: () => b.getState(),
    spawn: () => {
      const r = spawnSync(cmd, ['/c', 'exit 0'], { stdio: 'ignore', windowsHide: true });
      if (r.status !== 0) throw new Error(`cmd.exe exited ${r.status}: ${r.error ?? ''}`);
    },
  };
}

function writeJson(file, data) {
  fs.mkdirSync(path.dirname(path.resolve(file)), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(data, null, 2) + '\n');
}

const log = (...a) => console.error('[bench]', ...a);

// Nearest-rank quantile of a sorted array.
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
const median = (values) => quantile(Float64Array.from(values).sort(), 0.5);

// Timings in µs: count, median, p99, largest, mean and the rate the mean gives.
function summary(values) {
  const sorted = Float64Array.from(values).sort();
  const mean = sorted.reduce((a, b) => a + b, 0) / sorted.length;
  return { samples: sorted.length, medianUs: quantile(sorted, 0.5), p99Us: quantile(sorted, 0.99),
    maxUs: sorted[sorted.length - 1], meanUs: mean, callsPerSec: 1e6 / mean };
}

module.exports = { files, load, open, housekeeper, VOLUME_CALLS, COM_CALLS, calls, bareCalls, quantile, median,
  summary, writeJson, log, ENDPOINTS };
