'use strict';
// Drives volume-key listeners for the tests: starts them on the stand-in,
// finds their thread, presses keys, ends them with WM_QUIT. Any listener a
// failed test left running is ended after each test, or the host would wait
// for it forever.
const test = require('node:test');
const assert = require('node:assert/strict');
const { paths, dlopen, VK, sleep, waitFor } = require('./helpers');

const WM_QUIT = 0x0012;
const GAP = 60; // ms between presses: well past the 10 ms debounce

function listenerHarness() {
  const audio = dlopen(paths.standin).exports;
  const keys = dlopen(paths.keys).exports;
  const k = dlopen(paths.kestrune).exports;
  const active = new Set();

  // One render endpoint "spk", the console default, and an empty log.
  function machine(spk = {}) {
    audio.reset();
    audio.addEndpoint({ id: 'spk', name: 'Speakers', level: 0.5, mute: false, ...spk });
    audio.setDefault('render', 'console', 'spk');
    audio.clearLog();
  }

  // Starts a listener, with EXTRA after the callback, that records every call.
  function listen(...extra) {
    const calls = [];
    const promise = k.startVolumeKeyListen(function report(...args) {
      calls.push({ receiver: this, args });
    }, ...extra);
    const l = { promise, calls, settled: null, tid: null };
    active.add(l);
    promise.then((v) => { l.settled = { value: v }; }, (e) => { l.settled = { error: e }; });
    l.levels = () => calls.map((c) => c.args[0]);
    return l;
  }

  // The listener thread's id, from the stand-in's log of its endpoint calls.
  async function listenerThread(l) {
    if (l.tid) return l.tid;
    const js = audio.threadId();
    const before = l.calls.length;
    // The thread may still be taking its keys on a slow machine: press until heard.
    for (let i = 0; i < 50 && l.calls.length === before && !l.settled; i++) {
      await sleep(GAP);
      assert.equal(keys.press(VK.VOLUME_UP), 2);
      await waitFor(() => l.calls.length > before, { timeout: 200 }).catch(() => {});
    }
    await waitFor(() => l.calls.length > before, { what: 'a report' });
    await sleep(50);
    l.tid = audio.log().map((e) => e.thread).find((t) => t !== js);
    assert.ok(l.tid, 'the listener made endpoint calls on its own thread');
    return l.tid;
  }

  // A listener whose thread has taken the keys, on a fresh machine.
  async function startReady(spk, ...extra) {
    machine();
    const l = listen(...extra);
    await listenerThread(l);
    machine(spk);
    return l;
  }

  async function stop(l) {
    const tid = await listenerThread(l);
    assert.equal(keys.postThreadMessage(tid, WM_QUIT, 0), true);
    await waitFor(() => l.settled, { what: 'the promise to settle' });
    assert.deepEqual(l.settled, { value: true });
  }

  // Presses a key and waits for the one report it makes.
  async function pressFor(l, vk) {
    const before = l.calls.length;
    await sleep(GAP);
    assert.equal(keys.press(vk), 2);
    await waitFor(() => l.calls.length > before, { what: `a report for key 0x${vk.toString(16)}` });
    await sleep(20);
    assert.equal(l.calls.length, before + 1, 'one report per press');
    return l.calls[before].args[0];
  }

  test.afterEach(async () => {
    for (const l of active) {
      if (!l.settled) {
        if (!l.tid) { machine(); await listenerThread(l).catch(() => {}); }
        if (l.tid) keys.postThreadMessage(l.tid, WM_QUIT, 0);
        await waitFor(() => l.settled, { what: 'a leftover listener to end' }).catch(() => {});
      }
    }
    active.clear();
  });

  return { audio, keys, k, machine, listen, listenerThread, startReady, stop, pressFor, GAP, WM_QUIT };
}

module.exports = { listenerHarness };
