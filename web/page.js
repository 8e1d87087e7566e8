// SPDX-License-Identifier: MIT
// The page: hands each file the user gives, its bytes as they are, to the
// converter (web/converter.cpp in WebAssembly: img2rle16's own conversion,
// its picture libraries included) with the command line's words for the
// options set here, in a worker (web/worker.js), and shows what comes back:
// the panel's view, the sizes, the files to download, the command line's
// refusals. Nothing leaves the page; the files are blob: URLs.
'use strict';
(() => {
  const $ = (selector, root = document) => root.querySelector(selector);
  // How long typing in a field may pause before its value is taken.
  const TYPING_MS = 400;

  // Bytes held in the page as base64 of their gzip.
  const unpacked = (id) => {
    const binary = atob($(id).textContent.trim());
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return fflate.gunzipSync(bytes);
  };
  let extras = null;  // the licences and the decoder's files, unpacked when first needed
  const extra = () => extras || (extras = JSON.parse(fflate.strFromU8(unpacked('#extras'))));

  // --- The worker ------------------------------------------------------------------

  // The worker's script is in the page; it runs from a blob: URL (the
  // policy's worker-src), is handed the WebAssembly, and is started again
  // if the converter in it broke (out of memory, say).
  let worker = null;
  let nextId = 1;
  const replies = new Map();

  function startWorker() {
    const url = URL.createObjectURL(new Blob([$('#worker-source').textContent], { type: 'text/javascript' }));
    worker = new Worker(url);
    worker.onmessage = ({ data }) => {
      const reply = replies.get(data.id);
      if (!reply) return;
      if (data.kind === 'progress' || data.kind === 'band') {
        reply.parts?.[data.kind]?.(data);
        return;
      }
      replies.delete(data.id);
      if (data.kind === 'failed') reply.reject(new Error(data.message));
      else reply.resolve(data);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      for (const reply of replies.values()) reply.reject(new Error(event.message || 'the converter stopped'));
      replies.clear();
    };
    return ask({ kind: 'load', wasm: unpacked('#converter-wasm') }).then((ready) => {
      URL.revokeObjectURL(url);
      return ready;
    });
  }
  // A message to the worker, and its answer; `parts`: what to do with
  // each part of it that comes first, by kind (progress, band).
  function ask(message, parts, transfer = []) {
    const id = nextId++;
    return new Promise((resolve, reject) => {
      replies.set(id, { resolve, reject, parts });
      worker.postMessage({ ...message, id }, transfer);
    });
  }
  // A conversion, with the worker started again if it broke on it: it
  // ran out of memory (the most a page's WebAssembly may have, 4 GiB), and
  // the picture is refused as img2rle16 refuses it then (the system's
  // words for ENOMEM).
  // The file is read here and its bytes handed over: WebKit cannot read a
  // File sent to a worker.
  async function converted(words, file, parts) {
    let bytes;
    try {
      bytes = await file.arrayBuffer();
    } catch (error) {
      return { refusal: `img2rle16: ${words[words.length - 1]}: ${error.message}` };
    }
    try {
      return await ask({ kind: 'convert', words, bytes }, parts, [bytes]);
    } catch (error) {
      console.warn(`the converter broke: ${error.message}`);
      worker.terminate();
      await startWorker();
      return { refusal: `img2rle16: ${words[words.length - 1]}: Cannot allocate memory` };
    }
  }

  // --- Options, from the converter's option table ------------------------------------

  // Each option the table gives the page: a choice of words (the first the
  // default), a flag, or a value typed in (empty: not given). --name is
  // each picture's own.
  function makeFields(table) {
    const fields = $('#fields');
    for (const option of table) {
      if (option.name === '--name') continue;
      const id = `option${option.name.replace(/-/g, '_')}`;
      const help = option.help.replace(/\s*\n\s*/g, ' ');
      const field = document.createElement('p');
      field.className = 'field';
      let control;
      if (option.value === '') {
        control = document.createElement('input');
        control.type = 'checkbox';
        const label = document.createElement('label');
        label.append(control, ' ', code(option.name));
        field.append(label);
      } else {
        if (option.value.includes('|')) {
          control = document.createElement('select');
          for (const choice of option.value.split('|')) control.append(new Option(choice, choice));
        } else {
          control = document.createElement('input');
          control.type = 'text';
          control.spellcheck = false;
          control.autocomplete = 'off';
          control.placeholder = option.value;
        }
        const label = document.createElement('label');
        label.htmlFor = id;
        label.append(code(`${option.name}=${option.value}`));
        field.append(label, control);
      }
      control.id = id;
      control.dataset.option = option.name;
      const hint = document.createElement('span');
      hint.className = 'hint';
      hint.id = `${id}_hint`;
      hint.textContent = help;
      control.setAttribute('aria-describedby', hint.id);
      field.append(hint);
      fields.append(field);
      const typed = control.type === 'text';
      control.addEventListener(typed ? 'input' : 'change', typed ? typing : optionsChanged);
      if (typed) control.addEventListener('change', optionsChanged);
    }
  }
  function code(text) {
    const element = document.createElement('code');
    element.textContent = text;
    return element;
  }
  let typingTimer = 0;
  function typing() {
    clearTimeout(typingTimer);
    document.body.dataset.busy = 'true';
    typingTimer = setTimeout(optionsChanged, TYPING_MS);
  }

  // The options set, as the command line's words: each one not at its
  // default.
  function optionWords() {
    const words = [];
    for (const control of document.querySelectorAll('[data-option]')) {
      const name = control.dataset.option;
      if (control.type === 'checkbox') {
        if (control.checked) words.push(name);
      } else if (control.tagName === 'SELECT') {
        if (control.selectedIndex > 0) words.push(`${name}=${control.value}`);
      } else if (control.value !== '') {
        words.push(`${name}=${control.value}`);
      }
    }
    return words;
  }
  // A picture's words: the options, its name when given, and its file's
  // name (after -- when it starts with -, as a shell user writes it).
  function wordsFor(picture, options) {
    const words = [...options];
    if (picture.nameGiven) words.push(`--name=${picture.nameGiven}`);
    if (picture.file.name.startsWith('-')) words.push('--');
    words.push(picture.file.name);
    return words;
  }

  // --- Pictures --------------------------------------------------------------------

  const pictures = [];
  let zoom = 1;
  const number = (n) => n.toLocaleString('en-US');
  const setStatus = (text) => { $('#status').textContent = text; };

  // Converts one picture with its words, unless they are those it was
  // last converted with.
  async function convert(picture, options) {
    const words = wordsFor(picture, options);
    const key = JSON.stringify(words);
    if (picture.key === key) return;
    const progress = $('.progress', picture.card);
    progress.value = 0;
    progress.hidden = false;
    const started = performance.now();
    // The panel's view is drawn as its bands come.
    const canvas = $('.panel', picture.card);
    const result = await converted(words, picture.file, {
      progress: ({ done, total }) => {
        progress.max = total;
        progress.value = done;
      },
      band: ({ width, height, y, rows, pixels }) => {
        if (y === 0) {
          canvas.width = width;
          canvas.height = height;
        }
        canvas.getContext('2d', { willReadFrequently: true }).putImageData(new ImageData(pixels, width, rows), 0, y);
      },
    });
    progress.hidden = true;
    result.time = performance.now() - started;
    picture.result = result;
    picture.key = key;
    if (!picture.nameGiven && !result.refusal) picture.derived = result.name;
    Object.assign(picture.card.dataset, { converting: result.time, memory: result.memory });
    drawPanel(picture);
  }

  // A picture without a view (refused, or too large) shows none.
  function drawPanel(picture) {
    const { result, card } = picture;
    if (result.refusal || !result.viewed) {
      const canvas = $('.panel', card);
      canvas.width = canvas.height = 0;
    }
  }

  // The refusal of a picture whose name clashes with an earlier picture's
  // (the same name, the same but for case, or one the other's header
  // defines), in img2rle16's words.
  async function clashes() {
    const named = [];
    for (const picture of pictures) {
      picture.clash = '';
      if (picture.result && !picture.result.refusal) named.push(picture);
    }
    if (named.length < 2) return;
    const { refusals } = await ask({ kind: 'clash', files: named.map((picture) => picture.file.name),
                                     names: named.map((picture) => picture.result.name) });
    named.forEach((picture, i) => { picture.clash = refusals[i] || ''; });
  }

  // Shows a picture as its last conversion left it, its files linked.
  function show(picture, optionsRefusal) {
    const { card, result } = picture;
    for (const url of picture.urls) URL.revokeObjectURL(url);
    picture.urls = [];
    picture.files = [];
    const downloads = $('.downloads', card);
    downloads.replaceChildren();
    const refusal = optionsRefusal ? '' : result?.refusal || picture.clash;
    const message = $(':scope > .refusal', card);
    message.hidden = !refusal;
    message.textContent = refusal || '';
    const nameInput = $('.name', card);
    nameInput.setAttribute('aria-invalid', refusal && picture.nameGiven ? 'true' : 'false');
    const ok = !optionsRefusal && result && !refusal;
    $('.converted', card).hidden = !result || !!result.refusal && !picture.nameGiven;
    $('.views', card).hidden = !ok;
    $('.figures', card).hidden = !ok;
    $('details', card).hidden = !ok;
    if (!ok) return false;
    const notes = [];
    if (!result.viewed) notes.push(`Too large for the panel's view here (${number(result.width * result.height)} pixels); its files are whole.`);
    $('.notes', card).replaceChildren(...notes.map((note) => Object.assign(document.createElement('li'), { textContent: note })));
    const canvas = $('.panel', card);
    canvas.style.width = `${result.width * zoom}px`;
    canvas.style.height = `${result.height * zoom}px`;
    const pixels = result.width * result.height;
    $('.width', card).textContent = `${number(result.width)} px`;
    $('.height', card).textContent = `${number(result.height)} px`;
    $('.stream', card).textContent = `${number(result.streamSize)} bytes`;
    $('.ratio', card).textContent = `${(100 * result.streamSize / (2 * pixels)).toFixed(1)}% of ${number(2 * pixels)} bytes of RGB565`;
    $('.undithered', card).hidden = result.plainSize === result.streamSize;
    $('.plain', card).textContent = `${number(result.plainSize)} bytes`;
    $('.with-alpha', card).hidden = !result.alphaSize;
    $('.alpha', card).textContent = `${number(result.alphaSize)} bytes (${(100 * result.alphaSize / pixels).toFixed(1)}% of ${number(pixels)} bytes, one a pixel)`;
    $('.time', card).textContent = `${Math.round(result.time)} ms`;
    $('.command', card).textContent = result.command;
    $('.summary', card).textContent = result.summary;
    if (document.activeElement !== nameInput) nameInput.value = result.name;
    for (const [suffix, blob] of result.files) {
      const fileName = result.name + suffix;
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = fileName;
      link.textContent = `${fileName} (${number(blob.size)} bytes)`;
      picture.urls.push(link.href);
      picture.files.push([fileName, blob]);
      downloads.append(link);
    }
    return true;
  }

  // Everything shown again: the options' refusal, each picture, the zip's
  // link, the count.
  let optionsRefusal = '';
  let zipUrl = null;
  function showAll() {
    const message = $('#options-message');
    message.hidden = !optionsRefusal;
    message.textContent = optionsRefusal;
    let count = 0;
    for (const picture of pictures) count += show(picture, optionsRefusal) ? 1 : 0;
    if (zipUrl) URL.revokeObjectURL(zipUrl);
    zipUrl = null;
    const zip = $('#zip');
    zip.href = '#';
    const files = pictures.reduce((sum, picture) => sum + picture.files.length, 0);
    $('#all').hidden = pictures.length === 0;
    zip.hidden = count === 0;
    zip.textContent = `Download all as a .zip (${count} picture${count === 1 ? '' : 's'}, ${files} files)`;
    if (pictures.length) {
      setStatus(`${count} of ${pictures.length} picture${pictures.length === 1 ? '' : 's'} converted.`);
    }
  }

  // The ten lines that draw a picture, for the zip.
  function example(name) {
    return `/* example.c: draws ${name} at the panel's top left corner, a row at a time. */
#include <string.h>
#include "${name}.h"

/* Your panel's driver: sends \`count\` RGB565 pixels (high byte first) to row y from column x. */
void panel_write(uint16_t x, uint16_t y, const uint8_t* pixels, uint16_t count);

static void send_row(void* line, uint16_t y, const uint8_t* pixels, uint16_t count) {
    panel_write(0, y, pixels, count);
    memset(line, 0, 2u * count); /* a picture with alpha (--alpha) is blended over what the line holds: black */
}

void draw_${name}(void) {
    static uint8_t line[2 * ${name}_WIDTH];
    rle_image_draw(&${name}, RLE_STREAM_ORDER, 0, 0, ${name}_WIDTH, ${name}_HEIGHT, line, send_row, line);
}
`;
  }

  async function makeZip() {
    const mtime = new Date();
    const entries = {};
    for (const picture of pictures) {
      for (const [fileName, blob] of picture.files) entries[fileName] = [new Uint8Array(await blob.arrayBuffer()), { mtime }];
    }
    if ($('#with-decoder').checked) {
      const { decoder } = extra();
      for (const [fileName, text] of Object.entries(decoder)) entries[fileName] = [fflate.strToU8(text), { mtime }];
      const first = pictures.find((picture) => picture.files.some(([fileName]) => fileName.endsWith('.h')));
      if (first) entries['example.c'] = [fflate.strToU8(example(first.result.name)), { mtime }];
    }
    zipUrl = URL.createObjectURL(new Blob([fflate.zipSync(entries, { level: 6 })], { type: 'application/zip' }));
    $('#zip').href = zipUrl;
  }

  // The page's work, one piece at a time in the order asked. While any is
  // waiting, the body is marked data-busy.
  let busy = Promise.resolve();
  let waiting = 0;
  function queue(work) {
    ++waiting;
    document.body.dataset.busy = 'true';
    busy = busy.then(work).catch((error) => {
      setStatus(`Something went wrong: ${error.message || error}`);
      console.error(error);
    }).finally(() => {
      if (--waiting === 0 && !typingTimer) delete document.body.dataset.busy;
    });
    return busy;
  }

  // The options as they now are: checked, and every picture converted
  // with them.
  async function convertAll() {
    const options = optionWords();
    const checked = await ask({ kind: 'check', words: [...options, 'picture.png'] });
    optionsRefusal = checked.refusal;
    if (!optionsRefusal) {
      for (const [i, picture] of pictures.entries()) {
        setStatus(`Converting ${picture.file.name} (${i + 1} of ${pictures.length})…`);
        await convert(picture, options);
      }
    }
    await clashes();
    showAll();
  }
  function optionsChanged() {
    clearTimeout(typingTimer);
    typingTimer = 0;
    return queue(convertAll);
  }

  function add(files) {
    for (const file of files) {
      const card = $('#card').content.firstElementChild.cloneNode(true);
      const picture = { file, card, key: '', result: null, derived: '', nameGiven: '', clash: '',
                        urls: [], files: [] };
      $('.file', card).textContent = file.name;
      card.setAttribute('aria-label', file.name);
      $('.converted', card).hidden = true;
      pictures.push(picture);
      $('#list').append(card);
      wireCard(picture);
    }
    return queue(convertAll);
  }

  function remove(picture) {
    for (const url of picture.urls) URL.revokeObjectURL(url);
    picture.card.remove();
    pictures.splice(pictures.indexOf(picture), 1);
  }

  function wireCard(picture) {
    const nameInput = $('.name', picture.card);
    let timer = 0;
    const named = () => {
      clearTimeout(timer);
      timer = 0;
      const name = nameInput.value.trim();
      picture.nameGiven = name === picture.derived ? '' : name;
      queue(convertAll);
    };
    nameInput.addEventListener('input', () => {
      clearTimeout(timer);
      document.body.dataset.busy = 'true';
      timer = setTimeout(named, TYPING_MS);
    });
    nameInput.addEventListener('change', () => timer && named());
    $('.remove', picture.card).addEventListener('click', () => {
      queue(async () => {
        const next = picture.card.nextElementSibling || picture.card.previousElementSibling;
        remove(picture);
        await clashes();
        showAll();
        if (!pictures.length) setStatus('No pictures.');
        ($('.remove', next || document) || $('#files')).focus();
      });
    });
  }

  function showLicences() {
    const list = $('#licences');
    if (list.childElementCount) return;
    for (const [name, text] of Object.entries(extra().licences)) {
      const heading = document.createElement('h3');
      heading.textContent = name;
      const body = document.createElement('pre');
      body.textContent = text;
      list.append(heading, body);
    }
  }

  // --- Wiring ----------------------------------------------------------------------

  function wire() {
    const input = $('#files');
    input.addEventListener('change', () => {
      const files = [...input.files];
      input.value = '';
      if (files.length) add(files);
    });
    const drop = $('#drop');
    for (const type of ['dragenter', 'dragover']) {
      document.addEventListener(type, (event) => {
        event.preventDefault();
        drop.classList.toggle('over', drop.contains(event.target));
      });
    }
    document.addEventListener('dragleave', (event) => {
      if (!event.relatedTarget) drop.classList.remove('over');
    });
    document.addEventListener('drop', (event) => {
      event.preventDefault();
      drop.classList.remove('over');
      const files = [...event.dataTransfer.files];
      if (files.length) add(files);
    });
    for (const radio of document.querySelectorAll('input[name=zoom]')) {
      radio.addEventListener('change', () => {
        zoom = Number(radio.value);
        queue(showAll);
      });
    }
    // What stands behind the panel's view: the canvas's checkerboard, or a
    // colour chosen.
    const behind = () => {
      const results = $('#results');
      results.classList.toggle('behind-colour', $('input[name=behind][value=colour]').checked);
      results.style.setProperty('--behind', $('#behind-colour').value);
    };
    for (const control of document.querySelectorAll('input[name=behind], #behind-colour')) {
      control.addEventListener('input', behind);
      control.addEventListener('change', behind);
    }
    $('#options').addEventListener('submit', (event) => event.preventDefault());
    // The zip is made when its link is first followed, and the link then
    // followed again.
    $('#zip').addEventListener('click', (event) => {
      if (zipUrl) return;
      event.preventDefault();
      queue(async () => {
        await makeZip();
        $('#zip').click();
      });
    });
    $('#with-decoder').addEventListener('change', () => queue(showAll));
    $('#about').addEventListener('toggle', showLicences);
    $('#clear').addEventListener('click', () => {
      queue(() => {
        while (pictures.length) remove(pictures[0]);
        showAll();
        setStatus('No pictures.');
        input.focus();
      });
    });
  }

  wire();
  busy = startWorker().then((ready) => {
    makeFields(ready.options);
    setStatus('Ready: no pictures yet.');
    document.body.dataset.ready = String(performance.now());
  }, (error) => {
    setStatus(`The converter did not load: ${error.message || error}`);
  });
})();
