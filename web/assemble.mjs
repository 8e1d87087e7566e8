// SPDX-License-Identifier: MIT
// Usage: node web/assemble.mjs CONVERTER_JS CONVERTER_WASM ZIP_JS VERSION OUTPUT
// Writes the page as one file: web/page.html with the style, the
// WebAssembly (base64) and one script made of the zip library, the
// converter's loader and web/page.js, each inline, and a Content-Security-
// Policy that allows exactly those (by their hashes) and nothing from
// anywhere. Refuses a page over its size budget.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const MOST_BYTES = 200 * 1000;
const here = dirname(fileURLToPath(import.meta.url));
const [converterJs, converterWasm, zipJs, version, output] = process.argv.slice(2);
if (!output) {
  console.error('usage: node web/assemble.mjs CONVERTER_JS CONVERTER_WASM ZIP_JS VERSION OUTPUT');
  process.exit(2);
}

const read = (path) => readFileSync(path, 'utf8');
const script = [read(zipJs), read(converterJs), read(join(here, 'page.js'))].join('\n;\n');
const style = read(join(here, 'page.css'));
const wasm = readFileSync(converterWasm).toString('base64');
for (const [name, text] of [['the script', script], ['the style', style]]) {
  if (/<\/(script|style)/i.test(text)) {
    console.error(`assemble: ${name} holds a closing tag, which would end it early`);
    process.exit(1);
  }
}
const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
const policy = [
  "default-src 'none'",
  `script-src ${hash(script)} 'wasm-unsafe-eval'`,
  `style-src ${hash(style)}`,
  'img-src data:',
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');

// Each mark of the frame filled in, and nothing inside what fills them.
const fills = { POLICY: policy, STYLE: style, WASM: wasm, SCRIPT: script, VERSION: version };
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
console.log(`${output}: ${size} bytes (WebAssembly ${readFileSync(converterWasm).length}, script ${script.length}, style ${style.length})`);
