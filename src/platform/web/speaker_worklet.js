// SPDX-License-Identifier: GPL-3.0-or-later
// The speaker on the page's audio thread: the desktop's own renderer
// (zuzu-speaker.wasm, whose bytes the page hands over), fed the tone changes the
// page posts, stamped in nanoseconds of the audio clock.
class ZuzuSpeaker extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    // The renderer needs nothing from outside; a stub answers whatever the
    // compiler's runtime may name.
    const stubs = new Proxy({}, {get: () => () => 0});
    const module = new WebAssembly.Module(o.wasm);
    const imports = {};
    for (const i of WebAssembly.Module.imports(module)) imports[i.module] = stubs;
    this.api = new WebAssembly.Instance(module, imports).exports;
    if (this.api._initialize) this.api._initialize();
    this.api.zuzu_speaker_start(o.volume, o.model ? 1 : 0, o.latencyMs);
    this.push(o.changes || []);
    this.port.onmessage = (e) => this.push(e.data);
  }

  push(changes) {
    for (const [ns, hz] of changes) this.api.zuzu_speaker_push(ns, hz);
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    const at = this.api.zuzu_speaker_render(out.length, currentFrame);
    const samples = new Int16Array(this.api.memory.buffer, at, out.length);
    for (let i = 0; i < out.length; ++i) out[i] = samples[i] / 32768;
    for (let c = 1; c < outputs[0].length; ++c) outputs[0][c].set(out);
    return true;
  }
}

registerProcessor('zuzu-speaker', ZuzuSpeaker);
