// SPDX-License-Identifier: MIT
// The web page (scripts/web) in three browser engines, Chromium, Firefox
// ESR and WebKitGTK (Debian's), each through its own driver
// (tests/web/engines/ENGINE.mjs, one file of calls each), driven as a user
// drives it: pictures made here (tests/web/pictures.mjs: every variant of
// PNG, JPEG, BMP, GIF and WebP a reader must get right, pictures over
// 4096 px on a side, translucent and 16-bit ones), given through the
// page's file input, the options set through its controls. In each engine,
// what it gives is held against img2rle16 on the same files with the same
// options (run once for all engines): every file byte for byte, every
// summary and every refusal word for word, and "the same with the command
// line" run by a shell gives the same files; the panel's view against the
// stream decoded by unrle16; the page fits a 360 px window; a screenshot at
// a narrow and a wide window; no console error, page error or policy
// violation, and no request to anywhere.
//
// The files are read back through the page: the Blobs its links are made
// of (kept as the page makes their blob: URLs) are read inside it, since
// its policy forbids a script to fetch them; nothing leaves the policy
// aside. In Chromium alone, through playwright-core: the zip (downloaded
// by a click), names, refused options, a large picture's progress,
// keyboard use, zoom at 200%, the licences.
//
// Where an engine's driver cannot do as Chromium's: WebKit's MiniBrowser
// makes no window narrower than 447 px, and shows neither its console nor
// its requests (what the page records once ready stands for the console);
// Firefox's shows no file: request.
//
// Environment: RLE16_PAGE (the page), RLE16_PROGRAMS (the folder of
// img2rle16 and unrle16), RLE16_NODE_MODULES (where the drivers are
// installed), RLE16_WORK (a scratch folder), RLE16_SCREENSHOTS (the folder
// for ENGINE-narrow.png and ENGINE-wide.png), RLE16_ENGINES (default
// "chromium firefox webkit"); CHROMIUM, FIREFOX, WEBKITWEBDRIVER and
// MINIBROWSER name the programs when not where Debian puts them.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { makePictures } from './pictures.mjs';

function setting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
}
const PAGE = pathToFileURL(setting('RLE16_PAGE')).href;
const IMG2RLE16 = join(setting('RLE16_PROGRAMS'), 'img2rle16');
const UNRLE16 = join(setting('RLE16_PROGRAMS'), 'unrle16');
const WORK = setting('RLE16_WORK');
const SCREENSHOTS = setting('RLE16_SCREENSHOTS');
const MODULES = setting('RLE16_NODE_MODULES');
const ENGINES = (process.env.RLE16_ENGINES || 'chromium firefox webkit').split(/\s+/).filter(Boolean);

const PICTURES = join(WORK, 'pictures');
let ALL = [];

// --- img2rle16 -------------------------------------------------------------------

// img2rle16 with these arguments on these pictures, into a folder of its
// own: its files, its summary lines and its refusals, each by picture. Run
// once for each set of arguments and pictures, whatever the engines.
const commandLines = new Map();
function commandLine(args, files) {
  const key = JSON.stringify([args, files]);
  if (!commandLines.has(key)) commandLines.set(key, runCommandLine(args, files));
  return commandLines.get(key);
}
function runCommandLine(args, files) {
  const out = mkdtempSync(join(WORK, 'cli-'));
  const run = spawnSync(IMG2RLE16, [...args, '-o', out, '--', ...files], { cwd: PICTURES, encoding: 'utf8' });
  assert.ok(run.status === 0 || run.status === 1, `img2rle16 failed: ${run.stderr}`);
  const lineOf = (text, file) => text.split('\n').find((line) => line.startsWith(`${file}: `) ||
                                                         line.startsWith(`img2rle16: ${file}: `));
  return {
    file: (name) => readFileSync(join(out, name)),
    // With --alpha a picture's summary has a second line, the alpha stream's.
    summary: (file) => run.stdout.split('\n').filter((line) => line.startsWith(`${file}: `)).join('\n') || undefined,
    refusal: (file) => lineOf(run.stderr, file),
  };
}

// What the command line the page shows writes, run by a shell in a folder
// holding only the picture: each file by name.
function runShown(command, file) {
  const folder = mkdtempSync(join(WORK, 'shown-'));
  copyFileSync(join(PICTURES, file), join(folder, file));
  const run = spawnSync('sh', ['-c', command], {
    cwd: folder, encoding: 'utf8', env: { ...process.env, PATH: `${join(IMG2RLE16, '..')}:${process.env.PATH}` },
  });
  assert.equal(run.status, 0, `${command}: ${run.stderr}`);
  const files = new Map();
  for (const name of readdirSync(folder)) {
    if (name !== file) files.set(name, readFileSync(join(folder, name)));
  }
  return { files, summary: run.stdout.trim() };
}

