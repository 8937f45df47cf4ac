'use strict';
// The volume-key listener under odd arguments, a flood of key presses and
// Workers that compete for the keys. The hot keys are system-wide: these
// tests run alone.
const test = require('node:test');
const assert = require('node:assert/strict');
const { VK, sleep, blockFor, waitFor, oddValues, percentOf, child } = require('../helpers');
const { listenerHarness } = require('../listener-harness');

const { audio, keys, k, machine, listen, startReady, stop, pressFor } = listenerHarness();

test('further arguments of any kind change nothing about a listener', async () => {
  const odd = oddValues();
  const { values } = odd;
  for (let i = 0; i < values.length; i++) {
    // Each value second, and third after the next one.
    const second = values[i];
    const third = values[(i + 1) % values.length];
    const label = `${second.label}, ${third.label}`;
    const l = await startReady({ level: 0.4 }, second.value, third.value);
    assert.equal(await pressFor(l, VK.VOLUME_UP), 41, label);
    for (const c of l.calls) assert.deepEqual([c.receiver, c.args.length], [undefined, 1], label);
    await stop(l);
  }
  assert.equal(odd.touches(), 0, 'no hostile value was touched');
});

test('a flood of presses while JavaScript is busy: every accepted press reported once, in order', async () => {
  const PRESSES = 2000;
  const PER_BURST = 4; // one SendInput call; the debounce accepts about one of them
  const BURST_GAP = 17;
  const ROUND = 1000; // ms of busy JavaScript between drains

  const l = await startReady({ level: 0.5 });
  const first = l.calls.length;
  await sleep(500);
  const rssBefore = process.memoryUsage().rss;

  const written = []; // levels the listener thread wrote, in order
  let muteReads = 0;
  let otherThreads = 0;
  // Takes the log once the listener is idle: its reports have stopped coming
  // and match its level writes, so no entry is written between reading and clearing.
  async function collect() {
    let last = -1;
    await waitFor(() => {
      const n = l.calls.length;
      const writes = audio.log().filter((e) => e.thread === l.tid && e.call === 'SetMasterVolumeLevelScalar');
      const idle = n === last && n - first === written.length + writes.length;
      last = n;
      return idle;
    }, { timeout: 30000, interval: 500, what: 'the reports to drain' });
    const log = audio.log();
    audio.clearLog();
    for (const e of log) {
      if (e.thread !== l.tid) otherThreads += 1;
      else if (e.call === 'SetMasterVolumeLevelScalar') written.push(e.args[0]);
      else if (e.call === 'GetMute') muteReads += 1;
    }
  }

  let sent = 0;
  let bursts = 0;
  while (sent < PRESSES) {
    const end = Date.now() + ROUND;
    while (sent < PRESSES && Date.now() < end) {
      // Up and down in turn keep the level near 0.5.
      const vk = bursts % 2 === 0 ? VK.VOLUME_UP : VK.VOLUME_DOWN;
      const events = [];
      for (let j = 0; j < PER_BURST; j++) events.push({ vk }, { vk, up: true });
      assert.equal(keys.send(events), events.length);
      sent += PER_BURST;
      bursts += 1;
      blockFor(BURST_GAP);
    }
    await collect();
  }

  const reports = l.levels().slice(first);
  assert.equal(otherThreads, 0, 'only the listener used the endpoint');
  assert.equal(reports.length, written.length, 'one report per accepted press');
  assert.deepEqual(reports, written.map(percentOf), 'each report is the level written, in order');
  assert.equal(muteReads, written.length, 'each accepted press read the mute state once');
  assert.ok(written.every((v) => v > 0 && v < 1), 'the level stayed inside 0..1');
  // Loose: a loaded machine may bunch bursts together, but most get through.
  assert.ok(written.length >= bursts / 4, `${written.length} accepted of ${bursts} bursts`);
  assert.ok(written.length <= sent);

  await sleep(1500);
  const grown = process.memoryUsage().rss - rssBefore;
  assert.ok(grown < 8 * 1024 * 1024, `the host grew by ${(grown / 1048576).toFixed(1)} MB`);
  await stop(l);
});

