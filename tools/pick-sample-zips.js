// Picks 150 zip codes spread over the country from the unpacked npm package zipcodes@8.0.0
// (`npm pack zipcodes@8.0.0 && tar xzf zipcodes-8.0.0.tgz`), for the sample customers.
// Usage: node tools/pick-sample-zips.js PACKAGE_DIR > foundation/schema/sample_zips.inc.body
const {codes} = require(require('path').resolve(process.argv[2], 'lib/codes.js'));
const us = Object.values(codes).filter(c => c.country === 'US' && /^\d{5}$/.test(c.zip)).sort((a,b)=>a.zip<b.zip?-1:1);
console.error(us.length);
const out = [];
const step = Math.floor(us.length / 150);
for (let i = 0; i < 150; i++) { const c = us[i*step + 7]; out.push(`  {"${c.zip}", "${c.city.replace(/"/g,'')}", "${c.state}"},`); }
console.log(out.join('\n'));
