'use strict';
// Time per call of every export on one platform, and of a spawned Windows
// program per call. Usage: node bench/calls.js standin|real OUT.json
const os = require('node:os');
const { spawnSync } = require('node:child_process');
const { open, housekeeper, COM_CALLS, calls, writeJson, log, files } = require('./common');

const [platform, out] = process.argv.slice(2);
if (!['standin', 'real'].includes(platform) || !out) {
  console.error('usage: calls.js standin|real OUT.json');
  process.exit(2);
}

// Endpoint ids for setDefaultDevice on Wine's stack, from another process:
// getDevices here would keep COM initialised before the first measurements.
function realIds() {
  const script = `const m = { exports: {} }; process.dlopen(m, ${JSON.stringify(files.kestrune)});
    console.log(JSON.stringify(m.exports.getDevices().map((d) => d.id)));`;
  const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  const ids = JSON.parse(r.stdout.trim() || '[]');
  if (ids.length === 0) throw new Error(`no playback endpoints on Wine's stack: ${r.stderr}`);
  return [ids[0], ids[1] ?? ids[0]];
}

const env = open(platform);
const fns = calls(env, platform === 'real' ? realIds() : undefined);
const tidy = housekeeper(env.audio);

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];

// Calls faster than 2 µs are timed in batches of about 20 µs, so the timer
// (some 0.3 µs a reading under Wine) does not dominate; each sample is then
// the batch's mean.
function measure(name, fn, { budgetMs = 1000, minSamples = 300, maxSamples = 20000 } = {}) {
  let i = 0;
  let n = 0;
  const w0 = performance.now();
  while (n < 3 || (n < 200 && performance.now() - w0 < 200)) {
    fn(i++);
    if (++n % 500 === 0) tidy();
  }
  tidy();
  // Calibrated after the warm-up, once the call is compiled.
  n = 0;
  const c0 = performance.now();
  while (n < 3 || (n < 5000 && performance.now() - c0 < 30)) {
    fn(i++);
    if (++n % 500 === 0) tidy();
  }
  tidy();
  const guess = ((performance.now() - c0) * 1000) / n;
  const batch = guess < 2 ? Math.ceil(20 / guess) : 1;
  const samples = Math.max(minSamples, Math.min(maxSamples, Math.round((budgetMs * 1000) / (batch * guess))));
  const per = new Float64Array(samples);
  let since = 0;
  for (let s = 0; s < samples; s++) {
    const t0 = performance.now();
    for (let j = 0; j < batch; j++) fn(i++);
    per[s] = ((performance.now() - t0) * 1000) / batch;
    since += batch;
    if (since >= 500) { tidy(); since = 0; }
  }
  tidy();
  const sorted = Array.from(per).sort((a, b) => a - b);
  const mean = sorted.reduce((a, b) => a + b, 0) / samples;
  const r = { samples, batch, medianUs: quantile(sorted, 0.5), p99Us: quantile(sorted, 0.99), meanUs: mean,
    callsPerSec: 1e6 / mean };
  log(`${platform} ${name}: median ${r.medianUs.toFixed(2)} µs, p99 ${r.p99Us.toFixed(2)} µs (${samples}×${batch})`);
  return r;
}

const results = {};
const t0 = Date.now();
if (env.audio && env.audio.apartment() !== 'none') throw new Error('COM is already initialised on this thread');
// The COM-backed calls first, while nothing keeps COM initialised on this
// thread: what a program that never calls getDevices gets.
results['kestrune.version'] = measure('kestrune.version', fns['kestrune.version']);
for (const name of COM_CALLS) results[name] = measure(name, fns[name]);
for (const name of ['kestrune.copyright', 'setVolumeStep', 'brimwold.version', 'brimwold.copyright', 'getState']) {
  results[name] = measure(name, fns[name]);
}
results.spawn = measure('spawn', fns.spawn, { budgetMs: 5000, minSamples: 40, maxSamples: 200 });
results.getDevices = measure('getDevices', fns.getDevices);
// getDevices keeps COM initialised on its thread from here on.
if (env.audio && env.audio.apartment() === 'none') throw new Error('getDevices left COM uninitialised');
for (const name of COM_CALLS) results[`${name}+kept`] = measure(`${name} (COM kept)`, fns[name]);
env.k.setVolumeStep(1);

writeJson(out, {
  platform,
  node: process.version,
  arch: process.arch,
  cpus: os.cpus().length,
  seconds: (Date.now() - t0) / 1000,
  results,
});
