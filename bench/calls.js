'use strict';
// Time per call of every export on one platform, the four volume functions
// beside the bare COM sequence each has to make, and a spawned Windows
// program per call. Usage: node bench/calls.js standin|real OUT.json
const os = require('node:os');
const { spawnSync } = require('node:child_process');
const {
  open, load, housekeeper, VOLUME_CALLS, COM_CALLS, calls, bareCalls, median, summary, writeJson, log, files, ENDPOINTS,
} = require('./common');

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
const bare = bareCalls(load(files.keys));
const tidy = housekeeper(env.audio);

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
  const r = { ...summary(per), batch };
  log(`${platform} ${name}: median ${r.medianUs.toFixed(2)} µs, p99 ${r.p99Us.toFixed(2)} µs (${samples}×${batch})`);
  return r;
}

// A volume function and its bare sequence in turns: BATCH calls of one, then
// BATCH of the other, which goes first swapping every round, so that drift
// and the machine's other load hit both alike. The ratio is of the two
// medians of batch times; every call is timed as well, for the table.
function paired(name, { batch = 4, rounds = 300 } = {}) {
  const sides = [fns[name], bare[name]].map((fn) => ({ fn, i: 0, batches: [], calls: [] }));
  for (let w = 0; w < 20; w++) for (const side of sides) side.fn(side.i++);
  tidy();
  for (let r = 0; r < rounds; r++) {
    for (const side of r & 1 ? [sides[1], sides[0]] : sides) {
      const b0 = performance.now();
      let t = b0;
      for (let j = 0; j < batch; j++) {
        side.fn(side.i++);
        const t1 = performance.now();
        side.calls.push((t1 - t) * 1000);
        t = t1;
      }
      side.batches.push((t - b0) * 1000);
    }
    tidy();
  }
  const [module, fixture] = sides.map((side) => ({ ...summary(side.calls), batch, batchMedianUs: median(side.batches) }));
  const r = { module, bare: fixture, rounds, ratio: module.batchMedianUs / fixture.batchMedianUs };
  log(`${platform} ${name}: median ${module.medianUs.toFixed(1)} µs, bare sequence ${fixture.medianUs.toFixed(1)} µs, ` +
    `ratio ${r.ratio.toFixed(3)} (${rounds} rounds of 2×${batch})`);
  return r;
}

// On the stand-in, which logs every endpoint call: the calls that one call of
// the module and one of the bare sequence make, on an unmuted and on a muted
// endpoint, to show they are the same.
function standinCalls(fn) {
  const made = [];
  for (const mute of [false, true]) {
    env.audio.updateEndpoint(ENDPOINTS[0].id, { level: 0.5, mute });
    env.audio.clearLog();
    fn(1);
    made.push(...env.audio.log().map((e) => `${e.call}(${JSON.stringify(e.args ?? [])})`));
  }
  env.audio.clearLog();
  return made;
}

const results = {};
const sameCalls = {};
const t0 = Date.now();
if (env.audio && env.audio.apartment() !== 'none') throw new Error('COM is already initialised on this thread');
results['kestrune.version'] = measure('kestrune.version', fns['kestrune.version']);
// The volume functions first, while nothing keeps COM initialised on this
// thread: each then makes a fresh apartment, as in a program that never
// calls getDevices.
for (const name of VOLUME_CALLS) {
  if (env.audio) {
    const made = { module: standinCalls(fns[name]), bare: standinCalls(bare[name]) };
    sameCalls[name] = { ...made, same: made.module.join() === made.bare.join() };
    if (!sameCalls[name].same) log(`${name}: the module makes ${made.module.join(', ')}; the bare sequence ${made.bare.join(', ')}`);
  }
  results[name] = paired(name);
}
results.setDefaultDevice = measure('setDefaultDevice', fns.setDefaultDevice);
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
  sameCalls,
});
