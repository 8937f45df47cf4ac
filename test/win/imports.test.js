'use strict';
// Both packages imported by name from an ES module, as a project that has
// them in its node_modules does: every function the typings declare is a
// named export, and the named, default and require() views hold the native
// functions themselves.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { fileURLToPath } = require('node:url');
const { paths, runNode } = require('../helpers');

const PACKAGES = [
  { name: 'kestrune', dir: path.join(paths.root, 'packages', 'node-kestrune') },
  { name: 'brimwold', dir: path.join(paths.root, 'packages', 'brimwold') },
];

// The project is checked in a child host: the loaded binaries are locked
// until their process ends, and the folder goes afterwards.
const project = fs.mkdtempSync(path.join(os.tmpdir(), 'kb-imports-'));
test.after(() => fs.rmSync(project, { recursive: true, force: true }));

// What a user installs: the files the manifest publishes.
function installCopy(p) {
  const dest = path.join(project, 'node_modules', p.name);
  const { files } = JSON.parse(fs.readFileSync(path.join(p.dir, 'package.json'), 'utf8'));
  for (const f of ['package.json', ...files]) {
    fs.mkdirSync(path.dirname(path.join(dest, f)), { recursive: true });
    fs.copyFileSync(path.join(p.dir, f), path.join(dest, f));
  }
}

const declared = (p) => [...new Set(
  [...fs.readFileSync(path.join(p.dir, 'index.d.ts'), 'utf8').matchAll(/^export function (\w+)/gm)].map((m) => m[1])
)].sort();

// Named imports are bound when the module links: one missing name fails the
// whole file with a SyntaxError, which the child reports.
const importScript = (name, names) => `
import { ${names.join(', ')} } from '${name}';
import whole, * as namespace from '${name}';
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const named = { ${names.join(', ')} };
const native = require('${name}/prebuilds/win32-ia32/${name}.node');
const views = { named, namespace, default: whole, require: require('${name}') };
const nonNative = (view) => Object.keys(native).filter((k) => view[k] !== native[k] || typeof native[k] !== 'function');
console.log('KB-RESULT ' + JSON.stringify({
  resolved: import.meta.resolve('${name}'),
  nativeNames: Object.keys(native).sort(),
  // Node 22 may list the CommonJS object itself as 'module.exports'.
  namespaceNames: Object.keys(namespace).filter((k) => k !== 'default' && k !== 'module.exports').sort(),
  defaultNames: Object.keys(whole).sort(),
  defaultIsRequired: whole === views.require,
  nonNative: Object.fromEntries(Object.entries(views).map(([v, o]) => [v, nonNative(o)])),
  version: version(),
}));
`;

test.before(() => {
  fs.writeFileSync(path.join(project, 'package.json'),
    JSON.stringify({ name: 'kb-imports-check', version: '0.0.0', private: true }));
  for (const p of PACKAGES) installCopy(p);
});

for (const p of PACKAGES) {
  test(`${p.name}: named, default and require() give the native functions`, () => {
    const names = declared(p);
    assert.notEqual(names.length, 0, 'index.d.ts declares functions');
    const script = path.join(project, `${p.name}.mjs`);
    fs.writeFileSync(script, importScript(p.name, names));
    const r = runNode([script], { timeout: 60000 });
    const line = r.stdout.split('\n').find((l) => l.startsWith('KB-RESULT '));
    assert.ok(line && r.status === 0, `import failed (exit ${r.status}):\n${r.stdout}${r.stderr}`);
    const out = JSON.parse(line.slice('KB-RESULT '.length));

    assert.equal(fileURLToPath(out.resolved).toLowerCase(),
      path.join(project, 'node_modules', p.name, 'index.js').toLowerCase(), 'resolved by name from the project');
    assert.deepEqual(out.nativeNames, names, 'the binary has what index.d.ts declares');
    assert.deepEqual(out.namespaceNames, names);
    assert.deepEqual(out.defaultNames, names);
    assert.equal(out.defaultIsRequired, true, 'the default import is what require() returns');
    assert.deepEqual(out.nonNative, { named: [], namespace: [], default: [], require: [] });
    const { version } = JSON.parse(fs.readFileSync(path.join(p.dir, 'package.json'), 'utf8'));
    assert.equal(out.version, version);
  });
}