test('five Workers using everything, competing for the keys, end cleanly', async () => {
  const c = child(`
    const { Worker } = require('node:worker_threads');
    const audio = load(paths.standin), keys = load(paths.keys), k = load(paths.kestrune);
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    async function until(pred, what, timeout = 15000) {
      const end = Date.now() + timeout;
      while (!pred()) {
        if (Date.now() > end) throw new Error('timed out waiting for ' + what);
        await sleep(20);
      }
    }
    function machine() {
      audio.reset();
      audio.addEndpoint({ id: 'ep-1', name: 'Speakers', level: 0.4 });
      audio.addEndpoint({ id: 'ep-2', name: 'Headphones', level: 0.4 });
      audio.setDefault('render', 'console', 'ep-1');
    }
    machine();
    const clearing = setInterval(() => audio.clearLog(), 200); // five threads fill it fast

    const src = \`
      const { parentPort, workerData } = require('node:worker_threads');
      const load = (f) => { const m = { exports: {} }; process.dlopen(m, f); return m.exports; };
      const k = load(workerData.kestrune), b = load(workerData.brimwold);
      let calls = 0;
      const bad = [];
      const check = (ok, what) => { if (!ok && bad.length < 20) bad.push(what); };
      function round() {
        for (let i = 0; i < 20; i++, calls++) {
          check(k.version() === '1.0.6', 'version');
          check(typeof k.copyright() === 'string', 'copyright');
          check(typeof k.getMute() === 'boolean', 'getMute');
          check(k.setMute(false) === false, 'setMute');
          check(k.setVolumeStep(1) === undefined, 'setVolumeStep');
          check(k.setVolume(40 + (i % 20)) === 40 + (i % 20), 'setVolume');
          const v = k.getVolume();
          check(Number.isInteger(v) && v >= 0 && v <= 100, 'getVolume ' + v);
          const list = k.getDevices();
          check(list.map((d) => d.id).join() === 'ep-1,ep-2', 'getDevices ids');
          check(list.filter((d) => d.isDefault).length <= 1, 'getDevices default');
          check(k.setDefaultDevice(i % 2 ? 'ep-2' : 'ep-1') === true, 'setDefaultDevice');
          check(b.version() === '1.0.2', 'brimwold.version');
          check(typeof b.copyright() === 'string', 'brimwold.copyright');
          check(Object.keys(b.getState()).join() === 'capital,numlock,scroll', 'getState');
        }
        parentPort.postMessage({ type: 'progress', calls, bad });
        setImmediate(round);
      }
      parentPort.on('message', () => {
        k.startVolumeKeyListen((level) => parentPort.postMessage({ type: 'report', level })).then(
          (value) => parentPort.postMessage({ type: 'settled', value }),
          (e) => parentPort.postMessage({ type: 'settled', isError: e instanceof Error, message: e.message }));
      });
      round();\`;

    const ws = Array.from({ length: 5 }, () => {
      const w = new Worker(src, { eval: true, workerData: paths });
      const s = { w, calls: 0, bad: [], reports: 0, settled: null, errors: [], exit: null };
      w.on('message', (m) => {
        if (m.type === 'progress') { s.calls = m.calls; s.bad = m.bad; }
        if (m.type === 'report') s.reports += 1;
        if (m.type === 'settled') s.settled = m;
      });
      w.on('error', (e) => s.errors.push(String(e && e.stack)));
      w.on('exit', (code) => { s.exit = code; });
      return s;
    });

    (async () => {
      await until(() => ws.every((s) => s.calls > 0), 'every Worker to make calls');
      // The first takes the keys; a press it reports shows they are taken.
      ws[0].w.postMessage('listen');
      for (let i = 0; i < 100 && ws[0].reports === 0; i++) { keys.press(0xaf); await sleep(150); }
      await until(() => ws[0].reports > 0, 'the first Worker to report a press');
      for (const s of ws.slice(1)) s.w.postMessage('listen');
      await until(() => ws.slice(1).every((s) => s.settled), 'the other listeners to settle');
      // All five keep working after the refusals.
      const marks = ws.map((s) => s.calls);
      await until(() => ws.every((s, i) => s.calls > marks[i]), 'more calls from every Worker');
      const pendingBefore = ws[0].settled;
      const terminatedIn = await Promise.all(ws.map(async (s) => {
        const t0 = Date.now();
        await s.w.terminate();
        return Date.now() - t0;
      }));
      clearInterval(clearing);
      // The keys are free again: a listener of this thread hears a press.
      machine();
      let level = null;
      k.startVolumeKeyListen((v) => { if (level === null) level = v; });
      for (let i = 0; i < 100 && level === null; i++) { keys.press(0xaf); await sleep(150); }
      console.log(JSON.stringify({
        workers: ws.map((s) => ({ calls: s.calls, bad: s.bad, reports: s.reports, settled: s.settled,
          errors: s.errors, exit: s.exit })),
        pendingBefore, terminatedIn, level,
      }));
      process.exit(0);
    })().catch((e) => { console.error(e.stack); process.exit(2); });`, { timeout: 90000 });
  const r = await c.exited;
  assert.equal(r.code, 0, `child host: code ${r.code}, signal ${r.signal}\n${r.stderr}`);
  const out = JSON.parse(r.stdout.trim());
  out.workers.forEach((w, i) => {
    assert.ok(w.calls > 0, `Worker ${i} made calls`);
    assert.deepEqual(w.bad, [], `Worker ${i}: every call answered correctly`);
    assert.deepEqual(w.errors, [], `Worker ${i}: no error event`);
    assert.equal(w.exit, 1, `Worker ${i} ended by terminate()`);
  });
  assert.ok(out.workers[0].reports >= 1, 'the first Worker heard its keys');
  assert.equal(out.pendingBefore, null, 'its listener ran until the end');
  for (const [i, w] of out.workers.slice(1).entries()) {
    assert.deepEqual(w.settled, { type: 'settled', isError: true, message: 'RegisterHotKey VK_VOLUME_UP failed' },
      `Worker ${i + 1}'s listener was refused the keys`);
  }
  out.terminatedIn.forEach((ms, i) => assert.ok(ms < 10000, `Worker ${i} terminated in ${ms} ms`));
  assert.equal(out.level, 41, 'a new listener took the freed keys');
});
