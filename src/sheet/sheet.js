(function() {
'use strict';
var body = document.body;
var select = document.getElementById('show');
var search = document.getElementById('q');
var allBatches = document.getElementById('all-batches');
var note = document.getElementById('note');
var hiddenNote = document.getElementById('hidden-batches');
var viewer = document.getElementById('viewer');
var figA = viewer.querySelector('figure.a'), figB = viewer.querySelector('figure.b');
var modes = viewer.querySelector('.modes');
var cards = Array.prototype.slice.call(document.querySelectorAll('li.entry'));
var sections = Array.prototype.slice.call(document.querySelectorAll('section.batch'));
var counts = Array.prototype.slice.call(document.querySelectorAll('button.count'));
// The sections of the run the summary at the top counts (its data-batches).
var runBox = document.getElementById('run');
var runIds = runBox ? (runBox.getAttribute('data-batches') || '').split(' ') : [];
var names = cards.map(function(c, i) {
  c.sheetIndex = i;
  return c.querySelector('.name').lastChild.textContent;
});
var folded = names.map(function(n) { return n.toLowerCase(); });
var sectionIndex = cards.map(function(c) { return sections.indexOf(c.closest('section.batch')); });
// Each batch's list and its cards in page order. The cards a filter leaves
// out are taken out of the page: hidden in place, thousands of them cost the
// browser seconds to restyle.
var lists = sections.map(function(s) { return s.querySelector('ol.entries'); });
var listed = sections.map(function() { return []; });
cards.forEach(function(c, i) {
  if (sectionIndex[i] >= 0) listed[sectionIndex[i]].push(c);
});
// What each filter shows; the failures are shown with the names not captured.
var FILTERS = {
  all: 'li.entry',
  doubtful: '.failed, .flagged, .not-reached',
  failed: '.failed, .not-reached',
  flagged: '.flagged',
  clean: '.saved:not(.flagged)',
  'not-reached': '.not-reached'
};
// batch: a section's id, 'run' for each display's latest card of the run, or
// '' for every batch. q: the part of a display name searched for.
var state = {show: 'all', batch: '', q: ''};
var current = null;
var shownList = null;  // the cards shown, worked out once a filter
var runCards = null;   // each display's latest card of the run, by sheet index
// The viewer's way of showing a pair, kept from picture to picture.
var view = {mode: 'side', zoom: false, marks: true, flipped: false, slider: 50};

function format(text) {
  var args = arguments;
  return text.replace(
      /%([1-9])/g, function(m, n) { return n < args.length ? String(args[n]) : ''; });
}

// A piece of the address read with any stray "%" left out rather than not
// at all.
function decode(text) {
  try {
    return decodeURIComponent(text);
  } catch (e) {
    try {
      return decodeURIComponent(text.replace(/%(?![0-9A-Fa-f]{2})/g, ''));
    } catch (e2) {
      return '';
    }
  }
}

// index.html#failed shows the failures of every batch, #failed/batch-2
// those of batch 2, #run the latest of each display of the run; &q=P31 (or
// #q=P31 alone) the displays whose name holds P31.
function readHash() {
  var raw = location.hash.slice(1), q = '';
  var at = raw.indexOf('q=') === 0 ? 0 : raw.indexOf('&q=');
  if (at >= 0) {
    q = decode(raw.slice(at + (at === 0 ? 2 : 3)));
    raw = raw.slice(0, at);
  }
  var parts = decode(raw).split('/');
  state.show = Object.prototype.hasOwnProperty.call(FILTERS, parts[0]) ? parts[0] : 'all';
  var section = parts[1] ? document.getElementById(parts[1]) : null;
  state.batch = parts[1] === 'run' && runBox         ? 'run' :
      section && section.classList.contains('batch') ? parts[1] :
                                                       '';
  state.q = q;
}

function writeHash() {
  var hash = state.show + (state.batch ? '/' + state.batch : '');
  if (state.q) hash = (hash === 'all' ? '' : hash + '&') + 'q=' + encodeURIComponent(state.q);
  hash = '#' + hash;
  if (location.hash !== hash && history.replaceState) history.replaceState(null, '', hash);
}

// The card each display of the run came to last: its latest decided one in
// the run's batches (shown newest first), else its latest not reached.
function latestOfRun() {
  if (runCards) return runCards;
  var chosen = Object.create(null);
  cards.forEach(function(c, i) {
    var s = sections[sectionIndex[i]];
    if (!s || runIds.indexOf(s.id) < 0) return;
    var had = chosen[names[i]];
    if (had === undefined ||
        (cards[had].classList.contains('not-reached') && !c.classList.contains('not-reached')))
      chosen[names[i]] = i;
  });
  runCards = {};
  Object.keys(chosen).forEach(function(n) { runCards[chosen[n]] = true; });
  return runCards;
}

function shown(card) {
  var i = card.sheetIndex;
  if (state.batch === 'run') {
    if (!latestOfRun()[i]) return false;
  } else if (state.batch && sections[sectionIndex[i]].id !== state.batch) {
    return false;
  }
  if (state.q && folded[i].indexOf(state.q.toLowerCase()) < 0) return false;
  return state.show === 'all' || card.matches(FILTERS[state.show]);
}

function shownCards() {
  if (!shownList) shownList = cards.filter(shown);
  return shownList;
}

function apply() {
  writeHash();
  shownList = null;
  body.setAttribute('data-show', state.show);
  select.value = state.show;
  if (search.value !== state.q) search.value = state.q;
  var list = shownCards(), on = {};
  list.forEach(function(c) { on[c.sheetIndex] = true; });
  var filled = lists.map(function(ol, k) {
    var want = listed[k].filter(function(c) { return on[c.sheetIndex]; });
    var have = ol.children, same = have.length === want.length;
    for (var j = 0; same && j < want.length; ++j) same = have[j] === want[j];
    if (!same) {
      var kept = document.createDocumentFragment();
      want.forEach(function(c) { kept.appendChild(c); });
      ol.textContent = '';
      ol.appendChild(kept);
    }
    return want.length > 0;
  });
  // A filter over the whole page shows only the batches with cards under
  // it and says how many it hides; one batch's own filter shows just it.
  var wide = state.show !== 'all' || state.q !== '' || state.batch === 'run';
  var hidden = 0;
  sections.forEach(function(s, k) {
    var off = state.batch && state.batch !== 'run' ? s.id !== state.batch : wide && !filled[k];
    s.classList.toggle('off', off);
    s.hidden = off;
    if (off && (!state.batch || state.batch === 'run')) ++hidden;
  });
  hiddenNote.textContent = hidden ?
      format(hiddenNote.getAttribute(hidden === 1 ? 'data-one' : 'data-many'), hidden) :
      '';
  allBatches.hidden = state.batch === '';
  counts.forEach(function(b) {
    b.setAttribute(
        'aria-pressed',
        String(
            b.getAttribute('data-filter') === state.show &&
            b.getAttribute('data-batch') === state.batch));
  });
}

function sectionOf(card) { return sections[sectionIndex[card.sheetIndex]]; }

// The display name: the text after the position in the card's name line.
function nameOf(card) { return names[card.sheetIndex]; }

// Where `card` is or would be among the cards shown, by page order.
function place(card) {
  var list = shownCards(), lo = 0, hi = list.length;
  while (lo < hi) {
    var mid = (lo + hi) >> 1;
    if (list[mid].sheetIndex < card.sheetIndex)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// The card shown before or after `from`, none past the ends.
function step(from, dir) {
  var list = shownCards(), at = place(from);
  return list[dir > 0 ? (list[at] === from ? at + 1 : at) : at - 1] || null;
}

function inBatch(c) {
  if (state.batch === 'run') return !!latestOfRun()[c.sheetIndex];
  return !state.batch || sectionOf(c).id === state.batch;
}

// The next picture to check after `from`, round the end to the start.
function nextToCheck(from) {
  var start = from ? from.sheetIndex : -1;
  for (var k = 1; k <= cards.length; ++k) {
    var c = cards[(start + k) % cards.length];
    if (c.classList.contains('flagged') && inBatch(c)) return c;
  }
  return null;
}

function pictureOf(card) {
  var link = card ? card.querySelector('a.pic') : null;
  return link ? link.getAttribute('href') : '';
}

// The card of the picture a "same as" card was compared with: the one
// before it in its batch, else any card of that name.
function sameOf(card) {
  var name = card.getAttribute('data-same');
  if (!name) return null;
  var section = sectionOf(card);
  for (var i = card.sheetIndex - 1; i >= 0 && sectionOf(cards[i]) === section; --i)
    if (names[i] === name) return cards[i];
  for (var j = 0; j < cards.length; ++j)
    if (cards[j] !== card && names[j] === name) return cards[j];
  return null;
}

// The picture a card is shown with: the one it was found the same as, or
// the baseline it is compared with. Null for a card shown alone.
function pairOf(card) {
  var kind = card.getAttribute('data-pair-kind') || (card.getAttribute('data-same') ? 'same' : '');
  if (!kind) return null;
  var other = kind === 'same' ? sameOf(card) : null;
  var caption = card.getAttribute('data-pair-caption') || card.getAttribute('data-same') || '';
  return {
    kind: kind,
    card: other,
    src: card.getAttribute('data-pair-src') || pictureOf(other),
    caption: caption
  };
}

function rects(card, attribute) {
  try {
    var list = JSON.parse(card.getAttribute(attribute) || '[]');
    return Array.isArray(list) ? list : [];
  } catch (e) {
    return [];
  }
}

var SVG = 'http://www.w3.org/2000/svg';

// The hatching of the regions the check left out, defined once.
(function() {
var svg = document.createElementNS(SVG, 'svg');
svg.setAttribute('class', 'defs');
svg.setAttribute('width', '0');
svg.setAttribute('height', '0');
svg.setAttribute('aria-hidden', 'true');
svg.style.position = 'absolute';
svg.innerHTML = '<defs><pattern id="hatch" width="10" height="10" patternUnits="userSpaceOnUse" ' +
    'patternTransform="rotate(45)"><rect width="10" height="10" fill="rgba(40,40,40,.45)"/>' +
    '<rect width="4" height="10" fill="rgba(230,230,230,.55)"/></pattern></defs>';
viewer.appendChild(svg);
})();

// The outlines of where the pair differs and the hatching of what the
// check did not compare, in the picture's own pixels.
function regions(img, card) {
  var svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('class', 'regions');
  svg.setAttribute('preserveAspectRatio', 'none');
  var draw = function() {
    svg.setAttribute('viewBox', '0 0 ' + img.naturalWidth + ' ' + img.naturalHeight);
  };
  if (img.complete && img.naturalWidth)
    draw();
  else
    img.addEventListener('load', draw);
  [['data-ignored', 'ignored'], ['data-rects', 'differs']].forEach(function(kind) {
    rects(card, kind[0]).forEach(function(r) {
      var rect = document.createElementNS(SVG, 'rect');
      rect.setAttribute('class', kind[1]);
      ['x', 'y', 'width', 'height'].forEach(function(a, k) { rect.setAttribute(a, +r[k] || 0); });
      svg.appendChild(rect);
    });
  });
  return svg;
}

// A picture with what is marked on it; `top` a second picture over it,
// cut at the slider.
function picture(src, alt, card, marks, top) {
  var pic = document.createElement('div');
  pic.className = 'pic';
  var img = document.createElement('img');
  img.className = 'main';
  img.src = src;
  img.alt = alt;
  pic.appendChild(img);
  if (top) {
    var over = document.createElement('img');
    over.className = 'top';
    over.src = top.src;
    over.alt = top.alt;
    pic.appendChild(over);
    var divider = document.createElement('div');
    divider.className = 'divider';
    pic.appendChild(divider);
  }
  if (marks) {
    var m = document.createElement('img');
    m.className = 'marks';
    m.src = marks;
    m.alt = '';
    pic.appendChild(m);
  }
  if (card) pic.appendChild(regions(img, card));
  return pic;
}

function empty(frame) {
  var e = document.createElement('div');
  e.className = 'empty';
  e.textContent = viewer.getAttribute('data-no-picture');
  frame.appendChild(e);
}

function caption(figure, node) {
  var cap = figure.querySelector('figcaption');
  cap.textContent = '';
  if (node) cap.appendChild(node);
}

function sliderAt(percent) {
  view.slider = Math.max(0, Math.min(100, percent));
  var top = viewer.querySelector('img.top'), divider = viewer.querySelector('.divider');
  if (top) top.style.clipPath = 'inset(0 0 0 ' + view.slider + '%)';
  if (divider) divider.style.left = view.slider + '%';
  var range = viewer.querySelector('input.slider');
  if (range && +range.value !== view.slider) range.value = view.slider;
}

function otherCaption(pair) {
  if (pair.kind === 'same' && pair.card) {
    var b = document.createElement('button');
    b.type = 'button';
    b.className = 'to-card';
    b.textContent = pair.caption;
    return b;
  }
  if (pair.kind === 'same' && !pair.src)
    return document.createTextNode(format(viewer.getAttribute('data-missing'), pair.caption));
  return document.createTextNode(pair.caption);
}

// Draws the current card in the viewer's mode.
function draw() {
  var card = current, src = pictureOf(card), pair = pairOf(card);
  var marks = pair && pair.src ? card.getAttribute('data-marks') || '' : '';
  var hasMarks = !!marks || rects(card, 'data-rects').length > 0;
  var mode = pair && pair.src && src ? view.mode : 'side';
  var frameA = figA.querySelector('.frame'), frameB = figB.querySelector('.frame');
  frameA.textContent = '';
  frameB.textContent = '';
  figB.hidden = !pair || mode !== 'side';
  var name = document.createTextNode(nameOf(card));
  if (mode === 'slider') {
    // The other picture on the left of the line, this one on the right.
    frameA.appendChild(picture(pair.src, pair.caption, card, marks, {src: src, alt: nameOf(card)}));
    var range = document.createElement('input');
    range.type = 'range';
    range.className = 'slider';
    range.min = 0;
    range.max = 100;
    range.value = view.slider;
    range.setAttribute('aria-label', viewer.getAttribute('data-slider'));
    range.addEventListener('input', function() { sliderAt(+range.value); });
    var both = document.createElement('span');
    both.appendChild(otherCaption(pair));
    both.appendChild(document.createTextNode(' \u25C0 \u25B6 '));
    both.appendChild(name);
    caption(figA, both);
    figA.querySelector('figcaption').appendChild(range);
    sliderAt(view.slider);
  } else if (mode === 'toggle') {
    var other = view.flipped;
    frameA.appendChild(
        other ? picture(pair.src, pair.caption, card, marks) :
                picture(src, nameOf(card), card, marks));
    caption(figA, other ? otherCaption(pair) : name);
  } else {
    if (src)
      frameA.appendChild(picture(src, nameOf(card), pair ? card : null, marks));
    else
      empty(frameA);
    caption(figA, pair ? name : null);
    if (pair) {
      if (pair.src)
        frameB.appendChild(picture(pair.src, pair.caption, card, marks));
      else
        empty(frameB);
      caption(figB, otherCaption(pair));
    }
  }
  modes.hidden = !src;
  Array.prototype.forEach.call(modes.querySelectorAll('button'), function(b) {
    var m = b.getAttribute('data-mode');
    if (m) {
      b.hidden = !pair || !pair.src;
      b.setAttribute('aria-pressed', String(m === mode));
    }
  });
  modes.querySelector('.zoom').setAttribute('aria-pressed', String(view.zoom));
  var marksButton = modes.querySelector('.marks');
  marksButton.hidden = !hasMarks;
  marksButton.setAttribute('aria-pressed', String(view.marks));
  viewer.classList.toggle('zoom', view.zoom);
  viewer.classList.toggle('no-marks', !view.marks);
  viewer.setAttribute('data-mode', mode);
  viewer.querySelector('.legend').hidden = !marks || !view.marks;
  syncScroll();
}

// Side by side at 1:1 both panes pan together.
function syncScroll() {
  var frames = [figA, figB].map(function(f) { return f.querySelector('.frame'); });
  frames.forEach(function(f, k) {
    f.onscroll = function() {
      var o = frames[1 - k];
      if (o.scrollLeft !== f.scrollLeft) o.scrollLeft = f.scrollLeft;
      if (o.scrollTop !== f.scrollTop) o.scrollTop = f.scrollTop;
    };
  });
}

function open(card) {
  current = card;
  view.flipped = false;
  note.textContent = '';
  var list = shownCards(), at = place(card);
  if (list[at] !== card) at = -1;
  viewer.querySelector('.position').textContent =
      at >= 0 ? format(viewer.getAttribute('data-of'), at + 1, list.length) : '';
  var badge = card.querySelector('.badge'), shownBadge = viewer.querySelector('.bar .badge');
  shownBadge.className = badge.className;
  shownBadge.textContent = badge.textContent;
  viewer.querySelector('.vname').textContent = nameOf(card);
  draw();
  var info = viewer.querySelector('.info');
  info.textContent = '';
  Array.prototype.forEach.call(
      card.querySelectorAll('.error, .not-reached-why, ul.flags, .attempts'),
      function(part) { info.appendChild(part.cloneNode(true)); });
  viewer.hidden = false;
  viewer.focus();
}

function close() {
  viewer.hidden = true;
  if (current) {
    current.focus();
    current.scrollIntoView({block: 'nearest'});
  }
}

function toCheck() {
  var c = nextToCheck(current);
  if (c)
    open(c);
  else
    note.textContent = viewer.getAttribute('data-none');
}

function setMode(mode) {
  var pair = pairOf(current);
  if (!pair || !pair.src || !pictureOf(current)) return;
  if (mode === 'toggle' && view.mode === 'toggle')
    view.flipped = !view.flipped;
  else
    view.flipped = false;
  view.mode = mode;
  draw();
}

function pan(dx, dy) {
  var f = figA.querySelector('.frame');
  f.scrollLeft += dx;
  f.scrollTop += dy;
}

select.addEventListener('change', function() {
  state.show = select.value;
  apply();
});
search.addEventListener('input', function() {
  state.q = search.value;
  apply();
});
allBatches.addEventListener('click', function() {
  state.batch = '';
  apply();
});
counts.forEach(function(b) {
  b.addEventListener('click', function() {
    var again = b.getAttribute('aria-pressed') === 'true';
    state.show = again ? 'all' : b.getAttribute('data-filter');
    state.batch = again ? '' : b.getAttribute('data-batch');
    apply();
    if (!again && state.batch !== 'run') document.getElementById(state.batch).scrollIntoView();
  });
});
viewer.querySelector('button.close').addEventListener('click', close);
modes.addEventListener('click', function(e) {
  var b = e.target.closest('button');
  if (!b) return;
  if (b.getAttribute('data-mode')) {
    setMode(b.getAttribute('data-mode'));
  } else if (b.classList.contains('zoom')) {
    view.zoom = !view.zoom;
    draw();
  } else if (b.classList.contains('marks')) {
    view.marks = !view.marks;
    draw();
  }
});
viewer.addEventListener('click', function(e) {
  var to = e.target.closest('button.to-card, button.same');
  if (to) {
    e.preventDefault();
    var other = current ? sameOf(current) : null;
    if (other) open(other);
  } else if (dragged) {
    dragged = false;
  } else if (e.target === viewer || (e.target.classList.contains('frame') && !view.zoom)) {
    close();
  }
});
// Dragging pans a picture at 1:1; in the slider, it moves the line.
var drag = null, dragged = false;
viewer.addEventListener('mousedown', function(e) {
  var frame = e.target.closest('.frame');
  if (!frame || e.button !== 0) return;
  if (view.zoom) {
    drag = {frame: frame, x: e.clientX, y: e.clientY, left: frame.scrollLeft, top: frame.scrollTop};
    frame.classList.add('dragging');
    e.preventDefault();
  } else if (viewer.getAttribute('data-mode') === 'slider' && e.target.closest('.pic')) {
    drag = {slider: e.target.closest('.pic')};
    drag.move = function(ev) {
      var r = drag.slider.getBoundingClientRect();
      sliderAt((ev.clientX - r.left) * 100 / r.width);
    };
    drag.move(e);
    e.preventDefault();
  }
});
window.addEventListener('mousemove', function(e) {
  if (!drag) return;
  if (drag.slider) {
    drag.move(e);
    return;
  }
  drag.frame.scrollLeft = drag.left - (e.clientX - drag.x);
  drag.frame.scrollTop = drag.top - (e.clientY - drag.y);
  if (Math.abs(e.clientX - drag.x) + Math.abs(e.clientY - drag.y) > 3) dragged = true;
});
window.addEventListener('mouseup', function() {
  if (drag && drag.frame) drag.frame.classList.remove('dragging');
  drag = null;
});
document.addEventListener('click', function(e) {
  if (!viewer.hidden || e.button !== 0 || e.ctrlKey || e.shiftKey || e.metaKey || e.altKey)
    return;  // a modified click opens the picture itself, as a link does
  var card = e.target.closest('li.entry');
  if (!card) return;
  e.preventDefault();
  open(card);
});
var PAN = 120;
document.addEventListener('keydown', function(e) {
  if (e.ctrlKey || e.altKey || e.metaKey || e.target === select) return;
  if (e.target === search) {
    if (e.key !== 'Escape') return;
    search.blur();
  } else if (viewer.hidden) {
    if (e.key === 'n' || e.key === 'N')
      toCheck();
    else if (e.key === '/')
      search.focus();
    else if (e.key === 'Enter' && e.target.classList && e.target.classList.contains('entry'))
      open(e.target);
    else
      return;
  } else if (
      e.target.classList && e.target.classList.contains('slider') &&
      (e.key === 'ArrowRight' || e.key === 'ArrowLeft')) {
    return;  // the slider's own keys
  } else if (e.key === 'Escape') {
    close();
  } else if (view.zoom && e.shiftKey && e.key.indexOf('Arrow') === 0) {
    pan(e.key === 'ArrowLeft'      ? -PAN :
            e.key === 'ArrowRight' ? PAN :
                                     0,
        e.key === 'ArrowUp'       ? -PAN :
            e.key === 'ArrowDown' ? PAN :
                                    0);
  } else if (e.key === 'ArrowRight' || e.key === 'ArrowLeft') {
    var next = step(current, e.key === 'ArrowRight' ? 1 : -1);
    if (next) open(next);
  } else if (view.zoom && (e.key === 'ArrowUp' || e.key === 'ArrowDown')) {
    pan(0, e.key === 'ArrowUp' ? -PAN : PAN);
  } else if (e.key === 'n' || e.key === 'N') {
    toCheck();
  } else if (e.key === 's' || e.key === 'S') {
    setMode('side');
  } else if (e.key === 'l' || e.key === 'L') {
    setMode('slider');
  } else if (e.key === 't' || e.key === 'T' || e.key === ' ') {
    setMode('toggle');
  } else if (e.key === 'z' || e.key === 'Z' || e.key === '1') {
    view.zoom = !view.zoom;
    draw();
  } else if (e.key === 'm' || e.key === 'M') {
    view.marks = !view.marks;
    draw();
  } else if (view.mode === 'slider' && (e.key === ',' || e.key === '.')) {
    sliderAt(view.slider + (e.key === ',' ? -5 : 5));
  } else {
    return;
  }
  e.preventDefault();
});
window.addEventListener('hashchange', function() {
  readHash();
  apply();
});
readHash();
apply();
})();