// The RGB565 pixels of a stream, as unrle16 decodes it.
function decode(stream, options = []) {
  const file = join(WORK, `decode-${Math.random().toString(36).slice(2)}.rle`);
  writeFileSync(file, stream);
  return execFileSync(UNRLE16, [...options, file], { maxBuffer: 1 << 28 });
}

// --- An engine's page --------------------------------------------------------------

// The X display Firefox and WebKit draw on: an Xvfb of their own, started
// when first needed.
let xvfb = null;
async function xDisplay() {
  if (!xvfb) {
    xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
                 { stdio: ['ignore', 'ignore', 'inherit', 'pipe'] });
    xvfb.display = new Promise((resolve, reject) => {
      xvfb.stdio[3].once('data', (number) => resolve(`:${String(number).trim()}`));
      xvfb.once('exit', () => reject(new Error('Xvfb did not start')));
    });
  }
  return xvfb.display;
}

// Until `condition` (run in the page) holds.
async function waitFor(page, condition, arg, what, timeout = 120000) {
  for (const end = Date.now() + timeout; ;) {
    if (await page.evaluate(condition, arg)) return;
    if (Date.now() > end) assert.fail(`waited ${timeout / 1000} s for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Run in the page once it is ready: keeps the Blobs of the blob: URLs it
// makes (its files, read back through it), and records what goes wrong in
// it from then on (for the engines whose driver shows no console).
function instrument() {
  const made = new Map();
  const create = URL.createObjectURL;
  URL.createObjectURL = (object) => {
    const url = create.call(URL, object);
    made.set(url, object);
    return url;
  };
  const seen = [];
  document.addEventListener('securitypolicyviolation',
                            (event) => seen.push(`policy violation: ${event.violatedDirective} ${event.blockedURI}`));
  addEventListener('error', (event) => seen.push(`page error: ${event.message}`));
  addEventListener('unhandledrejection', (event) => seen.push(`unhandled rejection: ${event.reason}`));
  for (const level of ['error', 'warn']) {
    const original = console[level];
    console[level] = (...args) => {
      seen.push(`console ${level}: ${args.join(' ')}`);
      original.apply(console, args);
    };
  }
  window.rle16Test = { made, seen };
  return document.querySelector('#status').textContent;
}

const settled = (page) => waitFor(page, () => !document.body.hasAttribute('data-busy'), null, 'the page to settle');

// The page's options set through its controls, as img2rle16's arguments
// name them: a checkbox ticked, a choice chosen, a text typed and left.
async function setOptions(page, args) {
  const missing = await page.evaluate((words) => {
    for (const arg of words) {
      const [option, value] = arg.split(/=(.*)/s);
      const control = document.querySelector(`[data-option="${option}"]`);
      if (!control) return option;
      if (control.type === 'checkbox') control.checked = true;
      else control.value = value;
      control.dispatchEvent(new Event('change', { bubbles: true }));
    }
    return null;
  }, args);
  assert.equal(missing, null, `the page has a control for ${missing}`);
  await settled(page);
}

async function addPictures(page, files) {
  const before = await page.evaluate(() => document.querySelectorAll('article.picture').length);
  await page.setFiles('#files', files.map((file) => join(PICTURES, file)));
  await waitFor(page, (count) => document.querySelectorAll('article.picture').length === count &&
                                 !document.body.hasAttribute('data-busy'), before + files.length, 'the pictures');
}

async function setZoom(page, zoom) {
  await page.evaluate((value) => {
    const radio = document.querySelector(`input[name=zoom][value="${value}"]`);
    radio.checked = true;
    radio.dispatchEvent(new Event('change', { bubbles: true }));
  }, String(zoom));
  await settled(page);
}

// Each picture's card as shown: its heading, its refusal when shown, its
// summary, command and name, its files (name and bytes, read from the
// Blobs its links were made of) and, with `panels`, the panel's view as
// RGBA. Also the status line.
async function readCards(page, { panels = false } = {}) {
  const read = await page.evaluate(async (withPanels) => {
    const base64 = (bytes) => {
      let binary = '';
      for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(binary);
    };
    const text = (element) => element?.textContent.trim() ?? null;
    const cards = await Promise.all([...document.querySelectorAll('article.picture')].map(async (card) => {
      const refusal = card.querySelector(':scope > .refusal');
      const canvas = card.querySelector('canvas.panel');
      return {
        heading: text(card.querySelector('h3')),
        refusal: refusal && refusal.getClientRects().length ? text(refusal) : null,
        summary: text(card.querySelector('.summary')),
        command: text(card.querySelector('.command')),
        name: card.querySelector('input.name').value,
        files: await Promise.all([...card.querySelectorAll('.downloads a')].map(async (link) =>
          [link.download, base64(new Uint8Array(await window.rle16Test.made.get(link.href).arrayBuffer()))])),
        panel: withPanels && canvas.width
          ? base64(new Uint8Array(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data.buffer))
          : null,
      };
    }));
    return { cards, status: text(document.querySelector('#status')) };
  }, panels);
  for (const card of read.cards) {
    card.files = new Map(card.files.map(([name, bytes]) => [name, Buffer.from(bytes, 'base64')]));
    card.panel = card.panel && Buffer.from(card.panel, 'base64');
  }
  return read;
}

// The panel's view must be the stream decoded, each level widened back to
// 8 bits, opaque, or with an alpha stream its values.
function assertPanelShows(rgba, stream, file, alphaStream = null) {
  const pixels = decode(stream);
  const alpha = alphaStream && decode(alphaStream, ['--alpha-only']);
  assert.equal(rgba.length, 2 * pixels.length, `${file}: the panel's view has the picture's size`);
  const widen = (level, top) => Math.round(level * 255 / top);
  for (let i = 0; i < pixels.length / 2; ++i) {
    const v = pixels[2 * i] | pixels[2 * i + 1] << 8;
    const expected = [widen(v >> 11, 31), widen((v >> 5) & 63, 63), widen(v & 31, 31), alpha ? alpha[i] : 255];
    // A canvas keeps its pixels premultiplied by their alpha: a
    // translucent pixel's colour comes back as near as that allows, a
    // transparent one's as the engine likes.
    const a = expected[3];
    const near = (got, want) => a === 255 ? got === want : Math.abs(got * a - want * a) <= 255 * 1.5;
    if (rgba[4 * i + 3] !== a || (a !== 0 && expected.slice(0, 3).some((level, c) => !near(rgba[4 * i + c], level)))) {
      assert.fail(`${file}: the panel's view at pixel ${i} is ${rgba.subarray(4 * i, 4 * i + 4).join(',')}, ` +
                  `the stream's is ${expected.join(',')}`);
    }
  }
}

