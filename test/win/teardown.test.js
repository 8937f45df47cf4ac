'use strict';
// A Worker terminated while it is inside a call must not take the host down,
// also when that call fails and its error can no longer be thrown.
const test = require('node:test');
const assert = require('node:assert/strict');
const { child } = require('../helpers');

const CASES = [
  { name: 'kestrune.getDevices', body: 'k.getDevices();', rounds: 25 },
  { name: 'a failing kestrune argument check', body: "try { k.setVolume('x'); } catch {}", rounds: 25 },
  { name: 'a non-string setDefaultDevice id', body: 'try { k.setDefaultDevice(1); } catch {}', rounds: 25 },
  { name: 'startVolumeKeyListen without a function', body: 'try { k.startVolumeKeyListen(1); } catch {}', rounds: 25 },
  { name: 'kestrune.getVolume', body: 'k.getVolume();', rounds: 25 },
  // Each call is a wineserver round trip, so these Workers end slowly.
  { name: 'brimwold.getState', body: 'b.getState();', rounds: 6 },
];

for (const c of CASES) {
  test(`terminating Workers inside ${c.name}`, async () => {
    const run = child(`
      const { Worker } = require('node:worker_threads');
      const audio = load(paths.standin);
      audio.reset();
      for (let e = 0; e < 4; e++) audio.addEndpoint({ id: 'ep-' + e, name: 'N' + e });
      audio.setDefault('render', 'console', 'ep-1');
      const src = \`
        const { workerData, parentPort } = require('node:worker_threads');
        const load = (f) => { const m = { exports: {} }; process.dlopen(m, f); return m.exports; };
        const k = load(workerData.kestrune), b = load(workerData.brimwold);
        parentPort.postMessage('ready');
        for (;;) { ${c.body} }\`;
      (async () => {
        for (let i = 0; i < ${c.rounds}; i++) {
          const w = new Worker(src, { eval: true, workerData: paths });
          await new Promise((r) => w.once('message', r));
          await new Promise((r) => setTimeout(r, 3 + (i % 5) * 4));
          await w.terminate();
          audio.clearLog();
        }
        console.log('survived');
      })();`, { timeout: 120000 });
    const r = await run.exited;
    assert.equal(r.code, 0, `exit ${r.code} ${r.signal ?? ''}: ${r.stderr}`);
    assert.equal(r.stdout.trim(), 'survived');
  });
}
