'use strict';
// The npm packages as a user gets them: what the tarballs hold, an install of
// them into a fresh project that the Windows host then loads, the Error of
// this machine's Node.js, and the TypeScript declarations. And npm pack's
// refusal of a missing or stale binary.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFile, execFileSync, spawnSync } = require('node:child_process');
const { promisify } = require('node:util');
const { pathToFileURL } = require('node:url');
const { paths } = require('../helpers');

const ROOT = paths.root;
const WIN_NODE = path.join(ROOT, 'scripts', 'win-node');
const TSC = path.join(ROOT, 'node_modules', 'typescript', 'bin', 'tsc');
const TYPES = path.join(ROOT, 'test', 'types');

const PACKAGES = [
  {
    name: 'kestrune',
    dir: path.join(ROOT, 'packages', 'node-kestrune'),
    binary: paths.kestrune,
    source: 'src/addon.cc',
    exports: ['copyright', 'getDevices', 'getMute', 'getVolume', 'setDefaultDevice', 'setMute',
      'setVolume', 'setVolumeStep', 'startVolumeKeyListen', 'version'],
  },
  {
    name: 'brimwold',
    dir: path.join(ROOT, 'packages', 'brimwold'),
    binary: paths.brimwold,
    source: 'addon.cc',
    exports: ['copyright', 'getState', 'version'],
  },
];
for (const p of PACKAGES) {
  p.manifest = JSON.parse(fs.readFileSync(path.join(p.dir, 'package.json'), 'utf8'));
  p.packedBinary = `prebuilds/win32-ia32/${p.name}.node`;
  p.expectedFiles = ['LICENSE', 'README.md', 'index.d.ts', 'index.js', 'package.json', p.packedBinary];
}

// npm variables of an outer `npm run` would steer the inner npm calls.
const npmEnv = Object.fromEntries(Object.entries(process.env).filter(([k]) => !/^npm_/i.test(k)));
const run = promisify(execFile);
const npm = (args, cwd) => run('npm', args, { cwd, env: npmEnv, encoding: 'utf8', maxBuffer: 16 << 20 });

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kb-packages-'));
const project = path.join(work, 'project');
const packs = new Map();   // name -> { json, tarball, unpacked }
let installError = null;

test.before(async () => {
  await Promise.all(PACKAGES.map(async (p) => {
    const dest = path.join(work, `pack-${p.name}`);
    fs.mkdirSync(dest);
    const { stdout } = await npm(['pack', '--json', '--pack-destination', dest], p.dir);
    const [json] = JSON.parse(stdout);
    const tarball = path.join(dest, json.filename);
    const unpacked = path.join(dest, 'unpacked');
    fs.mkdirSync(unpacked);
    execFileSync('tar', ['-xzf', tarball, '-C', unpacked]);
    packs.set(p.name, { json, tarball, unpacked: path.join(unpacked, 'package') });
  }));
  fs.mkdirSync(project);
  fs.writeFileSync(path.join(project, 'package.json'),
    JSON.stringify({ name: 'kb-install-check', version: '0.0.0', private: true }, null, 2));
  // npm applies --os/--cpu to optional dependencies only; a plain dependency
  // is checked against this machine and refused (EBADPLATFORM).
  try {
    await npm(['install', '--os=win32', '--cpu=ia32', '--no-audit', '--no-fund', '--save-optional',
      ...PACKAGES.map((p) => packs.get(p.name).tarball)], project);
  } catch (e) {
    installError = e;
  }
});

test.after(() => fs.rmSync(work, { recursive: true, force: true }));

function listFiles(dir, base = dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = path.join(dir, e.name);
    return e.isDirectory() ? listFiles(full, base) : [path.relative(base, full).split(path.sep).join('/')];
  }).sort();
}