// --- The tests -------------------------------------------------------------------

before(() => {
  rmSync(WORK, { recursive: true, force: true });
  mkdirSync(PICTURES, { recursive: true });
  mkdirSync(SCREENSHOTS, { recursive: true });
  ALL = makePictures(PICTURES);
  // A small screen's picture: sky, sun, hills and a label.
  execFileSync('convert', ['-size', '160x96', 'gradient:#0b3d91-#8fd3ff', '-fill', '#ffd23f', '-draw', 'circle 120,30 134,30',
                           '-fill', '#2e7d32', '-draw', 'polygon 0,96 0,70 40,52 80,74 120,58 160,78 160,96',
                           '-fill', '#ffffff', '-draw', 'roundrectangle 14,14 70,40 6,6', '-depth', '8', 'PNG24:screen.png'],
               { cwd: PICTURES });
});

after(() => {
  xvfb?.kill();
});

// Each set of options, given to the page and to img2rle16 with every
// picture; `later`: set once the pictures are in.
const OPTION_CASES = [
  { args: [] },
  { args: ['--format=rle', '--dither=diffusion', '--background=3366cc'] },
  { args: ['--dither=ordered', '--section=.rodata.panel', '--align=64', '--marks=8', '--preview'], later: true },
  { args: ['--colour-profile=ignore', '--exif-orientation=ignore', '--format=rle'] },
  { args: ['--progmem', '--background=ffffff', '--marks=0', '--dither=diffusion'] },
  { args: ['--rotate=90', '--flip=horizontal', '--dither=runs', '--preview'] },
  { args: ['--fit=50x40', '--background=204080', '--rotate=270', '--format=rle'], later: true },
  { args: ['--size=37x23', '--flip=vertical', '--dither=runs'] },
  { args: ['--alpha', '--format=rle', '--preview'] },
  { args: ['--alpha', '--marks=8', '--dither=diffusion', '--fit=40x40'], later: true },
];

