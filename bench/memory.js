'use strict';
// The host's private bytes before and after 100,000 calls of each function,
// each function in a fresh host process of its own, a few at a time.
// Usage: node bench/memory.js standin|real OUT.json
const { spawn } = require('node:child_process');
const { open, load, files, housekeeper, calls, writeJson, log } = require('./common');

const CALLS = 100000;
const WARMUP = 10000;
// More at once only queue on the prefix's single wineserver.
const PARALLEL = 4;
// Slowest first, so the pool ends evenly.
const ORDER = ['setDefaultDevice', 'getMute', 'setMute', 'getVolume', 'setVolume', 'getState', 'getDevices',
  'kestrune.version', 'kestrune.copyright', 'setVolumeStep', 'brimwold.version', 'brimwold.copyright'];

const [platform, out, one] = process.argv.slice(2);
if (!['standin', 'real'].includes(platform) || !out) {
  console.error('usage: memory.js standin|real OUT.json');
  process.exit(2);
}

// One function in this process: COM is kept initialised by one getDevices
// call first (100,000 calls that each set COM up and tear it down again
// would take minutes), then a warm-up of the call and of the JavaScript heap
// (a million short-lived objects), so that the heap and the stand-in's log
// have reached their working size before the first reading: without it the
// first 100,000 calls of even version() grow the host by some 1.5 MB, the
// next ones by nothing.
function measureOne(name) {
  const env = open(platform);
  const keys = load(files.keys);
  const tidy = housekeeper(env.audio);
  const ids = platform === 'real' ? env.k.getDevices().map((d) => d.id) : undefined;
  const fn = calls(env, ids && [ids[0], ids[1] ?? ids[0]])[name];
  env.k.getDevices();
  const settle = () => { global.gc(); global.gc(); };
  let i = 0;
  for (; i < WARMUP; i++) {
    fn(i);
    if (i % 1000 === 999) tidy();
  }
  tidy();
  let sink = 0;
  for (let n = 0; n < 1e6; n++) sink += { n, text: `x${n}` }.text.length;
  if (sink === 0) throw new Error('unreachable');
  settle();
  const before = keys.privateBytes();
  const t0 = performance.now();
  for (let n = 0; n < CALLS; n++, i++) {
    fn(i);
    if (n % 1000 === 999) tidy();
  }
  const seconds = (performance.now() - t0) / 1000;
  tidy();
  settle();
  const after = keys.privateBytes();
  env.k.setVolumeStep(1);
  return { before, after, growth: after - before, calls: CALLS, seconds };
}

function child(name) {
  return new Promise((resolve) => {
    const p = spawn(process.execPath, ['--expose-gc', __filename, platform, out, name],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    p.stdout.on('data', (d) => { stdout += d; });
    p.stderr.on('data', (d) => { stderr += d; });
    p.on('exit', (code) => {
      const line = stdout.split('\n').find((l) => l.startsWith('KB-MEM '));
      if (code !== 0 || !line) resolve({ error: `exit ${code}: ${stderr.trim().slice(-500)}` });
      else resolve(JSON.parse(line.slice('KB-MEM '.length)));
    });
  });
}

async function main() {
  const results = {};
  const queue = ORDER.slice();
  const t0 = Date.now();
  await Promise.all(Array.from({ length: PARALLEL }, async () => {
    while (queue.length > 0) {
      const name = queue.shift();
      const r = await child(name);
      results[name] = r;
      if (r.error) log(`${platform} memory ${name}: ${r.error}`);
      else log(`${platform} memory ${name}: ${(r.growth / 1024).toFixed(0)} KiB over ${r.calls} calls (${r.seconds.toFixed(1)} s)`);
    }
  }));
  writeJson(out, { platform, calls: CALLS, warmup: WARMUP, seconds: (Date.now() - t0) / 1000, results });
}

if (one) {
  if (typeof global.gc !== 'function') throw new Error('run with --expose-gc');
  console.log('KB-MEM ' + JSON.stringify(measureOne(one)));
} else {
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });
}