for (const p of PACKAGES) {
  test(`${p.name}: the tarball holds exactly its runtime files`, () => {
    const { json, unpacked } = packs.get(p.name);
    assert.equal(json.id, `${p.name}@${p.manifest.version}`);
    assert.deepEqual(json.files.map((f) => f.path).sort(), p.expectedFiles);
    assert.deepEqual(listFiles(unpacked), p.expectedFiles);
  });

  test(`${p.name}: packed contents match the sources and the built binary`, () => {
    const { unpacked } = packs.get(p.name);
    for (const f of ['index.js', 'index.d.ts', 'README.md', 'LICENSE']) {
      assert.ok(fs.readFileSync(path.join(unpacked, f)).equals(fs.readFileSync(path.join(p.dir, f))), f);
    }
    assert.ok(fs.readFileSync(path.join(unpacked, 'prebuilds/win32-ia32', `${p.name}.node`))
      .equals(fs.readFileSync(p.binary)), 'the packed binary is the built one');

    const manifest = JSON.parse(fs.readFileSync(path.join(unpacked, 'package.json'), 'utf8'));
    assert.equal(manifest.name, p.name);
    assert.equal(manifest.main, 'index.js');
    assert.equal(manifest.types, 'index.d.ts');
    assert.deepEqual(manifest.os, ['win32']);
    assert.deepEqual(manifest.cpu, ['ia32']);
    assert.equal(manifest.license, 'MIT');
    assert.equal(manifest.gypfile, undefined);
    for (const s of ['preinstall', 'install', 'postinstall']) assert.equal(manifest.scripts?.[s], undefined, s);

    const license = fs.readFileSync(path.join(unpacked, 'LICENSE'), 'utf8');
    assert.match(license, /^MIT License\n/);
    assert.ok(license.includes(`Copyright (c) 2027 The ${p.name} authors\n`), 'copyright line');
    assert.ok(license.includes('THE SOFTWARE IS PROVIDED "AS IS"'), 'MIT terms');
  });

  test(`${p.name}: the README documents every export and stays on the product`, () => {
    const readme = fs.readFileSync(path.join(p.dir, 'README.md'), 'utf8');
    assert.match(readme, new RegExp(`^# ${p.name}\\n`));
    for (const name of p.exports) assert.ok(readme.includes(`\`${name}(`), `documents ${name}`);
    assert.ok(readme.includes('win32-ia32'), 'names the one supported platform');
    assert.doesNotMatch(readme, /\b(spec|issues?|MinGW|Wine|cmake|compil\w*)\b/i);
    assert.doesNotMatch(readme, /\bPart\b/);
    if (p.name === 'kestrune') {
      for (const text of ['Not enough arguments', 'Invalid arguments', 'Argument should be: 0 - 100',
        'Argument should be: 0 - 10', 'A string was expected', 'RegisterHotKey VK_VOLUME_UP failed',
        'RegisterHotKey VK_VOLUME_DOWN failed', 'code == -1 failed']) {
        assert.ok(readme.includes(`"${text}"`), `quotes "${text}"`);
      }
    }
  });

  test(`${p.name}: npm installs the tarball as is, with no install step`, () => {
    assert.equal(installError, null, `npm install failed: ${installError?.stderr ?? installError}`);
    const installed = path.join(project, 'node_modules', p.name);
    assert.deepEqual(listFiles(installed), p.expectedFiles);
    const lock = JSON.parse(fs.readFileSync(path.join(project, 'package-lock.json'), 'utf8'));
    const entry = lock.packages[`node_modules/${p.name}`];
    assert.equal(entry.version, p.manifest.version);
    assert.equal(entry.hasInstallScript, undefined);
    assert.equal(entry.dependencies, undefined);
  });
}

// npm pack in a package folder of a clone, on copies laid out as in the
// repository: no tarball without a binary as new as its source.
const STALE_BINARIES = [
  { what: 'missing', spoil: (binary) => fs.rmSync(binary), says: (p) => `${p.packedBinary} is missing` },
  {
    what: 'older than its source',
    spoil: (binary, source) => {
      const now = Date.now() / 1000;
      fs.utimesSync(source, now, now);
      fs.utimesSync(binary, now - 60, now - 60);
    },
    says: (p) => `${p.packedBinary} is older than ${p.source}`,
  },
];

for (const p of PACKAGES) {
  for (const c of STALE_BINARIES) {
    test(`${p.name}: npm pack refuses a binary that is ${c.what}`, async () => {
      const clone = fs.mkdtempSync(path.join(work, 'clone-'));
      const dir = path.relative(ROOT, p.dir);
      const pkg = path.join(clone, dir);
      const copied = [...p.expectedFiles, p.source].map((f) => path.join(dir, f));
      for (const f of ['scripts/check-prebuilt.js', ...copied]) {
        fs.mkdirSync(path.dirname(path.join(clone, f)), { recursive: true });
        fs.copyFileSync(path.join(ROOT, f), path.join(clone, f));
      }
      c.spoil(path.join(pkg, p.packedBinary), path.join(pkg, p.source));
      const dest = path.join(clone, 'packed');
      fs.mkdirSync(dest);
      await assert.rejects(npm(['pack', '--pack-destination', dest], pkg), (e) => {
        assert.notEqual(e.code, 0);
        assert.ok(e.stderr.includes(`${p.name}: ${c.says(p)}; run scripts/build from the repository root`), e.stderr);
        return true;
      });
      assert.deepEqual(fs.readdirSync(dest), [], 'no tarball');
      assert.deepEqual(fs.readdirSync(pkg).filter((f) => f.endsWith('.tgz')), [], 'no tarball');
    });
  }
}

