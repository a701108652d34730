// The page around the module: a canvas filling the window at the device's pixel ratio,
// one animation call per frame of the browser (the canvas gets the tiles of the
// picture that changed, when one did), a settings panel made from the module's
// own preference items, settings kept in local storage, full screen, and a pause while
// the tab is hidden. With ?clock=D:M:T the page makes the virtual run of `lumitrail
// render` instead and leaves its last picture on the canvas; window.lumitrailResult
// tells a test how far it got.
"use strict";

(function () {
  const kStorageKey = "lumitrail.settings";
  const kKindBoolean = 1, kKindInteger = 2, kKindChoice = 3;
  const kCallsPerSlice = 8;  // virtual run: calls between two turns of the event loop

  const canvas = document.getElementById("picture");
  const context = canvas.getContext("2d");
  const messageLine = document.getElementById("message");
  const result = document.getElementById("result");
  const status = { state: "loading", mode: "", frames: 0, pictures: 0, calls: 0, msPerCall: 0, message: "" };
  window.lumitrailResult = status;

  function show(text) {
    status.message = text;
    messageLine.textContent = text;
    messageLine.hidden = text === "";
  }

  function finish(state) {
    status.state = state;
    result.dataset.state = state;
    result.textContent = JSON.stringify(status);
  }

  function fail(text) {
    show(text);
    finish("failed");
  }

  function readStorage() {
    try {
      return window.localStorage.getItem(kStorageKey) || "";
    } catch (e) {
      return "";
    }
  }

  function writeStorage(text) {
    try {
      window.localStorage.setItem(kStorageKey, text);
    } catch (e) {
      show("the settings could not be saved (" + e.message + ")");
    }
  }

  function start(lumitrail) {
    const api = {
      start: lumitrail.cwrap("lt_start", "number", ["string", "string", "number", "number"]),
      isVirtual: lumitrail.cwrap("lt_is_virtual", "number", []),
      message: lumitrail.cwrap("lt_message", "string", []),
      panel: lumitrail.cwrap("lt_panel", "string", []),
      run: lumitrail.cwrap("lt_run", "number", ["number"]),
      frame: lumitrail.cwrap("lt_frame", null, []),
      present: lumitrail.cwrap("lt_present", "number", ["number"]),
      rects: lumitrail.cwrap("lt_rects", "number", []),
      picture: lumitrail.cwrap("lt_picture", "number", []),
      width: lumitrail.cwrap("lt_width", "number", []),
      height: lumitrail.cwrap("lt_height", "number", []),
      resize: lumitrail.cwrap("lt_resize", "number", ["number", "number"]),
      set: lumitrail.cwrap("lt_set", "string", ["number", "number"]),
    };

    // The canvas gets only what changed, and only when the module made a new picture;
    // the ImageData stays on the page's picture in the program's memory while that is
    // where it was (memory that grows moves it).
    let image = null;
    function draw() {
      const width = api.width(), height = api.height();
      const cleared = canvas.width !== width || canvas.height !== height;
      if (cleared) {
        canvas.width = width;
        canvas.height = height;
      }
      const count = api.present(cleared ? 1 : 0), pointer = api.picture();
      if (!count || !pointer) return;
      if (!image || image.data.buffer !== lumitrail.HEAPU8.buffer || image.data.byteOffset !== pointer ||
          image.width !== width || image.height !== height)
        image = new ImageData(new Uint8ClampedArray(lumitrail.HEAPU8.buffer, pointer, width * height * 4), width, height);
      const rects = new Int32Array(lumitrail.HEAPU8.buffer, api.rects(), count * 4);
      for (let i = 0; i < rects.length; i += 4)
        context.putImageData(image, 0, 0, rects[i], rects[i + 1], rects[i + 2], rects[i + 3]);
      status.pictures += 1;
    }

    function windowSize() {
      const ratio = window.devicePixelRatio || 1;
      return [Math.max(1, Math.round(window.innerWidth * ratio)), Math.max(1, Math.round(window.innerHeight * ratio))];
    }

    const [width, height] = windowSize();
    const started = api.start(location.search, readStorage(), width, height);
    show(api.message());
    if (!started) return fail(status.message || "the animation could not be started");
    status.mode = api.isVirtual() ? "virtual" : "live";
    if (status.mode === "virtual") return runVirtual(api, draw);
    buildPanel(api, JSON.parse(api.panel()));
    runLive(api, draw, windowSize);
  }

  // The virtual run in slices, so that the page stays responsive, each slice's changes
  // drawn as the live page draws them: the last picture is what that way of drawing
  // leaves on the canvas. Only the animation calls are timed, and only those after the first quarter, when the browser has
  // compiled the program fully.
  function runVirtual(api, draw) {
    document.body.classList.add("virtual");
    status.state = "running";
    const total = api.run(0), warm = Math.floor(total / 4);
    let left = total, spent = 0;
    function slice() {
      const count = left > total - warm ? Math.min(kCallsPerSlice, left - (total - warm)) : kCallsPerSlice;
      const start = performance.now();
      const after = api.run(count);
      if (left <= total - warm) spent += performance.now() - start;
      status.calls += left - after;
      left = after;
      draw();
      if (left > 0) return setTimeout(slice, 0);
      status.msPerCall = total - warm > 0 ? spent / (total - warm) : 0;
      show(api.message());
      finish("done");
    }
    slice();
  }

  function runLive(api, draw, windowSize) {
    let request = 0, resizeTimer = 0, broken = false;
    function tick() {
      request = 0;
      if (broken) return;
      try {
        api.frame();
        draw();
        status.frames += 1;
      } catch (e) {
        broken = true;
        return fail("the animation stopped: " + e.message);
      }
      request = requestAnimationFrame(tick);
    }
    function resume() {
      if (!request && !document.hidden) request = requestAnimationFrame(tick);
    }
    document.addEventListener("visibilitychange", () => {
      if (document.hidden && request) {
        cancelAnimationFrame(request);
        request = 0;
      }
      resume();
    });
    window.addEventListener("resize", () => {
      clearTimeout(resizeTimer);
      resizeTimer = setTimeout(() => {
        const [width, height] = windowSize();
        if (!api.resize(width, height)) show(api.message());
      }, 150);
    });
    const fullscreen = document.getElementById("fullscreen-button");
    fullscreen.addEventListener("click", () => {
      const root = document.documentElement;
      if (!root.requestFullscreen) return show("this browser has no full screen");
      (document.fullscreenElement ? document.exitFullscreen() : root.requestFullscreen()).catch((e) =>
        show("full screen was refused (" + e.message + ")"));
    });
    finish("running");
    resume();
  }

  function formatValue(format, value) {
    if (!format) return String(value);
    let done = false;
    return format.replace(/%ld|%%/g, (token) => {
      if (token === "%%") return "%";
      if (done) return token;
      done = true;
      return String(value);
    });
  }

  function swatchCanvas(swatch) {
    const image = document.createElement("canvas");
    image.width = swatch.width;
    image.height = swatch.height;
    const bytes = new Uint8ClampedArray(swatch.width * swatch.height * 4);
    swatch.argb.forEach((v, i) => {
      bytes[i * 4] = (v >>> 16) & 255;
      bytes[i * 4 + 1] = (v >>> 8) & 255;
      bytes[i * 4 + 2] = v & 255;
      bytes[i * 4 + 3] = 255;
    });
    image.getContext("2d").putImageData(new ImageData(bytes, swatch.width, swatch.height), 0, 0);
    return image;
  }

  // One control per preference item, made from what the module publishes.
  function buildPanel(api, panel) {
    const form = document.getElementById("settings");
    const button = document.getElementById("settings-button");
    const title = document.createElement("h2");
    title.textContent = panel.name || "Lumitrail";
    form.append(title);
    function changed(index, value) {
      const saved = api.set(index, value);
      if (saved) writeStorage(saved);
      show(api.message());
    }
    panel.items.forEach((item, index) => {
      const field = document.createElement("fieldset");
      const id = "setting-" + item.name;
      const label = document.createElement(item.kind === kKindChoice && item.choices.some((c) => c.swatch) ? "legend" : "label");
      label.className = "item";
      label.textContent = item.label;
      // The default, as the module gives it, where the pointer rests.
      const fallback = item.choices[item.default];
      field.title = "Default: " + (item.kind === kKindBoolean ? (item.default ? "\u2611" : "\u2610") :
        item.kind === kKindInteger ? formatValue(item.format, item.default) : fallback ? fallback.label : item.default);
      if (label.tagName === "LABEL") label.htmlFor = id;
      field.append(label);
      if (item.kind === kKindBoolean) {
        const box = document.createElement("input");
        box.type = "checkbox";
        box.id = id;
        box.checked = item.value !== 0;
        box.addEventListener("change", () => changed(index, box.checked ? 1 : 0));
        field.append(box);
      } else if (item.kind === kKindInteger) {
        const shown = document.createElement("span");
        shown.className = "value";
        shown.textContent = formatValue(item.format, item.value);
        label.append(shown);
        const range = document.createElement("input");
        range.type = "range";
        range.id = id;
        range.min = item.min;
        range.max = item.max;
        range.value = item.value;
        range.addEventListener("input", () => (shown.textContent = formatValue(item.format, range.value)));
        range.addEventListener("change", () => changed(index, Number(range.value)));
        field.append(range);
      } else if (item.choices.some((c) => c.swatch)) {
        const grid = document.createElement("div");
        grid.className = "swatches";
        item.choices.forEach((choice, k) => {
          const option = document.createElement("label");
          option.title = choice.label;
          const radio = document.createElement("input");
          radio.type = "radio";
          radio.name = id;
          radio.value = k;
          radio.checked = k === item.value;
          radio.setAttribute("aria-label", choice.label);
          radio.addEventListener("change", () => changed(index, k));
          option.append(radio, choice.swatch ? swatchCanvas(choice.swatch) : document.createTextNode(choice.label));
          grid.append(option);
        });
        field.append(grid);
      } else {
        const select = document.createElement("select");
        select.id = id;
        item.choices.forEach((choice, k) => select.add(new Option(choice.label, k, false, k === item.value)));
        select.addEventListener("change", () => changed(index, Number(select.value)));
        field.append(select);
      }
      form.append(field);
    });
    button.addEventListener("click", () => {
      form.hidden = !form.hidden;
      button.setAttribute("aria-expanded", String(!form.hidden));
    });
  }

  window.addEventListener("error", (event) => show("error: " + event.message));
  window.addEventListener("unhandledrejection", (event) => show("error: " + event.reason));
  if (typeof LumitrailModule !== "function") return fail("lumitrail.js did not load");
  LumitrailModule()
    .then(start)
    .catch((e) => fail("the program could not start: " + (e && e.message ? e.message : e)));
})();