// The windows the page is looked at in: a phone's and a desktop's.
const WINDOWS = [
  { label: 'narrow', width: 360, height: 740, zoom: 4, files: ['rgba8.png', '1st logo (v2).png'] },
  { label: 'wide', width: 1100, height: 900, zoom: 2, files: ['screen.png'] },
];

for (const engineName of ENGINES) {
  describe(`in ${engineName}`, () => {
    let engine = null;
    let started = 0;
    const problems = [];
    const requests = [];
    let requestsSeen = true;

    // `work` done with the page in a window of this size, ready, with what
    // goes wrong in it recorded; the page closed whatever happens.
    async function withPage(size, work) {
      const page = await engine.open(size);
      try {
        await page.goto(PAGE);
        await waitFor(page, () => document.body.hasAttribute('data-ready'), null, 'the page (and its worker) to start');
        assert.equal(await page.evaluate(instrument), 'Ready: no pictures yet.', 'the worker started');
        await work(page);
      } finally {
        problems.push(...page.problems, ...await page.evaluate(() => window.rle16Test?.seen ?? []));
        if (page.requests) requests.push(...page.requests);
        else requestsSeen = false;
        await page.close();
      }
    }

    before(async () => {
      started = Date.now();
      const { launch } = await import(`./engines/${engineName}.mjs`);
      engine = await launch({ modules: MODULES, work: WORK, display: await xDisplay() });
      console.log(`${engineName}: ${engine.version}`);
    });
    after(async () => {
      await engine?.close();
      console.log(`${engineName}: ${engine?.version}: ${((Date.now() - started) / 1000).toFixed(1)} s`);
    });

    for (const { args, later } of OPTION_CASES) {
      test(`every picture as img2rle16 ${args.join(' ') || '(the defaults)'}${later ? ', set after the pictures' : ''}`,
           async () => {
        const cli = commandLine(args, ALL);
        await withPage({ width: 1100, height: 900 }, async (page) => {
          if (!later) await setOptions(page, args);
          await addPictures(page, ALL);
          if (later) await setOptions(page, args);
          const rle = args.includes('--format=rle');
          const { cards, status } = await readCards(page, { panels: rle });
          assert.equal(cards.length, ALL.length);
          let converted = 0;
          for (const [i, file] of ALL.entries()) {
            const card = cards[i];
            assert.equal(card.heading, file);
            const refusal = cli.refusal(file);
            if (refusal) {
              assert.equal(card.refusal, refusal, `${file}: the command line's message`);
              assert.equal(card.files.size, 0, `${file}: nothing to download`);
              continue;
            }
            ++converted;
            assert.equal(card.refusal, null, `${file}: not refused`);
            assert.equal(card.summary, cli.summary(file), `${file}: the summary`);
            const alpha = args.includes('--alpha');
            const expected = [...(rle ? [`${card.name}.rle`] : [`${card.name}.h`, `${card.name}.c`]),
                              ...(rle && alpha ? [`${card.name}.alpha.rle`] : []),
                              ...(args.includes('--preview') ? [`${card.name}.preview.png`] : [])];
            assert.deepEqual([...card.files.keys()].sort(), [...expected].sort(), `${file}: the files offered`);
            for (const fileName of expected) {
              assert.ok(card.files.get(fileName).equals(cli.file(fileName)), `${file}: ${fileName} is img2rle16's`);
            }
            // The command line shown, run as it is, writes the same files.
            const shown = runShown(card.command, file);
            assert.deepEqual([...shown.files.keys()].sort(), [...expected].sort(), `${file}: the command's files`);
            for (const fileName of expected) {
              assert.ok(shown.files.get(fileName).equals(card.files.get(fileName)), `${file}: the command writes ${fileName}`);
            }
            if (rle) {
              assertPanelShows(card.panel, card.files.get(expected[0]), file,
                               alpha ? card.files.get(`${card.name}.alpha.rle`) : null);
            }
          }
          assert.ok(converted > 40, `${converted} pictures converted`);
          assert.equal(status, `${converted} of ${ALL.length} pictures converted.`);
        });
      });
    }

    test('the page fits a narrow and a wide window: a screenshot of each', async () => {
      for (const { label, width, height, zoom, files } of WINDOWS) {
        await withPage({ width, height }, async (page) => {
          await addPictures(page, files);
          await setZoom(page, zoom);
          const { cards } = await readCards(page);
          assert.deepEqual(cards.map((card) => card.files.size), files.map(() => 2), `${label}: converted`);
          // Everything shown that can be in the narrow window: the licences
          // and each picture's details; the time, which changes from run to
          // run, hidden.
          await page.evaluate((open) => {
            if (open) for (const details of document.querySelectorAll('#about, article details')) details.open = true;
            for (const time of document.querySelectorAll('.figures .time')) time.parentElement.style.visibility = 'hidden';
          }, label === 'narrow');
          if (label === 'narrow') await waitFor(page, () => document.querySelector('#licences pre') !== null, null, 'the licences');
          const widths = await page.evaluate(() => ({
            page: document.documentElement.scrollWidth,
            window: document.documentElement.clientWidth,
            canvas: document.querySelector('canvas.panel').getBoundingClientRect().width,
            picture: document.querySelector('canvas.panel').width,
          }));
          console.log(`${engineName}: the ${label} window is ${widths.window} px wide`);
          assert.equal(widths.canvas, zoom * widths.picture, `${label}: the view at ${zoom}x`);
          assert.ok(widths.page <= widths.window, `${label}: the page is ${widths.page} px wide in a window of ${widths.window}`);
          // The picture in the window (WebKit's screenshot is of the window
          // alone), and two frames to draw it.
          await page.evaluate(() => new Promise((resolve) => {
            document.querySelector('article.picture').scrollIntoView({ block: 'center' });
            requestAnimationFrame(() => requestAnimationFrame(resolve));
          }));
          await page.screenshot(join(SCREENSHOTS, `${engineName}-${label}.png`));
        });
      }
    });

    // Last: nothing was asked of any network, and nothing went wrong.
    test('no console error, page error or policy violation, and no request but the page\'s own', () => {
      assert.deepEqual(problems, []);
      if (!requestsSeen) return;
      assert.ok(requests.includes(PAGE), 'the requests were recorded');
      assert.deepEqual(requests.filter((url) => url !== PAGE && !url.startsWith('blob:')), []);
    });
  });
}