// This machine's Node.js: an Error that says what is needed, never the loader's.
const expectedRefusal = (name, platform, arch) =>
  `${name} needs 32-bit Windows (win32-ia32); this is ${platform}-${arch}`;

function requireInChild(target, spoof = {}) {
  const script = `
    for (const [k, v] of Object.entries(${JSON.stringify(spoof)})) Object.defineProperty(process, k, { value: v });
    try { require(${JSON.stringify(target)}); console.log(JSON.stringify({ loaded: true })); }
    catch (e) { console.log(JSON.stringify({ isError: e instanceof Error, message: e.message, code: e.code })); }`;
  const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 30000 });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

for (const p of PACKAGES) {
  test(`${p.name}: require and import on ${process.platform}-${process.arch} throw an Error naming win32-ia32`, async () => {
    assert.notEqual(`${process.platform}-${process.arch}`, 'win32-ia32');
    const installed = path.join(project, 'node_modules', p.name);
    const refusal = (e) => {
      assert.ok(e instanceof Error);
      assert.equal(e.code, undefined, 'not a loader error');
      assert.equal(e.message, expectedRefusal(p.name, process.platform, process.arch));
      return true;
    };
    for (const target of [p.dir, installed]) {
      assert.throws(() => require(target), refusal, target);
      await assert.rejects(import(pathToFileURL(path.join(target, 'index.js')).href), refusal, `import of ${target}`);
    }
    // The check must take both the platform and the architecture.
    assert.deepEqual(requireInChild(installed, { platform: 'win32' }),
      { isError: true, message: expectedRefusal(p.name, 'win32', process.arch) });
    assert.deepEqual(requireInChild(installed, { arch: 'ia32' }),
      { isError: true, message: expectedRefusal(p.name, process.platform, 'ia32') });
  });
}

// The installed packages in the Windows host, in one run. The stand-in Core
// Audio gives kestrune a machine of known endpoints; the keys fixture lets
// brimwold see a real toggle.
const ENDPOINTS = [
  { id: '{0.0.0.00000000}.{kb-pack-speakers}', name: 'Speakers', level: 0.25 },
  { id: '{0.0.0.00000000}.{kb-pack-unplugged}', name: 'Old speakers', level: 0.5, state: 'unplugged' },
  { id: '{0.0.0.00000000}.{kb-pack-headphones}', name: 'Headphones', level: 0.75 },
];
const CHECK = {
  standin: paths.standin,
  keys: paths.keys,
  endpoints: ENDPOINTS,
  defaultId: ENDPOINTS[0].id,
  switchTo: ENDPOINTS[2].id,
  volume: 63,
};

