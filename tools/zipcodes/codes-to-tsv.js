#!/usr/bin/env node
// Reads the US zip codes of the npm package "zipcodes" 8.0.0 (an unpacked package folder, given as
// the only argument) and prints them as "zip<TAB>city<TAB>state" lines sorted by zip code: the
// intermediate file make_zipcodes turns into data/Zipcodes.dbf and data/Zipcodes.mdx.
'use strict';
const fs = require('fs');
const path = require('path');

const dir = process.argv[2];
if (!dir) {
  console.error('usage: codes-to-tsv.js PACKAGE_DIR > zipcodes.tsv');
  process.exit(2);
}
const pkg = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'));
if (pkg.name !== 'zipcodes' || pkg.version !== '8.0.0') {
  console.error(`expected zipcodes 8.0.0, found ${pkg.name} ${pkg.version}`);
  process.exit(1);
}
const { codes } = require(path.resolve(dir, 'lib', 'codes.js'));
const rows = [];
for (const [key, c] of Object.entries(codes)) {
  const zip = String(c.zip);
  const city = String(c.city || '');
  const state = String(c.state || '');
  if (key !== zip || !/^[0-9]{5}$/.test(zip) || !city || !/^[A-Z]{2}$/.test(state) ||
      /[\t\n\r]/.test(city)) {
    console.error(`unusable entry ${key}: ${JSON.stringify(c)}`);
    process.exit(1);
  }
  rows.push(`${zip}\t${city}\t${state}`);
}
rows.sort();
process.stdout.write(rows.join('\n') + '\n');
