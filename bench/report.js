'use strict';
// Formats the JSON of the Windows runs as one table and checks the targets.
// Runs in this machine's Node.js: node bench/report.js DIR [WINE-VERSION] [SECONDS]
// Exits 1 when a target is missed or a run left no result.
const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');

const [dir = 'build/bench', wine = '', seconds = ''] = process.argv.slice(2);
const read = (name) => {
  try {
    return JSON.parse(fs.readFileSync(path.join(dir, name), 'utf8'));
  } catch {
    return null;
  }
};
const calls = { standin: read('calls-standin.json'), real: read('calls-real.json') };
const memory = { standin: read('memory-standin.json'), real: read('memory-real.json') };
const listener = read('listener.json');
const PLATFORMS = ['standin', 'real'];

const ROWS = [
  ['kestrune.version', 'kestrune `version()` (floor: a bare Node-API call)'],
  ['kestrune.copyright', 'kestrune `copyright()`'],
  ['getMute', '`getMute()`'],
  ['setMute', '`setMute(bool)`'],
  ['getVolume', '`getVolume()`'],
  ['setVolume', '`setVolume(n)`'],
  ['setVolumeStep', '`setVolumeStep(n)`'],
  ['getDevices', '`getDevices()`'],
  ['setDefaultDevice', '`setDefaultDevice(id)`'],
  ['getMute+kept', '`getMute()`, COM kept by `getDevices()`'],
  ['setMute+kept', '`setMute(bool)`, COM kept'],
  ['getVolume+kept', '`getVolume()`, COM kept'],
  ['setVolume+kept', '`setVolume(n)`, COM kept'],
  ['setDefaultDevice+kept', '`setDefaultDevice(id)`, COM kept'],
  ['listener', '`startVolumeKeyListen`: key press to callback'],
  ['brimwold.version', 'brimwold `version()`'],
  ['brimwold.copyright', 'brimwold `copyright()`'],
  ['getState', 'brimwold `getState()`'],
  ['spawn', 'spawnSync `cmd.exe /c exit 0` (per call)'],
];

function us(v) {
  if (v === undefined || v === null || Number.isNaN(v)) return '–';
  if (v < 10) return v.toFixed(2);
  if (v < 100) return v.toFixed(1);
  return Math.round(v).toLocaleString('en-US');
}
function rate(v) {
  if (!v) return '–';
  if (v >= 1e6) return `${(v / 1e6).toFixed(1)} M`;
  const digits = Math.max(0, Math.floor(Math.log10(v)) - 2);
  return (Math.round(v / 10 ** digits) * 10 ** digits).toLocaleString('en-US');
}
function kib(r) {
  if (!r) return '–';
  if (r.error) return 'error';
  const k = r.growth / 1024;
  return `${k >= 0 ? '+' : ''}${k.toFixed(0)} KiB`;
}

const lines = [];
const header = ['call', 'stand-in median µs', 'p99 µs', 'calls/s', 'Wine audio median µs', 'p99 µs', 'calls/s',
  'memory / 100k calls: stand-in', 'Wine audio'];
lines.push(`| ${header.join(' | ')} |`);
lines.push(`|${header.map((h, i) => (i === 0 ? '---' : '---:')).join('|')}|`);
for (const [key, label] of ROWS) {
  const cells = [label];
  for (const p of PLATFORMS) {
    if (key === 'listener') {
      const l = p === 'standin' ? listener : null;
      cells.push(us(l?.medianUs), us(l?.p99Us), '–');
      continue;
    }
    const r = calls[p]?.results?.[key];
    cells.push(us(r?.medianUs), us(r?.p99Us), rate(r?.callsPerSec));
  }
  for (const p of PLATFORMS) cells.push(key.includes('+') || key === 'spawn' || key === 'listener' ? '' : kib(memory[p]?.results?.[key]));
  lines.push(`| ${cells.join(' | ')} |`);
}

const info = calls.standin ?? calls.real;
const today = new Date().toISOString().slice(0, 10);
console.log(`kestrune/brimwold benchmark, ${today}, ${os.cpus().length} cores` +
  `${wine ? `, ${wine}` : ''}${info ? `, Windows Node.js ${info.node} (${info.arch})` : ''}` +
  `${seconds ? `, took ${seconds} s` : ''}`);
console.log('');
console.log(lines.join('\n'));
console.log('');
console.log('Memory: private bytes before and after 100,000 calls, each function in a fresh host, COM kept by ' +
  'one getDevices() call and after a warm-up (Wine 8 reports PagefileUsage for PrivateUsage).');
if (listener) {
  console.log(`Listener: ${listener.reports} of ${listener.presses} presses reported, ${listener.gapMs} ms apart, ` +
    `${listener.missed} missed, ${listener.unexpected} with an unexpected level.`);
}
console.log('');

// Targets: PASS/FAIL lines.
let missed = 0;
const check = (ok, text) => {
  if (!ok) missed++;
  console.log(`${ok ? 'PASS' : 'FAIL'} ${text}`);
};
const NAMES = { standin: 'the stand-in', real: "Wine's own audio stack" };
for (const [p, need] of [['real', 30], ['standin', 300]]) {
  for (const key of ['getVolume', 'getVolume+kept']) {
    const spawnUs = calls[p]?.results?.spawn?.medianUs;
    const callUs = calls[p]?.results?.[key]?.medianUs;
    const ratio = spawnUs && callUs ? spawnUs / callUs : NaN;
    const what = key === 'getVolume' ? 'getVolume' : 'getVolume with COM kept by getDevices';
    check(ratio >= need, `${what} on ${NAMES[p]}: ${Number.isNaN(ratio) ? 'not measured' : `${ratio.toFixed(0)}×`} ` +
      `faster than a spawn per call (target ≥ ${need}×)`);
  }
}
for (const p of PLATFORMS) {
  const rs = Object.entries(memory[p]?.results ?? {});
  const errors = rs.filter(([, r]) => r.error).map(([n]) => n);
  const [worstName, worst] = rs.filter(([, r]) => !r.error).sort((a, b) => b[1].growth - a[1].growth)[0] ?? [];
  const ok = rs.length > 0 && errors.length === 0 && worst.growth < 1e6;
  check(ok, `memory on ${NAMES[p]}: ` + (rs.length === 0 ? 'not measured'
    : `largest growth ${kib(worst)} per 100,000 calls (${worstName})` +
      `${errors.length ? `, no result for ${errors.join(', ')}` : ''}`) + ' (target < 1 MB)');
}
check(listener && listener.medianUs < 2000 && listener.missed === 0,
  `key-to-callback median on the stand-in: ${listener ? `${(listener.medianUs / 1000).toFixed(2)} ms` : 'not measured'}` +
  `${listener?.missed ? `, ${listener.missed} presses missed` : ''} (target < 2 ms)`);
process.exit(missed > 0 ? 1 : 0);