const CHECK_SCRIPT = String.raw`'use strict';
const path = require('path');
const cfg = require('./check-config.json');
const load = (file) => { const m = { exports: {} }; process.dlopen(m, path.resolve(file)); return m.exports; };
const attempt = (fn) => {
  try { return { value: fn() }; }
  catch (e) { return { isError: e instanceof Error, name: e && e.name, message: e && e.message }; }
};
const out = { platform: process.platform, arch: process.arch };
const kestrune = require('kestrune');
const brimwold = require('brimwold');
out.resolved = { kestrune: require.resolve('kestrune'), brimwold: require.resolve('brimwold') };
out.natives = Object.keys(require.cache).filter((f) => f.endsWith('.node'));
out.exports = {};
for (const [n, m] of Object.entries({ kestrune, brimwold })) {
  out.exports[n] = Object.fromEntries(Object.keys(m).map((k) => [k, typeof m[k]]));
}

const audio = load(cfg.standin);
audio.reset();
for (const ep of cfg.endpoints) audio.addEndpoint(ep);
audio.setDefault('render', 'console', cfg.defaultId);
const k = out.kestrune = {};
k.version = kestrune.version();
k.copyright = kestrune.copyright();
k.devices = kestrune.getDevices();
k.volume = kestrune.getVolume();
k.mute = kestrune.getMute();
k.setVolume = kestrune.setVolume(cfg.volume);
k.volumeAfter = kestrune.getVolume();
k.levelAfter = audio.getEndpoint(cfg.defaultId).level;
k.setMute = kestrune.setMute(true);
k.muteAfter = kestrune.getMute();
k.endpointMuted = audio.getEndpoint(cfg.defaultId).mute;
k.setVolumeStep = typeof kestrune.setVolumeStep(4);
k.setDefaultDevice = kestrune.setDefaultDevice(cfg.switchTo);
k.defaultAfter = audio.getDefault('render', 'console');
k.devicesAfter = kestrune.getDevices();
k.errors = {
  setVolumeNone: attempt(() => kestrune.setVolume()),
  setVolumeText: attempt(() => kestrune.setVolume('40')),
  setVolumeRange: attempt(() => kestrune.setVolume(101)),
  setVolumeStepRange: attempt(() => kestrune.setVolumeStep(11)),
  setMuteNumber: attempt(() => kestrune.setMute(1)),
  setDefaultDeviceNumber: attempt(() => kestrune.setDefaultDevice(5)),
  startVolumeKeyListenText: attempt(() => kestrune.startVolumeKeyListen('not a function')),
};

const keys = load(cfg.keys);
const b = out.brimwold = {};
b.version = brimwold.version();
b.copyright = brimwold.copyright();
b.before = brimwold.getState('ignored', 1);
b.keyState = { capital: keys.getKeyState(0x14) & 1, numlock: keys.getKeyState(0x90) & 1, scroll: keys.getKeyState(0x91) & 1 };
b.pressed = keys.press(0x91);
b.toggled = brimwold.getState();
b.pressedBack = keys.press(0x91);
b.after = brimwold.getState();
console.log('KB-RESULT ' + JSON.stringify(out));
`;

// Wine paths: drive letter, backslashes, any case.
const sameFile = (winPath, linuxPath) =>
  winPath.replace(/^[a-z]:/i, '').replace(/\\/g, '/').toLowerCase() === linuxPath.toLowerCase();

function declaredExports(dts) {
  const ts = require(path.join(ROOT, 'node_modules', 'typescript'));
  const program = ts.createProgram([dts], { noEmit: true, types: [], lib: ['lib.es2020.d.ts'] });
  const checker = program.getTypeChecker();
  const moduleSymbol = checker.getSymbolAtLocation(program.getSourceFile(dts));
  return checker.getExportsOfModule(moduleSymbol)
    .filter((s) => s.flags & ts.SymbolFlags.Function).map((s) => s.name).sort();
}

