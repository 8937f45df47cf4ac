'use strict';
// Workers that end right after they start a listener, mostly before its
// thread has made its message queue: each Worker's teardown must still end
// that thread, or the Worker never exits and its host hangs. The hot keys are
// system-wide: these tests run alone.
const test = require('node:test');
const assert = require('node:assert/strict');
const { VK, child } = require('../helpers');
const { listenerHarness } = require('../listener-harness');

const { startReady, pressFor, stop } = listenerHarness();

const WORKERS = 150;
// A Worker takes well under a second even on a loaded machine; one that has
// not exited after STALL_MS never will. LIMIT_MS bounds the whole host.
const STALL_MS = 20000;
const LIMIT_MS = 120000;

// How each Worker ends: WORKER runs in it after its listener call, MAIN in the
// host once it is made (with the Worker as `w`).
const endings = [
  { name: 'process.exit in the Worker', worker: 'process.exit(7);', main: '', code: 7, error: null },
  { name: 'terminate() once it has posted that it started', worker: "parentPort.postMessage('started');",
    main: "w.once('message', () => w.terminate());", code: 1, error: null },
  { name: 'an uncaught throw in the Worker', worker: "throw new Error('thrown on purpose');", main: '',
    code: 1, error: 'thrown on purpose' },
];

for (const ending of endings) {
  test(`${WORKERS} Workers in turn start a listener and end at once: ${ending.name}`, async () => {
    // One line per Worker that has exited, so a hang shows how far it got.
    const c = child(`
      const { Worker } = require('node:worker_threads');
      const src = \`
        const { parentPort, workerData } = require('node:worker_threads');
        const m = { exports: {} };
        process.dlopen(m, workerData);
        m.exports.startVolumeKeyListen(() => {});
        ${ending.worker}\`;
      (async () => {
        for (let i = 0; i < ${WORKERS}; i++) {
          const w = new Worker(src, { eval: true, workerData: paths.kestrune });
          let error = null;
          w.on('error', (e) => { error = e.message; });
          ${ending.main}
          const code = await new Promise((resolve) => w.once('exit', resolve));
          console.log(JSON.stringify({ i, code, error }));
        }
        process.exit(0);
      })();`, { timeout: LIMIT_MS });
    let seen = 0;
    let lastAt = Date.now();
    let stalled = false;
    const watch = setInterval(() => {
      const n = c.stdout.length;
      if (n !== seen) {
        seen = n;
        lastAt = Date.now();
      } else if (Date.now() - lastAt > STALL_MS) {
        stalled = true;
        c.proc.kill();
      }
    }, 250);
    const r = await c.exited;
    clearInterval(watch);
    const lines = r.stdout.split('\n');
    lines.pop(); // empty, or a line cut off by the kill
    const done = lines.map((line) => JSON.parse(line));
    const how = stalled ? `hung: no Worker exited for ${STALL_MS} ms` : `ended with code ${r.code}, signal ${r.signal}`;
    assert.equal(r.code, 0, `the host ${how} after ${done.length} of ${WORKERS} Workers had exited\n${r.stderr}`);
    assert.equal(done.length, WORKERS);
    for (const d of done) {
      assert.deepEqual({ code: d.code, error: d.error }, { code: ending.code, error: ending.error }, `Worker ${d.i}`);
    }
    // Nothing is left holding the keys.
    const l = await startReady({ level: 0.4 });
    assert.equal(await pressFor(l, VK.VOLUME_UP), 41);
    await stop(l);
  });
}
