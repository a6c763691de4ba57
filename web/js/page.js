// Starts the game on this page: checks what the browser offers, sets up the module (its files,
// the address's options, the data folder), shows progress while the game loads, a "tap to
// start" card until sound may play, and messages the game sends.
(() => {
  const files = globalThis.TILEFALL_FILES || {
    js: 'tilefall.js', wasm: 'tilefall.wasm', data: 'tilefall.data', dataJs: 'tilefall-data.js',
  };
  const $ = (id) => document.getElementById(id);

  function Unsupported(what) {
    $('loading').hidden = true;
    const box = $('unsupported');
    box.querySelector('.what').textContent = what;
    box.hidden = false;
  }

  function HasWebGL() {
    try {
      const c = document.createElement('canvas');
      return !!(c.getContext('webgl2') || c.getContext('webgl'));
    } catch (e) {
      return false;
    }
  }

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    Unsupported('This browser cannot run WebAssembly, which the game is made of.');
    return;
  }
  if (!HasWebGL()) {
    Unsupported('This browser has no WebGL (or it is turned off), which the game draws with.');
    return;
  }

  const params = new URLSearchParams(location.search);
  const args = [];
  if (/^\d+$/.test(params.get('scene') || '')) args.push('--scene', params.get('scene'));
  if (params.get('autoplay') === '1') args.push('--autoplay');
  if (params.get('probe') === '1') args.push('--clock-probe');
  if (params.get('offline') === '1') args.push('--offline');
  else args.push('--cloud', location.origin);

  let noticeTimer = 0;
  const page = {
    error(text) {
      const box = $('error');
      box.querySelector('.text').textContent = text;
      box.hidden = false;
      console.error('tilefall: ' + text);
    },
    notice(text) {
      const box = $('notice');
      box.textContent = text;
      box.hidden = false;
      clearTimeout(noticeTimer);
      noticeTimer = setTimeout(() => (box.hidden = true), 6000);
    },
    ready() {
      $('loading').hidden = true;
      document.body.classList.add('running');
      if (!Module.tfAudio.running()) $('start').hidden = false;
      page.started = true;
    },
    // The game's field at (x, y, w, h) has the focus: the text box goes over it with its text.
    editText(x, y, w, h, text, secret) {
      const box = $('text');
      Object.assign(box.style, { left: x + 'px', top: y + 'px', width: w + 'px', height: h + 'px' });
      box.type = secret ? 'password' : 'text';
      box.value = text;
      box.hidden = false;
      page.editing = true;
      if (document.activeElement !== box) box.focus({ preventScroll: true });
    },
    endText() {
      const box = $('text');
      box.blur();
      box.hidden = true;
      page.editing = false;
    },
    width() {
      return Math.max(1, Math.floor(window.innerWidth));
    },
    height() {
      return Math.max(1, Math.floor(window.innerHeight));
    },
    started: false,
  };

  function Progress(text) {
    const m = /\((\d+(?:\.\d+)?)\/(\d+)\)/.exec(text || '');
    const bar = $('progress');
    if (m) bar.value = Number(m[1]) / Math.max(1, Number(m[2]));
  }

  globalThis.Module = {
    arguments: args,
    canvas: $('canvas'),
    tfPage: page,
    tfRecordAudio: params.get('record') === '1',
    locateFile(path) {
      if (path.endsWith('.wasm')) return files.wasm;
      if (path.endsWith('.data')) return files.data;
      return path;
    },
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    setStatus: Progress,
    onAbort: (what) => page.error('The game stopped: ' + what),
  };

  // Sound may start only after the player's first touch or key: the card takes that touch.
  function Unlock(event) {
    if (!page.started || $('start').hidden) return;
    event.preventDefault();
    Module.tfAudio.unlock().then(() => ($('start').hidden = true));
  }
  $('start').addEventListener('pointerdown', Unlock);
  $('start').addEventListener('touchend', Unlock);
  window.addEventListener('keydown', Unlock);

  // Typing goes to the game's field; the game's own key handling (lane keys) never sees it.
  const box = $('text');
  box.addEventListener('input', () => {
    const taken = Module.ccall('TilefallTextEdited', 'string', ['string'], [box.value]);
    if (taken !== box.value && taken !== '') box.value = taken;
  });
  for (const type of ['keydown', 'keyup', 'keypress']) {
    box.addEventListener(type, (event) => {
      event.stopPropagation();
      if (type === 'keydown' && (event.key === 'Enter' || event.key === 'Escape')) box.blur();
    });
  }
  // A phone shows its keyboard only for a focus given inside the touch's own handler.
  function FocusTextAt(event) {
    const p = event.changedTouches ? event.changedTouches[0] : event;
    if (!page.started || !p) return;
    if (Module.ccall('TilefallFieldAt', 'number', ['number', 'number'], [p.clientX, p.clientY])) {
      box.style.left = p.clientX - 20 + 'px';
      box.style.top = p.clientY - 10 + 'px';
      box.hidden = false;
      box.focus({ preventScroll: true });
      // The game gives its field the focus in its next frame; a touch it took otherwise (a drag
      // of the list) leaves no field, and then no keyboard either.
      setTimeout(() => page.editing || page.endText(), 500);
    }
  }
  $('canvas').addEventListener('touchend', FocusTextAt);
  $('canvas').addEventListener('mouseup', FocusTextAt);

  window.addEventListener('resize', () => {
    if (page.started) Module._TilefallResize(page.width(), page.height());
  });
  // A page that is hidden may never come back: save now.
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden' && page.started) Module._TilefallSuspend();
  });
  window.addEventListener('pagehide', () => page.started && Module._TilefallSuspend());
  $('error').querySelector('button').addEventListener('click', () => ($('error').hidden = true));

  // The page installs as an app and starts without a network where the browser allows it
  // (secure pages only); the game runs the same without.
  if ('serviceWorker' in navigator && globalThis.isSecureContext && params.get('sw') !== '0') {
    navigator.serviceWorker.register('sw.js').catch((e) => console.warn('service worker: ' + e));
  }

  // The data package's loader first: it registers what the program waits for.
  function Load(src, then) {
    const script = document.createElement('script');
    script.src = src;
    script.onload = then || null;
    script.onerror = () => {
      $('loading').hidden = true;
      page.error('The game could not be loaded (' + src + '). Check the connection and reload.');
    };
    document.body.appendChild(script);
  }
  Load(files.dataJs, () => Load(files.js));

  // The page's tests read the game through these (the scenario runner's dump and checks).
  globalThis.tilefall = {
    started: () => page.started,
    dump: (name) => JSON.parse(Module.ccall('TilefallDump', 'string', ['string'], [name || ''])),
    check: (line) => Module.ccall('TilefallCheck', 'string', ['string'], [line]),
    find: (name) => JSON.parse(Module.ccall('TilefallFind', 'string', ['string'], [name])),
    recording: (bus) => Module.tfAudio.recording(bus),
  };
})();
