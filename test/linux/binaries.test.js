'use strict';
// The built binaries' export and import tables, read with objdump.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const ROOT = path.resolve(__dirname, '..', '..');
const OBJDUMP = process.env.OBJDUMP || 'i686-w64-mingw32-objdump';

function tables(file) {
  const text = execFileSync(OBJDUMP, ['-p', file], { encoding: 'utf8', maxBuffer: 64 << 20 });
  const arch = /file format (\S+)/.exec(text)?.[1];
  const imports = [...text.matchAll(/^\s*DLL Name: (\S+)/gm)].map((m) => m[1].toLowerCase());
  const exportsPart = text.split('[Ordinal/Name Pointer] Table')[1] ?? '';
  const exported = [...exportsPart.matchAll(/^\s*\[\s*\d+\]\s+(\S+)\s*$/gm)].map((m) => m[1]);
  return { arch, imports: imports.sort(), exported };
}

const CASES = [
  {
    file: 'packages/node-kestrune/prebuilds/win32-ia32/kestrune.node',
    exported: ['_register_addon_'],
    imports: ['kernel32.dll', 'msvcrt.dll', 'ole32.dll', 'user32.dll'],
  },
  {
    file: 'packages/brimwold/prebuilds/win32-ia32/brimwold.node',
    exported: ['_register_hello_'],
    imports: ['kernel32.dll', 'msvcrt.dll', 'user32.dll'],
  },
];

for (const c of CASES) {
  test(`${path.basename(c.file)}: one export, the expected imports, Node-API delay-loaded`, () => {
    const file = path.join(ROOT, c.file);
    const t = tables(file);
    assert.equal(t.arch, 'pei-i386');
    assert.deepEqual(t.exported, c.exported);
    assert.deepEqual(t.imports, c.imports);
    // Node-API is bound through the delay-import table, which names "node.exe".
    const bytes = fs.readFileSync(file);
    assert.ok(bytes.includes(Buffer.from('node.exe\0')), 'delay import of node.exe');
    assert.ok(bytes.includes(Buffer.from('napi_module_register\0')), 'napi_module_register imported by name');
  });
}
