'use strict';
// A package's prepack: refuses to pack without a binary built from the
// current source, since npm would pack whatever is there and say nothing.
//   node ../../scripts/check-prebuilt.js BINARY SOURCE   (paths from the package folder)
const fs = require('node:fs');

const [binary, source] = process.argv.slice(2);
if (!binary || !source) {
  console.error('usage: node check-prebuilt.js BINARY SOURCE');
  process.exit(2);
}
const mtime = (file) => fs.statSync(file, { bigint: true, throwIfNoEntry: false })?.mtimeNs;
const refuse = (why) => {
  const pkg = process.env.npm_package_name ?? process.cwd();
  console.error(`${pkg}: ${why}; run scripts/build from the repository root, then pack again`);
  process.exit(1);
};

const sourceTime = mtime(source);
if (sourceTime === undefined) refuse(`${source} is missing`);
const binaryTime = mtime(binary);
if (binaryTime === undefined) refuse(`${binary} is missing`);
if (binaryTime < sourceTime) refuse(`${binary} is older than ${source}`);
