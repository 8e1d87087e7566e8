// SPDX-License-Identifier: MIT
// Usage: node web/assemble.mjs CONVERTER_JS CONVERTER_WASM ZIP_JS NOTICES VERSION OUTPUT
// Writes the page as one file: web/page.html with the style, one script
// made of the zip library and web/page.js, the worker's script (the
// converter's loader and web/worker.js, which the page starts from a blob:
// URL), and, as base64 of their gzip, the WebAssembly and the extras: the
// licence notices of what the WebAssembly holds (NOTICES, the folder
// scripts/picture-libraries writes: licences/*.txt and versions.txt) and
// the decoder's files for the zip (rle/rle.h, rle/decode.c). Its
// Content-Security-Policy allows exactly those (the script and style by
// their hashes, the worker from blob:) and nothing from anywhere. Refuses a
// page over its size budget.
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const MOST_BYTES = 1024 * 1024;
const here = dirname(fileURLToPath(import.meta.url));
const [converterJs, converterWasm, zipJs, notices, version, output] = process.argv.slice(2);
if (!output) {
  console.error('usage: node web/assemble.mjs CONVERTER_JS CONVERTER_WASM ZIP_JS NOTICES VERSION OUTPUT');
  process.exit(2);
}

const read = (path) => readFileSync(path, 'utf8');
const packed = (bytes) => gzipSync(bytes, { level: 9 }).toString('base64');
const script = [read(zipJs), read(join(here, 'page.js'))].join('\n;\n');
const worker = [read(converterJs), read(join(here, 'worker.js'))].join('\n;\n');
const style = read(join(here, 'page.css'));
const wasm = readFileSync(converterWasm);

const licences = {};
for (const file of readdirSync(join(notices, 'licences')).sort()) {
  licences[basename(file, '.txt')] = read(join(notices, 'licences', file));
}
licences.versions = read(join(notices, 'versions.txt'));
const decoder = {
  'rle/rle.h': read(join(here, '..', 'rle', 'rle.h')),
  'rle/decode.c': read(join(here, '..', 'rle', 'decode.c')),
};
const extras = packed(Buffer.from(JSON.stringify({ licences, decoder }), 'utf8'));

for (const [name, text] of [['the script', script], ['the worker', worker], ['the style', style]]) {
  if (/<\/(script|style)/i.test(text)) {
    console.error(`assemble: ${name} holds a closing tag, which would end it early`);
    process.exit(1);
  }
}
const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
const policy = [
  "default-src 'none'",
  `script-src ${hash(script)} 'wasm-unsafe-eval'`,
  'worker-src blob:',
  `style-src ${hash(style)}`,
  'img-src data:',
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');

// Each mark of the frame filled in, and nothing inside what fills them.
const fills = {
  POLICY: policy, STYLE: style, WASM: packed(wasm), WORKER: worker, EXTRAS: extras, SCRIPT: script, VERSION: version,
};
const pieces = read(join(here, 'page.html')).split(/@([A-Z]+)@/);
for (const mark of Object.keys(fills)) {
  if (pieces.filter((piece, i) => i % 2 === 1 && piece === mark).length !== 1) {
    console.error(`assemble: web/page.html must hold @${mark}@ once`);
    process.exit(1);
  }
}
const page = pieces.map((piece, i) => (i % 2 === 1 ? fills[piece] ?? `@${piece}@` : piece)).join('');
const size = Buffer.byteLength(page, 'utf8');
if (size > MOST_BYTES) {
  console.error(`assemble: the page is ${size} bytes, over its budget of ${MOST_BYTES}`);
  process.exit(1);
}
writeFileSync(output, page);
console.log(`${output}: ${size} bytes (WebAssembly ${wasm.length}, as gzip in base64 ${fills.WASM.length}; ` +
            `worker ${worker.length}, script ${script.length}, style ${style.length}, extras ${extras.length})`);
