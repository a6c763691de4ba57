// The game's sound on Web Audio (platform/web/WebAudioDevice.cpp calls these). A clip is fetched
// and decoded when a voice first needs it; a voice keeps its own position, so the game reads
// where its music is without asking the browser for more than its clocks.
Module.tfAudio = (() => {
  const AudioContextType = globalThis.AudioContext || globalThis.webkitAudioContext;
  let context = null;
  const clips = new Map(); // address -> {buffer, failed, loading}
  const voices = new Map(); // id -> voice
  let nextId = 1;
  // The voices play into two buses, music (the songs and previews) and effects, which meet at the
  // output. A measuring page (?record=1) records each bus with the context time of its first
  // sample, to check where the effects land against the music in what is played.
  const buses = {};
  const recordings = {};

  function Bus(ctx, url) {
    const name = url.includes('/songs/') ? 'music' : 'effects';
    if (!buses[name]) {
      const gain = ctx.createGain();
      gain.connect(ctx.destination);
      buses[name] = gain;
      if (Module.tfRecordAudio) Record(ctx, name, gain);
    }
    return buses[name];
  }

  function Record(ctx, name, bus) {
    const node = ctx.createScriptProcessor(4096, 1, 1);
    const r = { rate: ctx.sampleRate, chunks: [], latencies: [] };
    recordings[name] = r;
    // Each block keeps its own context time: a main thread that falls behind can lose blocks,
    // and the recording must not close up the gap.
    node.onaudioprocess = (e) => {
      r.chunks.push({ at: e.playbackTime, data: new Float32Array(e.inputBuffer.getChannelData(0)) });
      r.latencies.push(ctx.currentTime - HeardContextTime(ctx));
    };
    bus.connect(node);
    node.connect(ctx.destination); // a processor runs only while connected; it outputs silence
  }

  function Context() {
    if (!context && AudioContextType) {
      try {
        context = new AudioContextType({ latencyHint: 'interactive' });
      } catch (e) {
        console.warn('audio: no audio context: ' + e);
      }
    }
    return context;
  }

  // The context's time of the sample that is heard now: its output timestamp run on to this
  // moment where the browser gives one, else its time less the output's latency.
  function HeardContextTime(ctx) {
    if (ctx.getOutputTimestamp) {
      const ts = ctx.getOutputTimestamp();
      if (ts && ts.contextTime > 0 && ts.performanceTime > 0) {
        const t = ts.contextTime + (performance.now() - ts.performanceTime) / 1000;
        return Math.min(t, ctx.currentTime);
      }
    }
    return Math.max(0, ctx.currentTime - (ctx.outputLatency || 0) - (ctx.baseLatency || 0));
  }

  function Load(url) {
    let clip = clips.get(url);
    if (clip) return clip;
    clip = { buffer: null, failed: false };
    clips.set(url, clip);
    const ctx = Context();
    if (!ctx) {
      clip.failed = true;
      return clip;
    }
    fetch(url)
      .then((r) => {
        if (!r.ok) throw new Error('HTTP ' + r.status);
        return r.arrayBuffer();
      })
      .then((data) => new Promise((resolve, reject) => ctx.decodeAudioData(data, resolve, reject)))
      .then((buffer) => {
        clip.buffer = buffer;
        for (const v of voices.values()) if (v.clip === clip && v.playing && !v.node) StartNode(v);
      })
      .catch((e) => {
        clip.failed = true;
        console.warn('audio: cannot load ' + url + ': ' + e);
        if (Module.tfPage)
          Module.tfPage.notice(url.includes('/songs/')
            ? 'The music could not be loaded (' + url + '): the song plays on without it.'
            : 'A sound of the game could not be loaded (' + url + ').');
        // Voices of a clip that cannot be had run on silently, as without a sound device.
        for (const v of voices.values()) if (v.clip === clip && v.playing) v.silentFrom = performance.now();
      });
    return clip;
  }

  function Duration(v) {
    return v.clip.buffer ? v.clip.buffer.duration : v.length;
  }

  function StopNode(v) {
    if (!v.node) return;
    const node = v.node;
    v.node = null;
    node.onended = null;
    try {
      node.stop();
    } catch (e) {}
    node.disconnect();
  }

  function StartNode(v) {
    const ctx = Context();
    StopNode(v);
    const node = ctx.createBufferSource();
    node.buffer = v.clip.buffer;
    node.playbackRate.value = v.pitch;
    node.loop = v.loop;
    node.connect(v.gain);
    const offset = Math.min(Math.max(0, v.offset), Math.max(0, node.buffer.duration - 1e-4));
    v.offset = offset;
    v.startedAt = ctx.currentTime;
    node.start(v.startedAt, offset);
    node.onended = () => {
      if (v.node !== node) return;
      v.node = null;
      v.playing = false;
      v.offset = 0;
    };
    v.node = node;
  }

  // Where a playing voice is at context time `t`.
  function PositionAt(v, t) {
    const d = Duration(v);
    let p = v.offset + Math.max(0, t - v.startedAt) * v.pitch;
    if (v.loop && d > 0) p %= d;
    return Math.min(p, d);
  }

  function Time(v, heard) {
    if (!v.playing) return v.offset;
    if (v.node) {
      const ctx = Context();
      return PositionAt(v, heard ? HeardContextTime(ctx) : ctx.currentTime);
    }
    if (v.silentFrom !== undefined) {
      const d = Duration(v);
      const p = v.offset + ((performance.now() - v.silentFrom) / 1000) * v.pitch;
      if (!v.loop && p >= d) {
        v.playing = false;
        v.offset = 0;
        return 0;
      }
      return v.loop && d > 0 ? p % d : p;
    }
    return v.offset; // waiting for its clip: the music has not begun
  }

  // Rebases a playing voice's position to now, before its rate or place changes.
  function Rebase(v) {
    if (v.playing && v.node) {
      v.offset = Time(v, false);
      v.startedAt = Context().currentTime;
    } else if (v.playing && v.silentFrom !== undefined) {
      v.offset = Time(v, false);
      v.silentFrom = performance.now();
    }
  }

  return {
    available() {
      return !!AudioContextType;
    },
    // Browsers start sound only after a touch or key: the page calls this on the first one.
    unlock() {
      const ctx = Context();
      if (ctx && ctx.state !== 'running') return ctx.resume().then(() => ctx.state === 'running');
      return Promise.resolve(!!ctx);
    },
    running() {
      const ctx = Context();
      return !!ctx && ctx.state === 'running';
    },
    create(url, length) {
      const ctx = Context();
      const id = nextId++;
      const gain = ctx ? ctx.createGain() : null;
      if (gain) gain.connect(Bus(ctx, url));
      voices.set(id, {
        url, length, clip: { buffer: null, failed: !ctx }, loaded: false,
        gain, node: null, playing: false, offset: 0, startedAt: 0, pitch: 1, loop: false,
      });
      return id;
    },
    destroy(id) {
      const v = voices.get(id);
      if (!v) return;
      StopNode(v);
      if (v.gain) v.gain.disconnect();
      voices.delete(id);
    },
    prefill(id) {
      const v = voices.get(id);
      if (v && !v.loaded) {
        v.loaded = true;
        v.clip = Load(v.url);
      }
    },
    play(id) {
      const v = voices.get(id);
      if (!v || v.playing) return;
      this.prefill(id);
      v.playing = true;
      if (v.clip.buffer) StartNode(v);
      else if (v.clip.failed) v.silentFrom = performance.now();
    },
    pause(id) {
      const v = voices.get(id);
      if (!v || !v.playing) return;
      v.offset = Time(v, false);
      v.playing = false;
      v.silentFrom = undefined;
      StopNode(v);
    },
    stop(id) {
      const v = voices.get(id);
      if (!v) return;
      v.playing = false;
      v.offset = 0;
      v.silentFrom = undefined;
      StopNode(v);
    },
    isPlaying(id) {
      const v = voices.get(id);
      if (!v) return false;
      Time(v, false); // a silent voice at its end stops here
      return v.playing;
    },
    time(id) {
      const v = voices.get(id);
      return v ? Time(v, false) : 0;
    },
    heardTime(id) {
      const v = voices.get(id);
      return v ? Time(v, true) : 0;
    },
    setTime(id, t) {
      const v = voices.get(id);
      if (!v) return;
      v.offset = Math.max(0, t);
      if (v.playing && v.node) StartNode(v);
      else if (v.playing && v.silentFrom !== undefined) v.silentFrom = performance.now();
    },
    setPitch(id, p) {
      const v = voices.get(id);
      if (!v || !(p > 0)) return;
      Rebase(v);
      v.pitch = p;
      if (v.node) v.node.playbackRate.value = p;
    },
    setVolume(id, volume) {
      const v = voices.get(id);
      if (v && v.gain) v.gain.gain.value = Math.max(0, volume);
    },
    setLoop(id, loop) {
      const v = voices.get(id);
      if (!v) return;
      Rebase(v);
      v.loop = loop;
      if (v.node) v.node.loop = loop;
    },
    update() {},
    // A bus's recording as 16-bit PCM in base64, with its rate and the context time of its first
    // sample (measuring pages only).
    recording(name) {
      const r = recordings[name];
      if (!r || !r.chunks.length) return null;
      const start = r.chunks[0].at;
      const last = r.chunks[r.chunks.length - 1];
      const pcm = new Int16Array(Math.round((last.at - start) * r.rate) + last.data.length);
      let lost = 0;
      let expected = 0;
      for (const c of r.chunks) {
        const at = Math.round((c.at - start) * r.rate);
        if (at > expected) lost += at - expected;
        for (let i = 0; i < c.data.length && at + i < pcm.length; ++i)
          pcm[at + i] = Math.max(-32768, Math.min(32767, Math.round(c.data[i] * 32767)));
        expected = at + c.data.length;
      }
      const bytes = new Uint8Array(pcm.buffer);
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      // How far what is heard is behind what is being played, as the output reported it (median).
      const sorted = [...r.latencies].sort((a, b) => a - b);
      const latency = sorted[Math.floor(sorted.length / 2)];
      return { rate: r.rate, start, latency, lost: lost / r.rate, pcm: btoa(text) };
    },
  };
})();