test('the installed packages load and work in the Windows host, nothing built', { timeout: 240000 }, () => {
  assert.equal(installError, null, 'npm install failed');
  for (const f of [paths.standin, paths.keys]) assert.ok(fs.existsSync(f), `${f} is missing: run scripts/build`);
  const reg = spawnSync(path.join(ROOT, 'scripts', 'register-standin'), [], { encoding: 'utf8', timeout: 120000 });
  assert.equal(reg.status, 0, `scripts/register-standin: ${reg.stderr}`);

  fs.writeFileSync(path.join(project, 'check-config.json'), JSON.stringify(CHECK));
  fs.writeFileSync(path.join(project, 'check.js'), CHECK_SCRIPT);
  const before = listFiles(path.join(project, 'node_modules'));
  const r = spawnSync(WIN_NODE, ['check.js'], {
    cwd: project, encoding: 'utf8', timeout: 180000,
    env: { ...process.env, KB_WINE_PREFIX: 'standin' },
  });
  const line = r.stdout.split('\n').find((l) => l.startsWith('KB-RESULT '));
  assert.equal(r.status, 0, `win-node exited ${r.status}:\n${r.stdout}${r.stderr}`);
  assert.ok(line, `no result line in:\n${r.stdout}${r.stderr}`);
  const out = JSON.parse(line.slice('KB-RESULT '.length));
  assert.deepEqual(listFiles(path.join(project, 'node_modules')), before, 'loading wrote nothing');

  assert.deepEqual([out.platform, out.arch], ['win32', 'ia32']);
  // Both come from the temporary project, not from the repository.
  for (const p of PACKAGES) {
    const installed = path.join(project, 'node_modules', p.name);
    assert.ok(sameFile(out.resolved[p.name], path.join(installed, 'index.js')), out.resolved[p.name]);
    assert.ok(out.natives.some((f) => sameFile(f, path.join(installed, 'prebuilds/win32-ia32', `${p.name}.node`))),
      `${p.name}.node loaded from the install: ${out.natives}`);
    assert.deepEqual(Object.keys(out.exports[p.name]).sort(), p.exports);
    for (const [k, t] of Object.entries(out.exports[p.name])) assert.equal(t, 'function', k);
    assert.deepEqual(declaredExports(path.join(installed, 'index.d.ts')), p.exports, 'index.d.ts declares the exports');
    const { version, copyright } = out[p.name];
    assert.equal(version, p.manifest.version);
    assert.ok(copyright.startsWith(`Copyright (c) 2027 The ${p.name} authors`), copyright);
  }

  const k = out.kestrune;
  const listed = (defaultId) => ENDPOINTS.filter((e) => !e.state)
    .map((e) => (e.id === defaultId ? { id: e.id, name: e.name, isDefault: true } : { id: e.id, name: e.name }));
  assert.deepEqual(k.devices, listed(CHECK.defaultId));
  assert.equal(k.volume, Math.round(ENDPOINTS[0].level * 100));
  assert.equal(k.mute, false);
  assert.equal(k.setVolume, CHECK.volume);
  assert.equal(k.volumeAfter, CHECK.volume);
  assert.equal(k.levelAfter, Math.fround(CHECK.volume / 100));
  assert.equal(k.setMute, true);
  assert.equal(k.muteAfter, true);
  assert.equal(k.endpointMuted, true);
  assert.equal(k.setVolumeStep, 'undefined');
  assert.equal(k.setDefaultDevice, true);
  assert.equal(k.defaultAfter, CHECK.switchTo);
  assert.deepEqual(k.devicesAfter, listed(CHECK.switchTo));
  const typeError = (message) => ({ isError: true, name: 'TypeError', message });
  assert.deepEqual(k.errors.setVolumeNone, typeError('Not enough arguments'));
  assert.deepEqual(k.errors.setVolumeText, typeError('Invalid arguments'));
  assert.deepEqual(k.errors.setVolumeRange, typeError('Argument should be: 0 - 100'));
  assert.deepEqual(k.errors.setVolumeStepRange, typeError('Argument should be: 0 - 10'));
  assert.deepEqual(k.errors.setMuteNumber, typeError('Invalid arguments'));
  assert.deepEqual(k.errors.setDefaultDeviceNumber, typeError('A string was expected'));
  assert.equal(k.errors.startVolumeKeyListenText.isError, true);
  assert.equal('value' in k.errors.startVolumeKeyListenText, false);

  const b = out.brimwold;
  assert.deepEqual(Object.keys(b.before), ['capital', 'numlock', 'scroll']);
  for (const [key, on] of Object.entries(b.before)) {
    assert.equal(typeof on, 'boolean', key);
    assert.equal(on, b.keyState[key] === 1, `${key} is the key's toggle bit`);
  }
  assert.deepEqual([b.pressed, b.pressedBack], [2, 2], 'both Scroll Lock presses were accepted');
  assert.deepEqual(b.toggled, { ...b.before, scroll: !b.before.scroll });
  assert.deepEqual(b.after, b.before);
});

test('index.d.ts: correct uses type-check, wrong uses are rejected', { timeout: 120000 }, () => {
  const r = spawnSync(process.execPath, [TSC, '--noEmit', '--strict', '--pretty', 'false', '--listFiles',
    '-p', path.join(TYPES, 'tsconfig.json')], { cwd: ROOT, encoding: 'utf8', timeout: 110000 });
  assert.equal(r.status, 0, `tsc failed:\n${r.stdout}${r.stderr}`);
  // Both test files and both declarations were in the program.
  const checked = r.stdout.split('\n').map((l) => path.resolve(l.trim()));
  for (const f of [path.join(TYPES, 'usage.ts'), path.join(TYPES, 'misuse.ts'),
    ...PACKAGES.map((p) => path.join(p.dir, 'index.d.ts'))]) {
    assert.ok(checked.includes(f), `${f} checked`);
  }
});
