// Prints what Node's URL class makes of every case in a URL case table: the
// reference that url_test.cpp compares Tavro's parser with.
// Usage: node url_reference.js url_cases.json
//
// The table is a JSON array of:
//   "# heading"                  skipped;
//   [input] or [input, base]     a case, answered here;
//   {"input": ..., ...}          a known difference from Node, skipped here
//                                (url_test.cpp checks it against its own answer).
// The output is one JSON array with one element per case: null when new URL()
// throws, else an object with the values of the getters below.
'use strict';

const fs = require('fs');

const parts = ['href', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname',
               'search', 'hash'];

const table = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const answers = [];
for (const entry of table) {
  if (!Array.isArray(entry))
    continue;
  const [input, base] = entry;
  let url;
  try {
    url = base === undefined ? new URL(input) : new URL(input, base);
  } catch {
    answers.push(null);
    continue;
  }
  const answer = {};
  for (const part of parts)
    answer[part] = url[part];
  answers.push(answer);
}
process.stdout.write(JSON.stringify(answers) + '\n');
