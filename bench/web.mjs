// SPDX-License-Identifier: MIT
// Usage: node bench/web.mjs PAGE IMG2RLE16 PICTURE RUNS NODE_MODULES WORK
// What bench/web measures, in headless Chromium: the page converting one
// picture to NAME.c and NAME.h against img2rle16 on the same file, run by
// turns (the page, then the program) so that both see the same machine,
// their time and memory; the page's load time; its size. Prints the
// figures as a text block.
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { basename, join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [page, img2rle16, picture, runsText, nodeModules, work] = process.argv.slice(2);
const runs = Number(runsText);
const { chromium } = createRequire(join(nodeModules, 'node_modules'))('playwright-core');
const url = pathToFileURL(page).href;
const warmups = 1;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const ms = (value) => `${value.toFixed(1)} ms`;
const mb = (bytes) => `${(bytes / 1e6).toFixed(1)} MB`;

// The program on the picture, into OUT: its time (the process included)
// and its largest resident set, as the kernel counts a child's.
function runProgram(picture, out) {
  const run = spawnSync('python3', ['-c', `
import resource, subprocess, sys, time
started = time.perf_counter()
run = subprocess.run(sys.argv[1:], capture_output=True, text=True)
took = time.perf_counter() - started
sys.stdout.write(run.stdout)
sys.stderr.write(run.stderr)
print(took * 1000, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024)
sys.exit(run.returncode)`, img2rle16, '-o', out, basename(picture)], { cwd: join(picture, '..'), encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`img2rle16 failed: ${run.stderr}`);
  const lines = run.stdout.trim().split('\n');
  const [took, memory] = lines.pop().split(' ').map(Number);
  return { summary: lines.join('\n').trim(), took, memory };
}

// This browser's renderer processes (Linux's /proc): each one whose
// ancestors include the browser, known by a switch of its own.
const MARK = '--rle16-bench-web';
const proc = (pid, file) => {
  try {
    return readFileSync(`/proc/${pid}/${file}`, 'latin1');
  } catch {
    return '';
  }
};
function renderers() {
  const ours = (pid) => {
    for (let at = pid; at > 1; at = Number(/PPid:\s+(\d+)/.exec(proc(at, 'status'))?.[1] ?? 0)) {
      if (proc(at, 'cmdline').includes(MARK)) return true;
    }
    return false;
  };
  return readdirSync('/proc').filter((pid) => /^\d+$/.test(pid) && proc(pid, 'cmdline').includes('--type=renderer') && ours(pid));
}
// The largest resident set a process has had, in bytes.
const peak = (pid) => Number(/VmHWM:\s+(\d+) kB/.exec(proc(pid, 'status'))?.[1] ?? 0) * 1024;

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
                                        args: ['--no-sandbox', MARK] });
try {
  // Loading: a fresh page each time, from navigation to the converter
  // compiled and ready (the page's own clock).
  const loads = [];
  for (let i = 0; i < warmups + runs; ++i) {
    const context = await browser.newContext();
    const tab = await context.newPage();
    await tab.goto(url);
    const ready = Number(await (await tab.waitForSelector('body[data-ready]')).getAttribute('data-ready'));
    if (i >= warmups) loads.push(ready);
    await context.close();
  }

  const out = join(work, 'img2rle16');
  mkdirSync(out, { recursive: true });
  const program = [], own = [], waited = [], pageMemory = [], programMemory = [], renderer = [], idle = [];
  let summary = '', pageSummary = '';
  for (let i = 0; i < warmups + runs; ++i) {
    // The page, fresh (a renderer process of its own, where its worker runs
    // too): the file given to its input, until its links are there.
    const before = new Set(renderers());
    const context = await browser.newContext();
    const tab = await context.newPage();
    await tab.goto(url);
    await tab.waitForSelector('body[data-ready]');
    const mine = renderers().filter((pid) => !before.has(pid));
    const loaded = Math.max(0, ...mine.map(peak));
    const settled = () => tab.waitForSelector('body:not([data-busy])', { state: 'attached', timeout: 600000 });
    const started = process.hrtime.bigint();
    await tab.setInputFiles('#files', picture);
    await settled();
    const driven = Number(process.hrtime.bigint() - started) / 1e6;
    const rendered = Math.max(0, ...mine.map(peak));
    const card = tab.locator('article.picture');
    const { converting, memory } = await card.evaluate((element) => ({ ...element.dataset }));
    pageSummary = (await card.locator('.summary').textContent()).trim();
    // The program, the same picture from its file to its files.
    const ran = runProgram(picture, out);
    summary = ran.summary;
    if (i < warmups) {
      await context.close();
      continue;
    }
    waited.push(driven);
    own.push(Number(converting));
    pageMemory.push(Number(memory));
    program.push(ran.took);
    programMemory.push(ran.memory);
    renderer.push(rendered);
    idle.push(loaded);
    await context.close();
  }
  if (pageSummary !== summary) throw new Error(`the page says "${pageSummary}", img2rle16 "${summary}"`);

  const wasm = statSync(join(page, '..', 'wasm', 'converter.wasm')).size;
  const lines = [
    `picture: ${basename(picture)} (${statSync(picture).size} bytes); img2rle16 says: ${summary}`,
    `img2rle16, the picture to NAME.c and NAME.h: ${ms(median(program))} (median of ${runs} runs, the process included), ` +
      `largest resident set ${mb(median(programMemory))}`,
    `page, the same by its own clock (the bytes to the worker until all is back): ${ms(median(own))}, ` +
      `its converter's WebAssembly memory ${mb(median(pageMemory))}`,
    `page, its renderer process (the page and its worker): largest resident set ${mb(median(renderer))}, ` +
      `of which ${mb(median(idle))} before the picture was given`,
    `page / img2rle16: time ${(median(own) / median(program)).toFixed(2)}x; memory: the converter's ` +
      `${(median(pageMemory) / median(programMemory)).toFixed(2)}x, the renderer's growth ` +
      `${((median(renderer) - median(idle)) / median(programMemory)).toFixed(2)}x, the whole renderer ` +
      `${(median(renderer) / median(programMemory)).toFixed(2)}x`,
    `page, as a user waits (file input to download links, timed by the driver; the zip is made when its link is followed): ${ms(median(waited))}`,
    `page load from file:// to ready (the WebAssembly compiled): ${ms(median(loads))} (median of ${runs})`,
    `page size: ${statSync(page).size} bytes, of which WebAssembly ${wasm} bytes (inline as base64 of its gzip)`,
  ];
  console.log(lines.join('\n'));
} finally {
  await browser.close();
}
