// SPDX-License-Identifier: MIT
// The page's worker: where the converter (web/converter.cpp in WebAssembly,
// whose loader converter.js comes just before this in the worker's script)
// runs, so that a large picture never stalls the page. The page hands over
// a file (read here: the page keeps no copy of its bytes) and the command
// line's words; this hands back what the converter made of them. Messages, each with the `id` the page gave:
//   {kind: 'load', wasm}            -> {kind: 'ready', options} (the option table)
//   {kind: 'check', words}          -> {kind: 'checked', refusal, command}
//   {kind: 'clash', files, names}   -> {kind: 'clashed', refusals} (for each
//                                      picture, img2rle16's refusal of its
//                                      name beside those before it, or '')
//   {kind: 'convert', words, file}  -> {kind: 'progress', done, total}...,
//                                      {kind: 'band', y, rows, pixels}... (the
//                                      panel's view), then {kind:
//                                      'converted', refusal} or {kind:
//                                      'converted', width, height, ...}
// and {kind: 'failed', message} when something broke.
'use strict';
(() => {
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  // The panel's view is made for pictures up to this many pixels (the
  // page's canvas takes four bytes each), and sent in bands of about this
  // many bytes.
  const MOST_VIEW_PIXELS = 4096 * 4096;
  const VIEW_BAND_BYTES = 1 << 20;
  let M = null;

  // The words as the converter takes them: UTF-8, each ended by a zero.
  function put(bytes) {
    const at = M._web_alloc(bytes.length);
    if (!at) return 0;
    M.HEAPU8.set(bytes, at);
    return at;
  }
  function withWords(words, work) {
    const bytes = encoder.encode(words.map((word) => `${word}\0`).join(''));
    const at = put(bytes);
    try {
      return work(at, bytes.length);
    } finally {
      M._web_free(at);
    }
  }
  // The text the last call made.
  const made = () => decoder.decode(M.HEAPU8.subarray(M._web_text(), M._web_text() + M._web_text_size()));

  // The converter's call NAME with each string as pointer and length.
  function withStrings(name, strings) {
    const places = strings.map((string) => {
      const bytes = encoder.encode(string);
      return [put(bytes), bytes.length];
    });
    try {
      M[`_web_${name}`](...places.flat());
      return made();
    } finally {
      for (const [at] of places) M._web_free(at);
    }
  }

  function clashes(files, names) {
    return withWords(files, (filesAt, filesSize) => withWords(names, (namesAt, namesSize) => {
      M._web_name_clashes(filesAt, filesSize, namesAt, namesSize);
      return made().split('\0').slice(0, files.length);
    }));
  }

  function check(words) {
    return withWords(words, (at, size) => {
      M._web_check_arguments(at, size);
      const refusal = made();
      M._web_command_line(at, size);
      return { refusal, command: made() };
    });
  }

  // What a call hands over a piece at a time (Module.onPiece): each piece
  // to `take`.
  function pieces(take, call) {
    M.onPiece = take;
    try {
      return call();
    } finally {
      M.onPiece = null;
    }
  }

  // Every file the picture gives, by suffix, as a Blob: gathered a piece at
  // a time (into blobs as it goes, whose bytes the browser keeps outside
  // this heap), so that a file is never whole in the converter's memory.
  function filesOf(job) {
    M._web_file_suffixes(job);
    const files = [];
    for (const suffix of made().split('\0').filter(Boolean)) {
      let parts = [];
      const ok = pieces((piece) => {
        parts.push(piece);
        if (parts.length > 16) parts = [new Blob(parts)];
      }, () => {
        const name = encoder.encode(suffix);
        const at = put(name);
        try {
          return M._web_write_file(job, at, name.length);
        } finally {
          M._web_free(at);
        }
      });
      if (!ok) return { refusal: made() };
      files.push([suffix, new Blob(parts)]);
    }
    return { files };
  }

  // The panel's view, 8-bit RGBA, sent to the page a band of rows at a
  // time as it is made ({kind: 'band', y, rows, pixels}), so that it is
  // never whole here: true once all of it went, false if it could not be
  // made.
  function sendView(id, job, width, height) {
    const rowBytes = 4 * width;
    const bandRows = Math.max(1, Math.floor(VIEW_BAND_BYTES / rowBytes));
    let band = null;
    let filled = 0;
    let y = 0;
    const send = () => {
      const rows = filled / rowBytes;
      postMessage({ kind: 'band', id, width, height, y, rows, pixels: band.subarray(0, filled) }, [band.buffer]);
      y += rows;
      band = null;
      filled = 0;
    };
    const ok = pieces((piece) => {
      for (let at = 0; at < piece.length;) {
        band ??= new Uint8ClampedArray(rowBytes * Math.min(bandRows, height - y));
        const take = Math.min(piece.length - at, band.length - filled);
        band.set(piece.subarray(at, at + take), filled);
        filled += take;
        at += take;
        if (filled === band.length) send();
      }
    }, () => M._web_panel_view(job));
    return ok && y === height;
  }

  function convert(id, words, buffer) {
    const bytes = new Uint8Array(buffer);
    const file = put(bytes);
    if (!file && bytes.length) return { refusal: check(words).refusal || 'img2rle16: not enough memory' };
    M.onProgress = (done, total) => postMessage({ kind: 'progress', id, done, total });
    let job = 0;
    try {
      job = withWords(words, (at, size) => M._web_convert(at, size, file, bytes.length));
    } finally {
      M._web_free(file);
      M.onProgress = null;
    }
    if (!job) return { refusal: made() };
    try {
      const result = {
        command: withWords(words, (at, size) => (M._web_command_line(at, size), made())),
        width: M._web_width(job),
        height: M._web_height(job),
        streamSize: M._web_stream_size(job),
        plainSize: M._web_plain_size(job),
        alphaSize: M._web_alpha_size(job),
      };
      M._web_summary_line(job);
      result.summary = made();
      M._web_name(job);
      result.name = made();
      const { files, refusal } = filesOf(job);
      if (refusal) return { refusal };
      result.files = files;
      result.viewed = result.width * result.height <= MOST_VIEW_PIXELS && sendView(id, job, result.width, result.height);
      return result;
    } finally {
      M._web_end(job);
    }
  }

  onmessage = async ({ data }) => {
    const { id, kind } = data;
    try {
      if (kind === 'load') {
        M = await rle16Converter({ wasmBinary: data.wasm });
        M._web_options();
        postMessage({ kind: 'ready', id, options: JSON.parse(made()) });
      } else if (kind === 'check') {
        postMessage({ kind: 'checked', id, ...check(data.words) });
      } else if (kind === 'clash') {
        postMessage({ kind: 'clashed', id, refusals: clashes(data.files, data.names) });
      } else if (kind === 'convert') {
        const result = convert(id, data.words, data.bytes);
        // The converter's memory, which only grows: its peak so far.
        postMessage({ kind: 'converted', id, ...result, memory: M.HEAPU8.length });
      }
    } catch (error) {
      postMessage({ kind: 'failed', id, message: String(error && error.message || error) });
    }
  };
})();
