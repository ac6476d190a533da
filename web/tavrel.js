// The pattern in device pixels: a canvas as large as the viewport in device pixels, painted by
// the core (WebAssembly) and lettered with the canvas's own text as the Windows program letters
// it; full screen on the first click or key, and out of it on the next.
'use strict';
(() => {
    const CORE = '@CORE_WASM_BASE64@';

    // The Windows program's face is Times New Roman; Liberation Serif has the same advances.
    // A face's cell, usWinAscent + usWinDescent, is scaled to the cell height asked for and its
    // average character width to the width asked for. AVERAGE_WIDTH is Times New Roman's
    // xAvgCharWidth, the weighted average of the lowercase advances, which Liberation Serif's
    // advances give too (its own table holds a plain average of every glyph, 1163 or 1124).
    const FACE = '"Times New Roman", "Liberation Serif", serif';
    const UNITS_PER_EM = 2048, WIN_ASCENT = 1825, WIN_DESCENT = 443, AVERAGE_WIDTH = 821;

    const TEXT_COUNT = 4, TEXT_WORDS = 8;  // the core's WebText records
    const BAND_BYTES = 1 << 20;
    const HINT_MILLISECONDS = 5000;
    // The keys that end nothing by themselves, by DOM code, as the Linux program keeps them: the
    // modifiers, pressed on the way to another key, and PrintScreen, pressed to take a picture.
    const KEPT_CODES = ['ShiftLeft', 'ShiftRight', 'ControlLeft', 'ControlRight', 'AltLeft', 'AltRight',
                        'MetaLeft', 'MetaRight', 'PrintScreen'];
    const OLD_CODES = {OSLeft: 'MetaLeft', OSRight: 'MetaRight'};  // Firefox before 118 names Super so
    const HEADLESS = navigator.userAgent.includes('HeadlessChrome/');  // its screen's rounding is its own

    const canvas = document.getElementById('pattern');
    const hint = document.getElementById('hint');
    const context = canvas.getContext('2d');
    const core = StartCore();
    let observer = null;
    let deviceSize = [0, 0];  // the canvas's box in device pixels
    let drawn = '';
    let hintTimer = 0;

    function StartCore() {
        const bytes = Uint8Array.from(atob(CORE), c => c.charCodeAt(0));
        return new WebAssembly.Instance(new WebAssembly.Module(bytes)).exports;
    }

    function FullScreenElement() {
        return document.fullscreenElement || document.webkitFullscreenElement || null;
    }

    // In full screen the window is the screen. Where the screen's device size is no whole number
    // of CSS pixels (1366x768 at 1.25), Chromium can make the viewport a device pixel or more
    // larger than the screen, its last columns and rows off the screen: the pattern then covers
    // the screen alone, so that its frame shows.
    function PatternSize(width, height) {
        if (!FullScreenElement()) return [width, height];
        return [ScreenSide(width, screen.width, window.outerWidth),
                ScreenSide(height, screen.height, window.outerHeight)];
    }

    // One side of the screen in device pixels, at most the viewport's. The screen's CSS size is
    // rounded: on X11 down, while the window's (the screen's too, in full screen) is rounded up,
    // so when the two differ the device size lies strictly between the screen's CSS size times
    // the ratio and one CSS pixel more; elsewhere both are rounded up alike. Headless Chromium
    // rounds its screen up, and its full-screen window is that rounded up to device pixels and
    // up again to CSS pixels, one more than the screen's as on X11 but for the screen rounded up.
    function ScreenSide(viewport, cssScreen, cssWindow) {
        const ratio = window.devicePixelRatio, slack = 1 / 64;  // for ratios such as 1.100000023841858
        const device = cssScreen * ratio;
        if (viewport <= device + slack) return viewport;
        const roundedDown = cssWindow > cssScreen && !HEADLESS;
        return Math.min(viewport, Math.floor(device + slack) + (roundedDown ? 1 : 0));
    }

    function Draw() {
        const [width, height] = deviceSize;
        const [patternWidth, patternHeight] = PatternSize(width, height);
        const key = [width, height, patternWidth, patternHeight].join();
        if (key === drawn || patternWidth <= 0 || patternHeight <= 0) return;
        drawn = key;
        canvas.width = width;  // which clears it
        canvas.height = height;
        if (!PaintPattern(patternWidth, patternHeight)) return;
        DrawTexts(patternWidth, patternHeight);
        canvas.dataset.pattern = patternWidth + 'x' + patternHeight;  // what is on show, for tests to read
    }

    // A band at a time: the module's memory stays small, which matters more than the number of
    // calls, since memory is slow the first time it is touched.
    function PaintPattern(width, height) {
        const bandRows = Math.max(1, Math.floor(BAND_BYTES / (4 * width)));
        const band = core.PreparePattern(width, height, bandRows);
        if (!band) return false;  // a row larger than the module's memory can be
        const image = new ImageData(new Uint8ClampedArray(core.memory.buffer, band, 4 * width * bandRows), width, bandRows);
        for (let top = 0; top < height; top += bandRows) {
            const rows = Math.min(bandRows, height - top);
            core.PaintBand(top, rows);
            context.putImageData(image, 0, top, 0, 0, width, rows);
        }
        return true;
    }

    function DrawTexts(width, height) {
        const address = core.PlaceTexts(width, height);
        const words = new Int32Array(core.memory.buffer, address, TEXT_COUNT * TEXT_WORDS);
        for (let i = 0; i < TEXT_COUNT; ++i) {
            const [left, top, right, bottom, cellHeight, averageWidth, color, text] =
                words.subarray(i * TEXT_WORDS, (i + 1) * TEXT_WORDS);
            DrawText({left, top, right, bottom}, cellHeight, averageWidth, CssColor(color), ReadText(text));
        }
    }

    function ReadText(address) {
        const bytes = new Uint8Array(core.memory.buffer, address);
        return String.fromCharCode(...bytes.subarray(0, bytes.indexOf(0)));
    }

    // The core's colours are 0x00BBGGRR.
    function CssColor(color) {
        return `rgb(${color & 0xFF}, ${color >> 8 & 0xFF}, ${color >> 16 & 0xFF})`;
    }

    // As DrawText with DT_CENTER draws: one line, centred, the cell's top at the box's top,
    // clipped to the box, the pattern showing between the glyphs.
    function DrawText(box, cellHeight, averageWidth, color, text) {
        if (box.right <= box.left || box.bottom <= box.top || cellHeight <= 0 || averageWidth <= 0) return;
        const pixelsPerEm = Math.round(UNITS_PER_EM * cellHeight / (WIN_ASCENT + WIN_DESCENT));
        if (pixelsPerEm <= 0) return;
        const ascent = Math.round(WIN_ASCENT * pixelsPerEm / UNITS_PER_EM);
        const stretch = averageWidth * UNITS_PER_EM / (AVERAGE_WIDTH * pixelsPerEm);

        context.save();
        context.beginPath();
        context.rect(box.left, box.top, box.right - box.left, box.bottom - box.top);
        context.clip();
        context.font = `${pixelsPerEm}px ${FACE}`;
        context.fontKerning = 'none';  // GDI does not kern
        context.fillStyle = color;
        const width = Math.round(context.measureText(text).width * stretch);  // trailing spaces included
        const left = box.left + Math.trunc((box.right - box.left - width) / 2);
        context.setTransform(stretch, 0, 0, 1, left, box.top + ascent);
        context.fillText(text, 0, 0);
        context.restore();
    }

    // The canvas's size in device pixels, exact where the browser reports it, so that one pixel
    // of the pattern is one pixel of the screen.
    function OnResize(entries) {
        const entry = entries[entries.length - 1];
        const device = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
        if (device) {
            deviceSize = [device.inlineSize, device.blockSize];
        } else {
            const ratio = window.devicePixelRatio;
            deviceSize = [Math.round(entry.contentRect.width * ratio), Math.round(entry.contentRect.height * ratio)];
        }
        Draw();
    }

    // A new observation reports the size afresh; a change of ratio alone (zoom, another monitor)
    // need not change the CSS size.
    function Observe() {
        if (observer) observer.disconnect();
        observer = new ResizeObserver(OnResize);
        try {
            observer.observe(canvas, {box: 'device-pixel-content-box'});
        } catch (error) {
            observer.observe(canvas);
        }
        matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', Observe, {once: true});
    }

    function Toggle() {
        const root = document.documentElement;
        const done = FullScreenElement()
            ? (document.exitFullscreen || document.webkitExitFullscreen).call(document)
            : (root.requestFullscreen || root.webkitRequestFullscreen || (() => null)).call(root);
        if (done) done.catch(() => {});
    }

    function OnFullScreenChange() {
        clearTimeout(hintTimer);
        hint.hidden = FullScreenElement() !== null;
        if (!hint.hidden) hintTimer = setTimeout(() => { hint.hidden = true; }, HINT_MILLISECONDS);
        Draw();
    }

    addEventListener('mousedown', event => {
        if (event.button === 0 || event.button === 2) Toggle();
    });
    addEventListener('contextmenu', event => event.preventDefault());
    // Escape leaves full screen by the browser's own hand, which a toggle of ours would undo.
    addEventListener('keydown', event => {
        const code = OLD_CODES[event.code] || event.code;
        const kept = KEPT_CODES.includes(code) || event.key === 'AltGraph';  // AltGr as a key of its own has no code
        if (!event.repeat && event.key !== 'Escape' && !kept) Toggle();
    });
    document.addEventListener('fullscreenchange', OnFullScreenChange);
    document.addEventListener('webkitfullscreenchange', OnFullScreenChange);
    addEventListener('resize', Draw);  // the window's size, which full screen reads, can follow the canvas's
    Observe();
})();