// --- In Chromium alone ------------------------------------------------------------

// What playwright-core can do and the other drivers cannot (a download's
// file, a file chooser, keys held down, a device's pixel ratio), with the
// page held by its locators.
describe('in chromium alone, through playwright-core', { skip: !ENGINES.includes('chromium') }, () => {
  let engine = null;
  const problems = [];

  async function openPage(contextOptions = {}) {
    const context = await engine.browser.newContext({ acceptDownloads: true, ...contextOptions });
    const page = await context.newPage();
    page.on('console', (message) => {
      if (message.type() === 'error' || /Content.Security.Policy|Refused to/i.test(message.text())) {
        problems.push(`console ${message.type()}: ${message.text()}`);
      }
    });
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    await page.goto(PAGE);
    await page.waitForSelector('body[data-ready]');
    return page;
  }
  const settled = (page) => page.waitForSelector('body:not([data-busy])', { state: 'attached', timeout: 120000 });
  async function setOptions(page, args) {
    for (const arg of args) {
      const [option, value] = arg.split(/=(.*)/s);
      const control = page.locator(`[data-option="${option}"]`);
      assert.equal(await control.count(), 1, `the page has a control for ${option}`);
      const kind = await control.evaluate((element) => element.type);
      if (kind === 'checkbox') await control.check();
      else if (kind === 'select-one') await control.selectOption(value);
      else await control.fill(value);
    }
    await settled(page);
  }
  async function addPictures(page, files) {
    await page.setInputFiles('#files', files.map((file) => join(PICTURES, file)));
    await settled(page);
  }
  // A link's file, downloaded by clicking it: its name and bytes. Chromium
  // lets a page start about ten downloads a second and drops the others
  // without a word: the clicks are spaced as a person's would be.
  const lastDownload = new WeakMap();
  async function download(page, link) {
    const wait = (lastDownload.get(page) ?? 0) + 200 - Date.now();
    if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
    lastDownload.set(page, Date.now());
    const [got] = await Promise.all([page.waitForEvent('download'), link.click()]);
    return { name: got.suggestedFilename(), bytes: readFileSync(await got.path()) };
  }
  const cards = (page) => page.locator('article.picture');
  const text = async (locator) => (await locator.textContent()).trim();

  before(async () => {
    const { launch } = await import('./engines/chromium.mjs');
    engine = await launch({ modules: MODULES, work: WORK });
  });
  after(async () => {
    await engine?.close();
  });

  test('the zip: every converted picture\'s files, the decoder, and an example that compiles with them', async () => {
    const files = ['rgb8.png', 'palette4-trns.png', '1st logo (v2).png', 'document.png'];
    const cli = commandLine([], files);
    const page = await openPage();
    await addPictures(page, files);
    const zip = await download(page, page.locator('#zip'));
    assert.equal(zip.name, 'rle16-assets.zip');
    const folder = mkdtempSync(join(WORK, 'zip-'));
    writeFileSync(join(folder, 'all.zip'), zip.bytes);
    // Unpacked by Python's zipfile, not by the library that wrote it.
    execFileSync('python3', ['-c', 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])',
                             join(folder, 'all.zip'), join(folder, 'unpacked')]);
    const unpacked = join(folder, 'unpacked');
    const pictures = ['rgb8', 'palette4_trns', 'img_1st_logo_v2'].flatMap((name) => [`${name}.c`, `${name}.h`]);
    const listed = execFileSync('find', ['.', '-type', 'f'], { cwd: unpacked, encoding: 'utf8' })
      .split('\n').filter(Boolean).map((path) => path.slice(2)).sort();
    assert.deepEqual(listed, [...pictures, 'example.c', 'rle/decode.c', 'rle/rle.h'].sort());
    for (const name of pictures) {
      assert.ok(readFileSync(join(unpacked, name)).equals(cli.file(name)), `${name} in the zip is img2rle16's`);
    }
    for (const name of ['rle/rle.h', 'rle/decode.c']) {
      assert.ok(readFileSync(join(unpacked, name)).equals(readFileSync(new URL(`../../${name}`, import.meta.url))),
                `${name} is the tree's`);
    }
    // The example with the picture and the decoder, as firmware compiles
    // them (the panel's function is the firmware's: only compiled).
    const example = readFileSync(join(unpacked, 'example.c'), 'utf8');
    assert.ok(example.split('\n').length <= 20, 'the example is short');
    execFileSync('cc', ['-std=c99', '-Wall', '-Wextra', '-Werror', '-I.', '-c', 'example.c', 'rgb8.c', 'rle/decode.c'],
                 { cwd: unpacked });
    // Unticked: the pictures' files alone.
    await page.uncheck('#with-decoder');
    await settled(page);
    const bare = await download(page, page.locator('#zip'));
    writeFileSync(join(folder, 'bare.zip'), bare.bytes);
    const names = execFileSync('python3', ['-c', 'import sys, zipfile; print("\\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))',
                                           join(folder, 'bare.zip')], { encoding: 'utf8' }).trim().split('\n');
    assert.deepEqual(names.sort(), [...pictures].sort());
    await page.context().close();
  });

  test('names: a name given is checked as --name is, and two pictures may not share one', async () => {
    const page = await openPage();
    await addPictures(page, ['rgb8.png', 'palette4-trns.png']);
    const [first, second] = [cards(page).nth(0), cards(page).nth(1)];
    const usageError = (name) => spawnSync(IMG2RLE16, [`--name=${name}`, 'palette4-trns.png'], { cwd: PICTURES, encoding: 'utf8' })
      .stderr.split('\n')[0];
    const table = [
      ['int', usageError('int')],
      ['rle_logo', usageError('rle_logo')],
      ['rgb8', "img2rle16: rgb8.png and palette4-trns.png both give the name 'rgb8'"],
    ];
    for (const [name, message] of table) {
      await second.locator('input.name').fill(name);
      await settled(page);
      assert.match(message, /^img2rle16: /);
      assert.equal(await text(second.locator(':scope > .refusal')), message);
      assert.equal(await second.locator('.downloads a').count(), 0, `${name}: nothing to download`);
      assert.equal(await text(page.locator('#status')), '1 of 2 pictures converted.', `${name}: counted as refused`);
    }
    await second.locator('input.name').fill('logo');
    await settled(page);
    assert.ok(await second.locator(':scope > .refusal').isHidden());
    const cli = commandLine(['--name=logo'], ['palette4-trns.png']);
    for (const link of await second.locator('.downloads a').all()) {
      const { name, bytes } = await download(page, link);
      assert.ok(bytes.equals(cli.file(name)), `${name} is img2rle16's`);
    }
    assert.equal(await text(second.locator('.command')), 'img2rle16 --name=logo palette4-trns.png');
    assert.equal(await first.locator('.downloads a').count(), 2);
    await page.context().close();
  });

  test('--alpha: the view over a checkerboard or a colour chosen, and the alpha stream\'s size', async () => {
    const page = await openPage();
    await setOptions(page, ['--alpha']);
    await addPictures(page, ['rgba8.png']);
    const card = cards(page).nth(0);
    const alpha = commandLine(['--alpha', '--format=rle'], ['rgba8.png']).file('rgba8.alpha.rle');
    assert.match(await text(card.locator('.alpha')), new RegExp(`^${alpha.length.toLocaleString('en-US')} bytes \\(`));
    const behind = () => card.locator('canvas.panel').evaluate((canvas) => {
      const style = getComputedStyle(canvas);
      return [style.backgroundImage.startsWith('conic-gradient') ? 'checkerboard' : style.backgroundImage,
              style.backgroundColor];
    });
    assert.deepEqual(await behind(), ['checkerboard', 'rgb(255, 255, 255)']);
    await page.locator('input[name=behind][value=colour]').check();
    await page.locator('#behind-colour').fill('#336699');
    assert.deepEqual(await behind(), ['none', 'rgb(51, 102, 153)']);
    await page.locator('input[name=behind][value=checkerboard]').check();
    assert.equal((await behind())[0], 'checkerboard');
    await page.context().close();
  });

  test('names: files that differ only in case, and x beside x_WIDTH, refused as the command line refuses them', async () => {
    // Copies under the names that clash, in a folder of their own.
    const folder = mkdtempSync(join(WORK, 'clashes-'));
    const copies = { 'rgb8.png': 'rgb8.png', 'RGB8.png': 'palette4-trns.png', 'rgb8_WIDTH.png': 'palette4-trns.png' };
    for (const [name, from] of Object.entries(copies)) copyFileSync(join(PICTURES, from), join(folder, name));
    for (const files of [['rgb8.png', 'RGB8.png'], ['rgb8.png', 'rgb8_WIDTH.png'], ['rgb8_WIDTH.png', 'rgb8.png']]) {
      const run = spawnSync(IMG2RLE16, ['-o', join(folder, 'out'), ...files], { cwd: folder, encoding: 'utf8' });
      assert.equal(run.status, 2, `${files}: a usage error`);
      const message = run.stderr.split('\n')[0];
      assert.match(message, /^img2rle16: .* (would overwrite each other|do not go together)/);
      const page = await openPage();
      await page.setInputFiles('#files', files.map((file) => join(folder, file)));
      await settled(page);
      const [first, second] = [cards(page).nth(0), cards(page).nth(1)];
      assert.ok(await first.locator(':scope > .refusal').isHidden(), `${files}: the first taken`);
      assert.equal(await text(second.locator(':scope > .refusal')), message);
      assert.equal(await second.locator('.downloads a').count(), 0, `${files}: nothing to download`);
      assert.equal(await text(page.locator('#status')), '1 of 2 pictures converted.');
      await page.context().close();
    }
  });

  test('options refused as the command line refuses them, and left editable', async () => {
    const page = await openPage();
    await addPictures(page, ['rgb8.png']);
    const table = [
      [['--section=my section'], []],
      [['--section=.text.assets', '--progmem'], ['--section=']],
      [['--background=12345g'], ['--background=']],
      [['--align=3'], ['--align=']],
      [['--marks=x'], ['--marks=']],
      [['--format=rle', '--section=.text.assets'], ['--format=c', '--section=']],
    ];
    for (const [args, undo] of table) {
      await setOptions(page, args);
      const run = spawnSync(IMG2RLE16, [...args, '-o', join(WORK, 'refused'), 'rgb8.png'], { cwd: PICTURES, encoding: 'utf8' });
      const message = run.stderr.split('\n')[0];
      assert.match(message, /^img2rle16: /, `${args}: the command line refuses them`);
      assert.equal(await text(page.locator('#options-message')), message, `${args}: the command line's words`);
      assert.equal(await cards(page).first().locator('.downloads a').count(), 0, `${args}: nothing to download`);
      for (const control of await page.locator('[data-option]').all()) {
        assert.ok(await control.isEditable(), `${args}: every option stays editable`);
      }
      if (undo.length) await setOptions(page, undo);
      else await page.locator('[data-option="--section"]').fill('');
      await settled(page);
      assert.ok(await page.locator('#options-message').isHidden(), `${args}: undone`);
      assert.equal(await cards(page).first().locator('.downloads a').count(), 2, `${args}: converted again`);
    }
    await page.context().close();
  });

  test('a large picture: converted in the worker with its progress shown, the page answering meanwhile', async () => {
    const file = 'large.png';
    execFileSync('convert', ['-seed', '7', '-size', '3000x2000', 'xc:gray', '+noise', 'Random', '-depth', '8',
                             `PNG24:${file}`], { cwd: PICTURES });
    const page = await openPage();
    await page.setInputFiles('#files', join(PICTURES, file));
    const progress = page.locator('article.picture progress');
    await progress.waitFor({ state: 'visible' });
    // The page answers while the worker converts: the zoom changes.
    await page.check('input[name=zoom][value="2"]');
    assert.ok(await progress.isVisible(), 'still converting when the page answered');
    await settled(page);
    assert.ok(Number(await progress.getAttribute('value')) > 0, 'the progress moved');
    const cli = commandLine(['--format=rle'], [file]);
    await setOptions(page, ['--format=rle']);
    const { bytes } = await download(page, cards(page).first().locator('.downloads a'));
    assert.ok(bytes.equals(cli.file('large.rle')), 'the stream is img2rle16\'s');
    // The panel's view, drawn band by band as the worker made it, is the
    // stream decoded (held as the SHA-256 of its RGBA).
    const shown = await cards(page).first().locator('canvas.panel').evaluate(async (canvas) => {
      const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      return Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', rgba)));
    });
    const pixels = decode(bytes);
    const rgba = Buffer.alloc(2 * pixels.length);
    const widen = (level, top) => Math.round(level * 255 / top);
    for (let i = 0; i < pixels.length / 2; ++i) {
      const v = pixels[2 * i] | pixels[2 * i + 1] << 8;
      rgba.set([widen(v >> 11, 31), widen((v >> 5) & 63, 63), widen(v & 31, 31), 255], 4 * i);
    }
    assert.deepEqual(Buffer.from(shown), createHash('sha256').update(rgba).digest(), 'the panel\'s view is the stream');
    await page.context().close();
  });

  test('by keyboard alone: choose pictures, zoom, download', async () => {
    const page = await openPage();
    // Keys go to the page in front, each held down as a person holds it:
    // Chromium now and then opens no file chooser for a Space let go at
    // once (1 in 6 of 40 tries; none of 80 held 50 ms).
    await page.bringToFront();
    const press = (key) => page.keyboard.press(key, { delay: 50 });
    const focusOn = async (selector, most = 60) => {
      for (let i = 0; i < most; ++i) {
        if (await page.evaluate((s) => document.activeElement?.matches(s), selector)) return;
        await press('Tab');
      }
      assert.fail(`Tab never reaches ${selector}`);
    };
    await focusOn('#files');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), press('Space')]);
    await chooser.setFiles([join(PICTURES, 'rgb8.png')]);
    await settled(page);
    await focusOn('input[name=zoom][value="1"]');
    await press('ArrowRight');
    await settled(page);
    const widths = await page.locator('canvas').evaluateAll((canvases) => canvases.map((c) => c.getBoundingClientRect().width));
    assert.deepEqual(widths, [2 * 45], 'the view at 2x');
    await focusOn('.downloads a');
    const [got] = await Promise.all([page.waitForEvent('download'), press('Enter')]);
    const bytes = readFileSync(await got.path());
    assert.ok(bytes.equals(commandLine([], ['rgb8.png']).file(got.suggestedFilename())));
    await page.context().close();
  });

  test('the page fits its width at 200% zoom', async () => {
    const page = await openPage({ viewport: { width: 640, height: 800 }, deviceScaleFactor: 2 });
    await addPictures(page, ['rgba8.png', '1st logo (v2).png']);
    await page.check('input[name=zoom][value="4"]');
    await settled(page);
    await page.locator('#about').evaluate((details) => { details.open = true; });
    for (const details of await page.locator('article details').all()) await details.evaluate((d) => { d.open = true; });
    const widths = await page.evaluate(() => ({
      page: document.documentElement.scrollWidth,
      window: document.documentElement.clientWidth,
      canvas: document.querySelector('canvas.panel').getBoundingClientRect().width,
    }));
    assert.equal(widths.canvas, 4 * 45);
    assert.ok(widths.page <= widths.window, `the page is ${widths.page} px wide in a window of ${widths.window}`);
    await page.context().close();
  });

  test('the licences: each library\'s notice, in the page', async () => {
    const page = await openPage();
    await page.locator('#about summary').click();
    // Filled in when the section opens (its toggle event).
    await page.locator('#licences pre').first().waitFor();
    const shown = await text(page.locator('#licences'));
    for (const words of ['zlib', 'libpng', 'Independent JPEG Group', 'Little CMS', 'GIFLIB', 'WebM', 'PATENTS',
                         'emscripten']) {
      assert.ok(shown.includes(words), `the licences mention ${words}`);
    }
    await page.context().close();
  });

  test('no console error, page error or policy violation', () => {
    assert.deepEqual(problems, []);
  });
});
