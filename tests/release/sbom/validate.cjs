// Validates a CycloneDX 1.5 JSON document with the CycloneDX library's
// strict JSON-schema validation.
//
//   node validate.cjs NODE_DIR FILE     NODE_DIR holds node_modules (scripts/deps.sh sbom)
'use strict';
const fs = require('fs');
const path = require('path');
const { createRequire } = require('module');

const [nodeDir, file] = process.argv.slice(2);
if (!nodeDir || !file) {
  console.error('usage: node validate.cjs NODE_DIR FILE');
  process.exit(2);
}
const CDX = createRequire(path.join(path.resolve(nodeDir), 'node_modules', 'index.js'))('@cyclonedx/cyclonedx-library');
// The schema version as the library's version enum spells it.
const validator = new CDX.Validation.JsonStrictValidator('1.5');
validator.validate(fs.readFileSync(file, 'utf8')).then(
  (errors) => {
    if (errors) {
      console.log(`FAIL [${file}] CycloneDX 1.5 schema: got ${JSON.stringify(errors)}, expected no errors`);
      process.exit(1);
    }
    console.log(`ok: ${file} is valid CycloneDX 1.5 JSON`);
  },
  (error) => {
    console.log(`FAIL [${file}] validator: got ${error}, expected a verdict`);
    process.exit(1);
  });
