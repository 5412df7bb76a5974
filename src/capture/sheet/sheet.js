
(function () {
  'use strict';
  var body = document.body;
  var select = document.getElementById('show');
  var allBatches = document.getElementById('all-batches');
  var note = document.getElementById('note');
  var viewer = document.getElementById('viewer');
  var figA = viewer.querySelector('figure.a'), figB = viewer.querySelector('figure.b');
  var cards = Array.prototype.slice.call(document.querySelectorAll('li.entry'));
  var sections = Array.prototype.slice.call(document.querySelectorAll('section.batch'));
  var counts = Array.prototype.slice.call(document.querySelectorAll('button.count'));
  cards.forEach(function (c, i) { c.sheetIndex = i; });
  // What each filter shows; the failures are shown with the names not captured.
  var FILTERS = {
    all: 'li.entry',
    doubtful: '.failed, .flagged, .not-reached',
    failed: '.failed, .not-reached',
    flagged: '.flagged',
    clean: '.saved:not(.flagged)',
    'not-reached': '.not-reached'
  };
  var state = { show: 'all', batch: '' };
  var current = null;
  var shownList = null; // the cards the filter shows, worked out once a filter

  function format(text) {
    var args = arguments;
    return text.replace(/%([1-9])/g, function (m, n) { return n < args.length ? String(args[n]) : ''; });
  }

  // index.html#failed shows the failures of every batch, #failed/batch-2
  // those of batch 2. An address with a stray "%" is read without it
  // rather than not at all.
  function readHash() {
    var wanted = location.hash.slice(1);
    try {
      wanted = decodeURIComponent(wanted);
    } catch (e) {
      try { wanted = decodeURIComponent(wanted.replace(/%(?![0-9A-Fa-f]{2})/g, '')); }
      catch (e2) { wanted = ''; }
    }
    var parts = wanted.split('/');
    state.show = Object.prototype.hasOwnProperty.call(FILTERS, parts[0]) ? parts[0] : 'all';
    var section = parts[1] ? document.getElementById(parts[1]) : null;
    state.batch = section && section.classList.contains('batch') ? parts[1] : '';
  }

  function apply() {
    shownList = null;
    body.setAttribute('data-show', state.show);
    select.value = state.show;
    sections.forEach(function (s) { s.hidden = state.batch !== '' && s.id !== state.batch; });
    allBatches.hidden = state.batch === '';
    counts.forEach(function (b) {
      b.setAttribute('aria-pressed', String(b.getAttribute('data-filter') === state.show &&
                                            b.getAttribute('data-batch') === state.batch));
    });
    var hash = '#' + state.show + (state.batch ? '/' + state.batch : '');
    if (location.hash !== hash && history.replaceState) history.replaceState(null, '', hash);
  }

  function sectionOf(card) { return card.closest('section.batch'); }

  // The display name: the text after the position in the card's name line.
  function nameOf(card) { return card.querySelector('.name').lastChild.textContent; }

  function shown(card) {
    if (state.batch && sectionOf(card).id !== state.batch) return false;
    return card.matches(FILTERS[state.show]);
  }

  function shownCards() {
    if (!shownList) shownList = cards.filter(shown);
    return shownList;
  }

  // Where `card` is or would be among the cards shown, by page order.
  function place(card) {
    var list = shownCards(), lo = 0, hi = list.length;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (list[mid].sheetIndex < card.sheetIndex) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // The card shown before or after `from`, none past the ends.
  function step(from, dir) {
    var list = shownCards(), at = place(from);
    return list[dir > 0 ? (list[at] === from ? at + 1 : at) : at - 1] || null;
  }

  // The next picture to check after `from`, round the end to the start.
  function nextToCheck(from) {
    var start = from ? from.sheetIndex : -1;
    for (var k = 1; k <= cards.length; ++k) {
      var c = cards[(start + k) % cards.length];
      if (c.classList.contains('flagged') && (!state.batch || sectionOf(c).id === state.batch))
        return c;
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
      if (nameOf(cards[i]) === name) return cards[i];
    for (var j = 0; j < cards.length; ++j)
      if (cards[j] !== card && nameOf(cards[j]) === name) return cards[j];
    return null;
  }

  function fill(figure, card, marks, caption) {
    var frame = figure.querySelector('.frame');
    frame.textContent = '';
    var src = pictureOf(card);
    if (src) {
      var pic = document.createElement('div');
      pic.className = 'pic';
      var img = document.createElement('img');
      img.className = 'main';
      img.src = src;
      img.alt = nameOf(card);
      pic.appendChild(img);
      if (marks) {
        var m = document.createElement('img');
        m.className = 'marks';
        m.src = marks;
        m.alt = '';
        pic.appendChild(m);
      }
      frame.appendChild(pic);
    } else {
      var empty = document.createElement('div');
      empty.className = 'empty';
      empty.textContent = viewer.getAttribute('data-no-picture');
      frame.appendChild(empty);
    }
    var cap = figure.querySelector('figcaption');
    cap.textContent = '';
    if (caption) cap.appendChild(caption);
  }

  function open(card) {
    current = card;
    note.textContent = '';
    var list = shownCards(), at = place(card);
    if (list[at] !== card) at = -1;
    viewer.querySelector('.position').textContent =
        at >= 0 ? format(viewer.getAttribute('data-of'), at + 1, list.length) : '';
    var badge = card.querySelector('.badge'), shownBadge = viewer.querySelector('.bar .badge');
    shownBadge.className = badge.className;
    shownBadge.textContent = badge.textContent;
    viewer.querySelector('.vname').textContent = nameOf(card);
    var sameName = card.getAttribute('data-same');
    var other = sameName ? sameOf(card) : null;
    var marks = other ? card.getAttribute('data-marks') || '' : '';
    fill(figA, card, marks, sameName ? document.createTextNode(nameOf(card)) : null);
    figB.hidden = !sameName;
    figB.querySelector('.frame').textContent = '';
    if (sameName) {
      var caption;
      if (other) {
        caption = document.createElement('button');
        caption.type = 'button';
        caption.className = 'to-card';
        caption.textContent = sameName;
      } else {
        caption = document.createTextNode(format(viewer.getAttribute('data-missing'), sameName));
      }
      fill(figB, other, marks, caption);
    }
    viewer.querySelector('.legend').hidden = !marks;
    var info = viewer.querySelector('.info');
    info.textContent = '';
    Array.prototype.forEach.call(card.querySelectorAll('.error, .not-reached-why, ul.flags, .attempts'),
                                 function (part) { info.appendChild(part.cloneNode(true)); });
    viewer.hidden = false;
    viewer.focus();
  }

  function close() {
    viewer.hidden = true;
    if (current) {
      current.focus();
      current.scrollIntoView({ block: 'nearest' });
    }
  }

  function toCheck() {
    var c = nextToCheck(current);
    if (c) open(c);
    else note.textContent = viewer.getAttribute('data-none');
  }

  select.addEventListener('change', function () { state.show = select.value; apply(); });
  allBatches.addEventListener('click', function () { state.batch = ''; apply(); });
  counts.forEach(function (b) {
    b.addEventListener('click', function () {
      var again = b.getAttribute('aria-pressed') === 'true';
      state.show = again ? 'all' : b.getAttribute('data-filter');
      state.batch = again ? '' : b.getAttribute('data-batch');
      apply();
      if (!again) document.getElementById(state.batch).scrollIntoView();
    });
  });
  viewer.querySelector('button.close').addEventListener('click', close);
  viewer.addEventListener('click', function (e) {
    var to = e.target.closest('button.to-card, button.same');
    if (to) {
      e.preventDefault();
      var other = current ? sameOf(current) : null;
      if (other) open(other);
    } else if (e.target === viewer || e.target.classList.contains('frame')) {
      close();
    }
  });
  document.addEventListener('click', function (e) {
    if (!viewer.hidden || e.button !== 0 || e.ctrlKey || e.shiftKey || e.metaKey || e.altKey)
      return; // a modified click opens the picture itself, as a link does
    var card = e.target.closest('li.entry');
    if (!card) return;
    e.preventDefault();
    open(card);
  });
  document.addEventListener('keydown', function (e) {
    if (e.ctrlKey || e.altKey || e.metaKey || e.target === select) return;
    if (viewer.hidden) {
      if (e.key === 'n' || e.key === 'N') toCheck();
      else if (e.key === 'Enter' && e.target.classList && e.target.classList.contains('entry')) open(e.target);
      else return;
    } else if (e.key === 'Escape') {
      close();
    } else if (e.key === 'ArrowRight' || e.key === 'ArrowLeft') {
      var next = step(current, e.key === 'ArrowRight' ? 1 : -1);
      if (next) open(next);
    } else if (e.key === 'n' || e.key === 'N') {
      toCheck();
    } else {
      return;
    }
    e.preventDefault();
  });
  window.addEventListener('hashchange', function () { readHash(); apply(); });
  readHash();
  apply();
})();
