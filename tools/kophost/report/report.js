// The kophost report page's script: draws the report from the JSON block
// "kophost-data". Every text of the data reaches the page through
// textContent (never as markup), so a name that looks like a tag shows as
// the text it is. Trace rows have one
// height and only those in view are drawn, so 10^5 calls open at once;
// folding, filters and search work on plain arrays.
(function () {
  'use strict';

  var ROW_H = 22;
  var KINDS = ['in', 'out', 'debug', 'box', 'note', 'action', 'other'];
  var KIND_WORDS = ['host \u2192 module', 'module \u2192 host', 'debug', 'box', 'note', 'action',
    'other'];
  var MARK = { stack: 1, unhandled: 2, noAnswer: 4, box: 8, failure: 16 };
  var STATUSES = ['PASS', 'FAIL', 'SKIP', 'CRASH', 'TIMEOUT', 'SLOW'];
  // Row columns (report_data.h).
  var C = { seq: 0, depth: 1, kind: 2, from: 3, to: 4, msg: 5, op: 6, text: 7, answer: 8,
    marks: 9, esp: 10, line: 11 };

  var data = JSON.parse(document.getElementById('kophost-data').textContent);
  var app = document.getElementById('app');

  // ---- small helpers -------------------------------------------------
  // Control characters shown as \xHH, so they neither vanish nor act; a
  // line end stays one in multi-line text and becomes a visible mark in a
  // row.
  function visible(s, oneLine) {
    s = String(s);
    return s.replace(/[\u0000-\u0008\u000b-\u001f\u007f-\u009f\n]/g, function (c) {
      if (c === '\n') return oneLine ? '\u21b5' : '\n';
      var h = c.charCodeAt(0).toString(16);
      return '\\x' + (h.length < 2 ? '0' + h : h);
    });
  }
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = visible(text, false);
    return e;
  }
  function add(parent) {
    for (var i = 1; i < arguments.length; i++) {
      var c = arguments[i];
      if (c === null || c === undefined) continue;
      parent.appendChild(typeof c === 'string' ? document.createTextNode(visible(c, false)) : c);
    }
    return parent;
  }
  function str(v) { return typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v); }
  function num(v) { return typeof v === 'number' && isFinite(v) ? v : 0; }
  function arr(v) { return Array.isArray(v) ? v : []; }
  function obj(v) { return v && typeof v === 'object' && !Array.isArray(v) ? v : {}; }

  var SVG = 'http://www.w3.org/2000/svg';
  var ICONS = {
    PASS: [['path', 'M3 8.5l3.2 3.2L13 4.8', 'stroke']],
    FAIL: [['path', 'M4 4l8 8M12 4l-8 8', 'stroke']],
    SKIP: [['circle', '8,8,5.5', 'stroke'], ['path', 'M4.2 11.8l7.6-7.6', 'stroke']],
    CRASH: [['path', 'M9.5 1.5L3.5 9h4l-1.2 5.5L12.5 7h-4z', 'fill']],
    TIMEOUT: [['circle', '8,8,6', 'stroke'], ['path', 'M8 4.5V8l2.6 1.8', 'stroke']],
    SLOW: [['path', 'M4.5 2h7M4.5 14h7M5 2.5c0 3 6 3.5 6 5.5s-6 2.5-6 5.5M11 2.5c0 3-6 3.5-6 5.5s6 2.5 6 5.5', 'stroke']]
  };
  function icon(status) {
    var s = document.createElementNS(SVG, 'svg');
    s.setAttribute('viewBox', '0 0 16 16');
    s.setAttribute('aria-hidden', 'true');
    (ICONS[status] || ICONS.SKIP).forEach(function (part) {
      var p = document.createElementNS(SVG, part[0]);
      if (part[0] === 'circle') {
        var xyr = part[1].split(',');
        p.setAttribute('cx', xyr[0]);
        p.setAttribute('cy', xyr[1]);
        p.setAttribute('r', xyr[2]);
      } else {
        p.setAttribute('d', part[1]);
      }
      if (part[2] === 'fill') {
        p.setAttribute('fill', 'currentColor');
      } else {
        p.setAttribute('fill', 'none');
        p.setAttribute('stroke', 'currentColor');
        p.setAttribute('stroke-width', '2');
        p.setAttribute('stroke-linecap', 'round');
        p.setAttribute('stroke-linejoin', 'round');
      }
      s.appendChild(p);
    });
    return s;
  }
  function knownStatus(s) { return STATUSES.indexOf(s) >= 0 ? s : 'SKIP'; }
  function badge(status) {
    var st = str(status);
    var b = el('span', 'badge s-' + knownStatus(st));
    add(b, icon(knownStatus(st)), el('span', null, st || '?'));
    return b;
  }
  function facts(pairs) {
    var dl = el('dl', 'facts');
    pairs.forEach(function (p) {
      if (p[1] === null || p[1] === undefined || p[1] === '') return;
      add(dl, el('dt', null, p[0]));
      var dd = el('dd', p[2] || null);
      add(dd, typeof p[1] === 'object' ? p[1] : str(p[1]));
      add(dl, dd);
    });
    return dl;
  }
  function bytesText(n) {
    if (typeof n !== 'number') return null;
    var s = n.toLocaleString('en-US') + ' bytes';
    if (n >= 1024 * 1024) s += ' (' + (n / 1024 / 1024).toFixed(1) + ' MiB)';
    else if (n >= 1024) s += ' (' + (n / 1024).toFixed(1) + ' KiB)';
    return s;
  }
  function settingsText(s) {
    var o = obj(s);
    return Object.keys(o).map(function (k) {
      var v = o[k];
      return k + ' ' + (v === null ? '(default)' : typeof v === 'string' ? JSON.stringify(v) : String(v));
    }).join(', ');
  }
  function section(id, title, sub) {
    var s = el('section', 'card');
    s.id = id;
    var h = el('h2', null, title);
    if (sub) add(h, el('span', 'sub', sub));
    add(s, h);
    return s;
  }
  function copyButton(text) {
    var b = el('button', 'copy', 'Copy');
    b.type = 'button';
    b.title = 'Copy the command';
    b.addEventListener('click', function () {
      function done(ok) {
        b.textContent = ok ? 'Copied' : 'Select and copy';
        setTimeout(function () { b.textContent = 'Copy'; }, 1500);
      }
      function fallback() {
        var t = el('textarea');
        t.value = text;
        document.body.appendChild(t);
        t.select();
        var ok = false;
        try { ok = document.execCommand('copy'); } catch (e) { ok = false; }
        document.body.removeChild(t);
        done(ok);
      }
      if (navigator.clipboard && navigator.clipboard.writeText) {
        navigator.clipboard.writeText(text).then(function () { done(true); }, fallback);
      } else {
        fallback();
      }
    });
    return b;
  }
  function command(text) {
    var box = el('div', 'cmd');
    add(box, el('pre', 'reproduce', text), copyButton(text));
    return box;
  }

  // ---- traces ----------------------------------------------------------
  // Each trace: rows, and arrays derived from them once.
  var traces = arr(data.traces).map(function (t, index) {
    t = obj(t);
    var rows = arr(t.rows);
    var strings = arr(t.strings);
    var n = rows.length;
    var end = new Int32Array(n);
    var stack = [];
    for (var i = 0; i < n; i++) {
      var d = num(rows[i][C.depth]);
      while (stack.length && num(rows[stack[stack.length - 1]][C.depth]) >= d) end[stack.pop()] = i;
      stack.push(i);
    }
    while (stack.length) end[stack.pop()] = n;
    var kindCount = [0, 0, 0, 0, 0, 0, 0];
    var objects = {};
    var noAnswer = [];
    var marked = 0;
    for (i = 0; i < n; i++) {
      var r = rows[i];
      var k = num(r[C.kind]);
      kindCount[k] = (kindCount[k] || 0) + 1;
      if (r[C.from] >= 0) objects[r[C.from]] = true;
      if (r[C.to] >= 0) objects[r[C.to]] = true;
      if (num(r[C.marks]) & MARK.noAnswer) noAnswer.push(i);
      if (num(r[C.marks])) marked++;
    }
    return {
      index: index, meta: t, rows: rows, strings: strings, end: end, kindCount: kindCount,
      objects: Object.keys(objects).map(Number).sort(function (a, b) {
        return str(strings[a]).localeCompare(str(strings[b]));
      }),
      noAnswer: noAnswer, marked: marked, folded: new Uint8Array(n), hay: null
    };
  });
  function S(t, i) { return i >= 0 ? str(t.strings[i]) : ''; }
  function isCall(r) { return r[C.kind] === 0 || r[C.kind] === 1; }
  function rowText(t, r) {
    if (isCall(r)) {
      var s = S(t, r[C.from]) + ' -> ' + S(t, r[C.to]) + ' ' + r[C.msg] + ' ' + S(t, r[C.op]) +
        '(' + str(r[C.text]) + ')';
      return s + (num(r[C.marks]) & MARK.noAnswer ? ' ... (no answer)' : ' => ' + str(r[C.answer]));
    }
    var k = KINDS[r[C.kind]] || 'other';
    return k + ' (' + S(t, r[C.from]) + '): ' + (r[C.kind] === 3 ? str(r[C.answer]) + ': ' : '') +
      str(r[C.text]);
  }

  // A list whose rows all have one height, drawing only those in view.
  function VirtualList(viewport, draw) {
    var sizer = el('div', 'sizer');
    var layer = el('div', 'layer');
    add(viewport, sizer, layer);
    var self = this;
    var pending = false;
    this.count = 0;
    this.setCount = function (n) {
      self.count = n;
      sizer.style.height = n * ROW_H + 'px';
      self.redraw();
    };
    this.redraw = function () {
      var top = viewport.scrollTop;
      var h = viewport.clientHeight || 600;
      var first = Math.max(0, Math.floor(top / ROW_H) - 8);
      var last = Math.min(self.count, Math.ceil((top + h) / ROW_H) + 8);
      var frag = document.createDocumentFragment();
      for (var i = first; i < last; i++) {
        var row = draw(i);
        row.style.top = i * ROW_H + 'px';
        frag.appendChild(row);
      }
      layer.textContent = '';
      layer.appendChild(frag);
    };
    this.scrollTo = function (i) {
      var h = viewport.clientHeight || 600;
      var y = i * ROW_H;
      if (y < viewport.scrollTop || y + ROW_H > viewport.scrollTop + h)
        viewport.scrollTop = Math.max(0, y - Math.floor(h / 3));
      self.redraw();
    };
    viewport.addEventListener('scroll', function () {
      if (pending) return;
      pending = true;
      requestAnimationFrame(function () { pending = false; self.redraw(); });
    });
  }

  function markSpans(marks) {
    var out = [];
    if (marks & MARK.noAnswer) out.push(['noans', 'NO ANSWER', 'in flight: no answer (crash or hang)']);
    if (marks & MARK.stack) out.push(['stack', 'SP', 'the stack pointer moved across the call']);
    if (marks & MARK.unhandled) out.push(['unh', '?', 'unhandled message']);
    if (marks & MARK.box) out.push(['box', 'BOX', 'a box the module asked for']);
    if ((marks & MARK.failure) && !(marks & MARK.noAnswer)) out.push(['fault', 'FAULT', 'a fault of the module']);
    return out;
  }

  var viewer = null; // the trace viewer, when there are traces

  function TraceViewer(container) {
    var self = this;
    var t = null;
    var visibleRows = new Int32Array(0);
    var selected = -1;
    var filters = { kinds: [true, true, true, true, true, true, true], object: -1, msgs: null,
      search: '', marked: false };

    var bar = el('div', 'toolbar');
    var pick = el('select', 'pick');
    pick.setAttribute('aria-label', 'trace');
    traces.forEach(function (tr) {
      var o = el('option', null, str(tr.meta.name) + ' (' + tr.rows.length + ' rows)');
      o.value = String(tr.index);
      pick.appendChild(o);
    });
    var search = el('input', 'search');
    search.type = 'search';
    search.placeholder = 'Search the rows';
    search.setAttribute('aria-label', 'search');
    var objectPick = el('select', 'object');
    objectPick.setAttribute('aria-label', 'object');
    var msgs = el('input', 'msgs');
    msgs.type = 'text';
    msgs.placeholder = 'message: 400, 410';
    msgs.setAttribute('aria-label', 'message');
    var kinds = el('span', 'kinds');
    var kindBoxes = [];
    var markedBox = el('input');
    markedBox.type = 'checkbox';
    markedBox.className = 'marked';
    var foldAll = el('button', 'foldall', 'Fold all');
    var unfoldAll = el('button', 'unfoldall', 'Unfold all');
    var count = el('span', 'count');
    if (traces.length > 1) add(bar, add(el('label', null, 'Trace '), pick));
    add(bar, search, add(el('label', null, 'Object '), objectPick), add(el('label', null, 'Message '), msgs),
      kinds, add(el('label'), markedBox, ' marked only'), foldAll, unfoldAll, count);
    var viewport = el('div', 'viewport');
    viewport.setAttribute('role', 'grid');
    viewport.tabIndex = 0;
    var printRows = el('div', 'printonly printrows');
    var detail = el('div', 'detail');
    var legend = el('div', 'legend');
    add(legend, 'Marks:');
    markSpans(MARK.noAnswer | MARK.stack | MARK.unhandled | MARK.box).concat(markSpans(MARK.failure)).forEach(function (m) {
      add(legend, add(el('span'), add(el('span', 'mark ' + m[0], m[1])), ' ' + m[2]));
    });
    var covHolder = el('div');
    add(container, bar, viewport, printRows, legend, detail);

    var list = new VirtualList(viewport, function (vi) { return drawRow(visibleRows[vi], vi); });

    function drawRow(i, vi) {
      var r = t.rows[i];
      var k = num(r[C.kind]);
      var marks = num(r[C.marks]);
      var row = el('div', 'trow k-' + (KINDS[k] || 'other'));
      if (marks & (MARK.failure | MARK.noAnswer)) row.className += ' m-fail';
      if (marks & MARK.noAnswer) row.className += ' m-noanswer';
      if (marks & MARK.unhandled) row.className += ' m-unhandled';
      if (i === selected) row.className += ' sel';
      row.setAttribute('role', 'row');
      row.dataset.row = String(i);
      add(row, el('span', 'seq', '#' + r[C.seq]));
      var mk = el('span', 'marks');
      markSpans(marks).forEach(function (m) {
        var s = el('span', 'mark ' + m[0], m[1]);
        s.title = m[2];
        mk.appendChild(s);
      });
      add(row, mk);
      var main = el('span', 'main');
      main.style.paddingLeft = 6 + Math.min(num(r[C.depth]), 40) * 16 + 'px';
      var fold = el('button', 'fold');
      fold.type = 'button';
      var nested = t.end[i] - i - 1;
      if (isCall(r) && nested > 0) {
        fold.textContent = t.folded[i] ? '\u25b8' : '\u25be';
        fold.setAttribute('aria-expanded', t.folded[i] ? 'false' : 'true');
        fold.title = (t.folded[i] ? 'Unfold ' : 'Fold ') + nested + ' nested row(s)';
        fold.addEventListener('click', function (ev) {
          ev.stopPropagation();
          self.toggle(i);
        });
      } else {
        fold.className += ' none';
        fold.tabIndex = -1;
      }
      main.appendChild(fold);
      var txt = el('span', 'txt');
      if (isCall(r)) {
        add(main, el('span', 'dir', k === 0 ? '\u2192' : '\u2190'));
        add(txt, el('span', 'obj', S(t, r[C.from]) + ' -> ' + S(t, r[C.to])), ' ', String(r[C.msg]), ' ',
          el('span', 'op', S(t, r[C.op])));
        var args = el('span', 'args');
        args.textContent = '(' + visible(str(r[C.text]), true) + ')';
        txt.appendChild(args);
      } else {
        add(main, el('span', 'tag', KINDS[k] === 'action' ? '==' : KINDS[k] || 'other'));
        var body = k === 3 ? str(r[C.answer]) + ': ' + str(r[C.text]) : str(r[C.text]);
        if (k === 4 || k === 2) body = '(' + S(t, r[C.from]) + ') ' + body;
        txt.textContent = visible(body, true);
      }
      if (t.folded[i]) add(txt, el('span', 'hidden-count', '\u2026 ' + nested + ' folded'));
      main.appendChild(txt);
      add(row, main);
      var ans = el('span', 'ans');
      if (isCall(r)) ans.textContent = visible(marks & MARK.noAnswer ? 'no answer' : '=> ' + str(r[C.answer]), true);
      add(row, ans);
      row.addEventListener('click', function () { self.select(i); });
      return row;
    }

    function passes(i) {
      var r = t.rows[i];
      if (!filters.kinds[r[C.kind]]) return false;
      if (filters.marked && !r[C.marks]) return false;
      if (filters.object >= 0 && r[C.from] !== filters.object && r[C.to] !== filters.object) return false;
      if (filters.msgs) {
        if (!isCall(r)) return false;
        var ok = false;
        for (var m = 0; m < filters.msgs.length && !ok; m++) {
          var want = filters.msgs[m];
          ok = typeof want === 'number' ? r[C.msg] === want : S(t, r[C.op]).toLowerCase() === want;
        }
        if (!ok) return false;
      }
      if (filters.search) {
        if (!t.hay) {
          t.hay = new Array(t.rows.length);
          for (var h = 0; h < t.rows.length; h++) t.hay[h] = rowText(t, t.rows[h]).toLowerCase();
        }
        if (t.hay[i].indexOf(filters.search) < 0) return false;
      }
      return true;
    }

    // The rows shown: those that pass the filters, without the nested rows
    // of folded calls.
    this.recompute = function () {
      var n = t.rows.length;
      var out = new Int32Array(n);
      var k = 0;
      for (var i = 0; i < n;) {
        if (passes(i)) out[k++] = i;
        i = t.folded[i] ? t.end[i] : i + 1;
      }
      visibleRows = out.subarray(0, k);
      count.textContent = 'showing ' + k.toLocaleString('en-US') + ' of ' + n.toLocaleString('en-US') + ' rows';
      list.setCount(k);
    };
    this.toggle = function (i) {
      t.folded[i] = t.folded[i] ? 0 : 1;
      self.recompute();
    };
    this.select = function (i) {
      selected = i;
      list.redraw();
      showDetail(i);
    };
    function showDetail(i) {
      detail.textContent = '';
      if (i < 0) {
        add(detail, el('span', 'empty', 'Click a row to see it whole.'));
        return;
      }
      var r = t.rows[i];
      var k = num(r[C.kind]);
      var marks = markSpans(num(r[C.marks])).map(function (m) { return m[2]; }).join('; ');
      var pairs = [['row', '#' + r[C.seq] + (r[C.line] ? ' (line ' + r[C.line] + ' of ' + str(t.meta.name) + ')' : '')],
        ['kind', KIND_WORDS[k] || 'other'], ['depth', String(r[C.depth])]];
      if (isCall(r)) {
        pairs.push(['caller', S(t, r[C.from])], ['callee', S(t, r[C.to])],
          ['message', r[C.msg] + ' ' + S(t, r[C.op])], ['arguments', el('pre', null, str(r[C.text]) || '(none)')],
          ['answer', marks && num(r[C.marks]) & MARK.noAnswer ? 'none: the call never returned' : str(r[C.answer])]);
        if (r[C.esp]) pairs.push(['stack pointer', (r[C.esp] > 0 ? '+' : '') + r[C.esp]]);
        var nested = t.end[i] - i - 1;
        if (nested > 0) pairs.push(['nested rows', String(nested)]);
      } else {
        pairs.push(['from', S(t, r[C.from])]);
        if (k === 3) pairs.push(['caption', str(r[C.answer])]);
        pairs.push(['text', el('pre', null, str(r[C.text]))]);
      }
      if (marks) pairs.push(['marked', marks]);
      add(detail, facts(pairs));
    }
    // Makes row i visible (filters off, its callers unfolded), scrolls to it
    // and selects it.
    this.reveal = function (traceIndex, i) {
      if (!t || t.index !== traceIndex) self.show(traceIndex);
      var hidden = !passes(i);
      if (hidden) self.clearFilters();
      for (var j = 0; j < i; j++) if (t.folded[j] && t.end[j] > i) t.folded[j] = 0;
      self.recompute();
      var at = -1;
      for (var v = 0; v < visibleRows.length; v++) if (visibleRows[v] === i) { at = v; break; }
      selected = i;
      if (at >= 0) list.scrollTo(at);
      showDetail(i);
      var row = viewport.querySelector('.trow[data-row="' + i + '"]');
      if (row) row.classList.add('flash');
      document.getElementById('trace').scrollIntoView({ block: 'start' });
    };
    this.clearFilters = function () {
      filters = { kinds: [true, true, true, true, true, true, true], object: -1, msgs: null,
        search: '', marked: false };
      search.value = '';
      msgs.value = '';
      objectPick.value = '-1';
      markedBox.checked = false;
      kindBoxes.forEach(function (b) { b.checked = true; });
    };
    this.show = function (index) {
      t = traces[index];
      pick.value = String(index);
      selected = -1;
      objectPick.textContent = '';
      var any = el('option', null, 'any object');
      any.value = '-1';
      objectPick.appendChild(any);
      t.objects.forEach(function (o) {
        var op = el('option', null, S(t, o));
        op.value = String(o);
        objectPick.appendChild(op);
      });
      kinds.textContent = '';
      kindBoxes = [];
      KINDS.forEach(function (k, ki) {
        if (!t.kindCount[ki]) return;
        var b = el('input');
        b.type = 'checkbox';
        b.checked = filters.kinds[ki];
        b.dataset.kind = k;
        b.addEventListener('change', function () {
          filters.kinds[ki] = b.checked;
          self.recompute();
        });
        kindBoxes.push(b);
        add(kinds, add(el('label'), b, ' ' + KIND_WORDS[ki] + ' (' + t.kindCount[ki] + ')'));
      });
      self.clearFilters();
      // A short trace gets a short box; a long one fills most of the window.
      viewport.style.height = Math.max(120, Math.min(t.rows.length * ROW_H + 4, Math.round(window.innerHeight * 0.62))) + 'px';
      self.recompute();
      showDetail(-1);
      renderTraceFacts(t);
      renderCoverage(t, covHolder);
    };
    this.current = function () { return t; };
    this.visibleCount = function () { return visibleRows.length; };
    this.printRows = function (on) {
      printRows.textContent = '';
      if (!on) return;
      var n = Math.min(visibleRows.length, 3000);
      for (var v = 0; v < n; v++) printRows.appendChild(drawRow(visibleRows[v], v));
      if (n < visibleRows.length) add(printRows, el('p', 'empty', 'The first ' + n + ' of ' + visibleRows.length + ' rows are printed.'));
    };
    this.coverageHolder = covHolder;

    pick.addEventListener('change', function () { self.show(Number(pick.value)); });
    var timer = 0;
    search.addEventListener('input', function () {
      clearTimeout(timer);
      timer = setTimeout(function () {
        filters.search = search.value.toLowerCase();
        self.recompute();
      }, 120);
    });
    objectPick.addEventListener('change', function () {
      filters.object = Number(objectPick.value);
      self.recompute();
    });
    msgs.addEventListener('input', function () {
      var words = msgs.value.split(/[\s,]+/).filter(function (w) { return w !== ''; });
      filters.msgs = words.length ? words.map(function (w) {
        return /^(0x[0-9a-f]+|-?\d+)$/i.test(w) ? Number(w) : w.toLowerCase();
      }) : null;
      self.recompute();
    });
    markedBox.addEventListener('change', function () {
      filters.marked = markedBox.checked;
      self.recompute();
    });
    foldAll.addEventListener('click', function () {
      for (var i = 0; i < t.rows.length; i++) t.folded[i] = isCall(t.rows[i]) && t.end[i] > i + 1 ? 1 : 0;
      self.recompute();
    });
    unfoldAll.addEventListener('click', function () {
      t.folded.fill(0);
      self.recompute();
    });
    // Keys: up and down move the selection, left and right fold.
    viewport.addEventListener('keydown', function (ev) {
      var at = -1;
      for (var v = 0; v < visibleRows.length; v++) if (visibleRows[v] === selected) { at = v; break; }
      if (ev.key === 'ArrowDown' || ev.key === 'ArrowUp') {
        at = Math.max(0, Math.min(visibleRows.length - 1, at + (ev.key === 'ArrowDown' ? 1 : -1)));
        if (visibleRows.length) { selected = visibleRows[at]; list.scrollTo(at); showDetail(selected); }
        ev.preventDefault();
      } else if ((ev.key === 'ArrowLeft' || ev.key === 'ArrowRight') && selected >= 0 &&
        isCall(t.rows[selected]) && t.end[selected] > selected + 1) {
        var fold = ev.key === 'ArrowLeft' ? 1 : 0;
        if (t.folded[selected] !== fold) self.toggle(selected);
        ev.preventDefault();
      }
    });
  }

  // ---- page parts --------------------------------------------------------
  var nav = [];
  var top = el('header', 'top');
  var main = el('main');

  function headerFacts(doc, extra) {
    var mf = obj(doc.moduleFile);
    var tool = obj(doc.tool);
    var pairs = [['tool', (str(tool.name) || 'kophost') + ' ' + str(tool.version)],
      ['host', str(doc.host)], ['module', str(doc.module)], ['module file', str(mf.path)],
      ['size', bytesText(mf.bytes) || (mf.path ? 'the file could not be read' : '')],
      ['SHA-256', mf.sha256 ? el('code', null, str(mf.sha256)) : null],
      ['settings', settingsText(doc.settings)]];
    var written = '';
    arr(data.sources).forEach(function (s) {
      s = obj(s);
      if ((s.kind === 'validate' || s.kind === 'explore') && s.written) written = str(s.written) + ' (' + str(s.path) + ')';
    });
    return facts(pairs.concat(extra || []).concat([['report written', written],
      ['page made', str(data.made) + ' by ' + str(data.tool)]]));
  }

  function renderValidate(v) {
    var s = section('summary', 'Validation', str(v.module));
    nav.push(['summary', 'Summary']);
    add(s, headerFacts(v));
    var checks = arr(v.checks);
    var counts = {};
    STATUSES.forEach(function (st) { counts[st] = 0; });
    checks.forEach(function (c) { var st = str(obj(c).status); counts[st] = (counts[st] || 0) + 1; });
    var tiles = el('div', 'tiles');
    tiles.id = 'counts';
    STATUSES.forEach(function (st) {
      var tile = el('div', 'tile s-' + st + (counts[st] ? '' : ' zero'));
      tile.dataset.status = st;
      add(tile, icon(st), add(el('div'), el('div', 'n', String(counts[st])), el('div', 'w', st)));
      tiles.appendChild(tile);
    });
    var total = el('div', 'tile plain');
    add(total, add(el('div'), el('div', 'n', String(checks.length)), el('div', 'w', 'CHECKS')));
    tiles.appendChild(total);
    add(s, tiles);
    if (v.loadError) add(s, add(el('div', 'error-box'), el('strong', null, 'The module cannot be loaded: '), str(v.loadError)));
    main.appendChild(s);

    var cs = section('checks', 'Checks', checks.length + ' check(s); open a row for its details');
    nav.push(['checks', 'Checks']);
    var list = el('div', 'checks');
    checks.forEach(function (c) {
      c = obj(c);
      var d = el('details', 'check');
      d.dataset.status = str(c.status);
      d.dataset.name = str(c.name);
      var sum = el('summary');
      add(sum, badge(c.status), el('span', 'cname', str(c.name)), el('span', 'ctitle', str(c.title)),
        el('span', 'secs', typeof c.seconds === 'number' ? c.seconds.toFixed(2) + ' s' : ''));
      d.appendChild(sum);
      var body = el('div', 'check-body');
      var any = false;
      if (arr(c.failures).length) {
        any = true;
        add(body, el('h4', null, 'Failures'));
        var ul = el('ul', 'fails');
        arr(c.failures).forEach(function (f) { add(ul, add(el('li'), el('span', null, str(f)))); });
        add(body, ul);
      }
      if (c.ending) {
        any = true;
        var heading = c.status === 'TIMEOUT' ? 'Time limit' : c.status === 'SLOW' ? 'Budget' : 'Crash';
        add(body, el('h4', null, heading), el('pre', 'ending', str(c.ending)));
      }
      if (arr(c.inFlight).length) {
        any = true;
        add(body, el('h4', null, 'Calls in flight (outermost first)'));
        var fl = el('ul', 'inflight');
        var tr = typeof c.traceIndex === 'number' ? traces[c.traceIndex] : null;
        arr(c.inFlight).forEach(function (f, k) {
          var li = el('li');
          if (tr && k < tr.noAnswer.length) {
            var a = el('a', 'inflight', str(f));
            a.href = '#trace';
            a.title = 'Show this call in the trace';
            a.addEventListener('click', function (ev) {
              ev.preventDefault();
              viewer.reveal(tr.index, tr.noAnswer[k]);
            });
            li.appendChild(a);
          } else {
            li.appendChild(el('code', null, str(f)));
          }
          fl.appendChild(li);
        });
        add(body, fl);
      }
      if (arr(c.info).length) {
        any = true;
        add(body, el('h4', null, 'Information'));
        var il = el('ul');
        arr(c.info).forEach(function (f) { add(il, el('li', null, str(f))); });
        add(body, il);
      }
      if (c.loadError) { any = true; add(body, el('h4', null, 'Load error'), el('pre', null, str(c.loadError))); }
      if (c.reproduce) {
        any = true;
        add(body, el('h4', null, 'Reproduce with'), command(str(c.reproduce)));
      }
      if (typeof c.traceIndex === 'number' && traces[c.traceIndex]) {
        any = true;
        var b = el('button', 'open-trace', 'Show its trace (' + traces[c.traceIndex].rows.length + ' rows)');
        b.type = 'button';
        b.addEventListener('click', function () {
          var tr2 = traces[c.traceIndex];
          viewer.reveal(tr2.index, tr2.noAnswer.length ? tr2.noAnswer[tr2.noAnswer.length - 1] : 0);
        });
        add(body, add(el('p'), b));
      }
      if (!any) add(body, el('p', 'empty', 'Nothing wrong was seen.'));
      d.appendChild(body);
      list.appendChild(d);
    });
    if (!checks.length) add(list, el('p', 'empty', 'No check ran.'));
    add(cs, list);
    main.appendChild(cs);
  }

  function renderExplore(x) {
    var s = section('exploration', 'Exploration', str(x.module));
    nav.push(['exploration', 'Exploration']);
    var sum = obj(x.summary);
    var failures = arr(x.failures);
    add(s, headerFacts(x, [['seed', String(x.seed)], ['lives run', String(x.runs)],
      ['seconds', typeof x.seconds === 'number' ? x.seconds.toFixed(1) : '']]));
    var tiles = el('div', 'tiles');
    tiles.id = 'counts';
    var nf = failures.length;
    var t1 = el('div', 'tile s-' + (nf ? 'FAIL' : 'PASS'));
    add(t1, icon(nf ? 'FAIL' : 'PASS'), add(el('div'), el('div', 'n', String(nf)), el('div', 'w', nf ? 'FAILURES' : 'NO FAILURE')));
    var t2 = el('div', 'tile plain');
    add(t2, add(el('div'), el('div', 'n', String(num(sum.runs || x.runs))), el('div', 'w', 'LIVES')));
    add(tiles, t1, t2);
    add(s, tiles);
    var findings = obj(x.findings);
    add(s, el('h3', null, 'Findings (not failures)'));
    var fl = el('div', 'findings');
    Object.keys(findings).forEach(function (k) { add(fl, el('span', null, k + ' ' + findings[k])); });
    if (!Object.keys(findings).length) add(fl, el('span', 'empty', 'none'));
    add(s, fl);
    main.appendChild(s);

    var fs = section('failures', 'Failures', nf ? nf + ' distinct failure(s)' : 'none');
    nav.push(['failures', 'Failures']);
    failures.forEach(function (f) {
      f = obj(f);
      var box = el('div', 'failure');
      box.dataset.kind = str(f.kind);
      add(box, add(el('h3'), badge('FAIL'), el('span', null, str(f.kind) + ' in ' + (str(f.where) || '?'))));
      add(box, facts([['life', String(f.life)], ['lives failing so', String(f.lives)],
        ['alone', f.reproduced ? 'fails the same way alone' : 'does not fail alone: it needs what earlier lives left; written unshrunk'],
        ['shrunk', 'from ' + str(f.actionsFound) + ' to ' + str(f.actionsShrunk) + ' action(s) in ' + str(f.shrinkRuns) + ' run(s)'],
        ['script file', str(f.script)], ['trace file', str(f.trace)]]));
      if (f.detail) add(box, el('h4', null, 'What happened'), el('pre', 'detail-text', str(f.detail)));
      add(box, el('h4', null, 'Shrunk script'), el('pre', 'script', arr(f.lines).map(str).join('\n')));
      if (f.reproduce) add(box, el('h4', null, 'Reproduce with'), command(str(f.reproduce)));
      if (typeof f.traceIndex === 'number' && traces[f.traceIndex]) {
        var b = el('button', 'open-trace', 'Show its trace (' + traces[f.traceIndex].rows.length + ' rows)');
        b.type = 'button';
        b.addEventListener('click', function () {
          var tr = traces[f.traceIndex];
          viewer.reveal(tr.index, tr.noAnswer.length ? tr.noAnswer[tr.noAnswer.length - 1] : Math.max(0, tr.rows.length - 1));
        });
        add(box, add(el('p'), b));
      }
      fs.appendChild(box);
    });
    if (!nf) add(fs, el('p', 'empty', 'Every life passed.'));
    main.appendChild(fs);
  }

  var traceFacts = null;
  function renderTraceFacts(t) {
    if (!traceFacts) return;
    traceFacts.textContent = '';
    var h = t.meta.header && typeof t.meta.header === 'object' ? t.meta.header : null;
    var mf = obj(t.meta.moduleFile);
    var pairs = [['trace', str(t.meta.path) || str(t.meta.name)]];
    if (h) {
      pairs.push(['tool', str(h.tool)], ['module', str(h.module)]);
      if (t.meta.moduleFile) {
        pairs.push(['module file', str(mf.path)], ['size', bytesText(mf.bytes)],
          ['SHA-256', mf.sha256 ? el('code', null, str(mf.sha256)) : null]);
      }
      pairs.push(['settings', 'component path ' + (h.componentPath ? JSON.stringify(str(h.componentPath)) : "(the module's folder)") +
        ', skin ' + JSON.stringify(str(h.skin)) + ', theme ' + str(h.theme) +
        (h.appDir ? ', app dir ' + JSON.stringify(str(h.appDir)) : '') + ', store ' + str(h.store)]);
    } else {
      pairs.push(['settings', 'not recorded (the trace has no header line)']);
    }
    var calls = t.kindCount[0] + t.kindCount[1];
    pairs.push(['rows', t.rows.length.toLocaleString('en-US') + ' (' + calls.toLocaleString('en-US') + ' calls, ' +
      t.marked.toLocaleString('en-US') + ' marked)']);
    if (t.noAnswer.length) pairs.push(['calls in flight', t.noAnswer.length + ' (the life ended in them)']);
    pairs.push(['page made', str(data.made) + ' by ' + str(data.tool)]);
    add(traceFacts, facts(pairs));
    if (t.meta.warning) add(traceFacts, el('div', 'warning', str(t.meta.warning)));
  }

  function renderTraces() {
    if (!traces.length) return;
    var onlyTraces = !data.validate && !data.explore;
    if (onlyTraces) {
      var s = section('summary', 'Trace', traces.length > 1 ? traces.length + ' traces' : str(traces[0].meta.name));
      nav.push(['summary', 'Summary']);
      traceFacts = el('div');
      add(s, traceFacts);
      main.appendChild(s);
    }
    var ts = section('trace', 'Trace rows', 'nested by depth; \u25be folds a call\'s nested rows');
    nav.push(['trace', 'Trace']);
    viewer = new TraceViewer(ts);
    main.appendChild(ts);
    var cov = section('coverage', 'Coverage', 'per interface: messages sent, handled, unhandled');
    nav.push(['coverage', 'Coverage']);
    add(cov, viewer.coverageHolder);
    main.appendChild(cov);
    viewer.show(0);
  }

  function renderCoverage(t, holder) {
    holder.textContent = '';
    var groups = arr(t.meta.coverage);
    add(holder, el('p', 'sub', 'Of ' + str(t.meta.name) + '.'));
    if (!groups.length) add(holder, el('p', 'empty', 'No call in this trace.'));
    groups.forEach(function (g) {
      g = obj(g);
      add(holder, el('h3', null, (g.dir === 'host>module' ? 'host \u2192 module: ' : g.dir === 'module>host' ? 'module \u2192 host: ' : str(g.dir) + ': ') + str(g.iface)));
      var table = el('table', 'cov');
      // One set of column widths, so the tables of all interfaces line up.
      var cols = el('colgroup');
      ['c-msg', 'c-op', 'c-num', 'c-num', 'c-num', 'c-state'].forEach(function (c) { add(cols, el('col', c)); });
      add(table, cols);
      var hr = el('tr');
      [['message', 'num'], ['operation', null], ['sent', 'num'], ['handled', 'num'], ['unhandled', 'num'],
        ['', null]].forEach(function (h) { add(hr, el('th', h[1], h[0])); });
      add(table, add(el('thead'), hr));
      var tb = el('tbody');
      arr(g.messages).forEach(function (m) {
        var sent = num(m[2]);
        var handled = num(m[3]);
        var tr = el('tr');
        var st = handled === sent ? 'PASS' : handled === 0 ? 'FAIL' : 'TIMEOUT';
        var b = el('span', 'badge s-' + st);
        add(b, icon(st), el('span', null, handled === sent ? 'handled' : handled === 0 ? 'unhandled' : 'partly'));
        add(tr, el('td', 'num', String(m[0])), el('td', 'mono', str(m[1])), el('td', 'num', String(sent)),
          el('td', 'num', String(handled)), el('td', 'num', String(sent - handled)), add(el('td'), b));
        tb.appendChild(tr);
      });
      add(table, tb);
      add(holder, table);
    });
  }

  function renderCompare(cmp) {
    var a = traces[cmp.a];
    var b = traces[cmp.b];
    if (!a || !b) return;
    var steps = arr(cmp.steps);
    var counts = obj(cmp.counts);
    var s = section('compare', 'Comparison', str(a.meta.name) + ' and ' + str(b.meta.name));
    nav.unshift(['compare', 'Comparison']);
    var drift = num(counts.changed) + num(counts.onlyFirst) + num(counts.onlySecond);
    var tiles = el('div', 'tiles');
    tiles.id = 'drift';
    [['same', 'SAME', 'PASS'], ['changed', 'CHANGED', 'TIMEOUT'], ['onlyFirst', 'ONLY IN FIRST', 'FAIL'],
      ['onlySecond', 'ONLY IN SECOND', 'FAIL']].forEach(function (d) {
      var tile = el('div', 'tile s-' + d[2] + (num(counts[d[0]]) ? '' : ' zero'));
      tile.dataset.drift = d[0];
      add(tile, icon(d[2]), add(el('div'), el('div', 'n', String(num(counts[d[0]]))), el('div', 'w', d[1])));
      tiles.appendChild(tile);
    });
    add(s, tiles);
    add(s, el('p', drift ? 'sub' : 'agree', drift ? 'The traces drift apart at ' + drift + ' step(s). Notes, sequence numbers, addresses and each trace\'s component folder are not compared.' :
      '\u2713 The traces agree (' + steps.length + ' boundary events).'));
    var bar = el('div', 'toolbar');
    var onlyDrift = el('input');
    onlyDrift.type = 'checkbox';
    onlyDrift.className = 'onlydrift';
    var next = el('button', 'nextdrift', 'Next drift \u2193');
    next.type = 'button';
    var count = el('span', 'count');
    add(bar, add(el('label'), onlyDrift, ' drift only'), next, count);
    var head = el('div', 'chead');
    add(head, el('span', null, ''), el('span', null, 'first: ' + str(a.meta.name)), el('span', null, 'second: ' + str(b.meta.name)));
    var vp = el('div', 'viewport');
    var printRows = el('div', 'printonly printrows');
    add(s, bar, head, vp, printRows);
    main.appendChild(s);
    var shown = new Int32Array(0);
    var WORDS = ['', 'changed', 'only first', 'only second'];
    function side(t, ri) {
      if (ri < 0) return el('span', 'side gap', '(nothing here)');
      var r = t.rows[ri];
      var sp = el('span', 'side');
      sp.textContent = visible('#' + r[C.seq] + ' ' + '  '.repeat(Math.min(num(r[C.depth]), 20)) + rowText(t, r), true);
      sp.title = sp.textContent;
      return sp;
    }
    function drawStep(k) {
      var st = steps[shown[k]];
      var row = el('div', 'crow d' + num(st[2]));
      add(row, el('span', 'drift', WORDS[num(st[2])] || ''), side(a, st[0]), side(b, st[1]));
      return row;
    }
    var list = new VirtualList(vp, function (k) { return drawStep(k); });
    function recompute() {
      var out = new Int32Array(steps.length);
      var n = 0;
      for (var i = 0; i < steps.length; i++) if (!onlyDrift.checked || steps[i][2]) out[n++] = i;
      shown = out.subarray(0, n);
      count.textContent = 'showing ' + n.toLocaleString('en-US') + ' of ' + steps.length.toLocaleString('en-US') + ' steps';
      list.setCount(n);
    }
    onlyDrift.addEventListener('change', recompute);
    next.addEventListener('click', function () {
      var from = Math.floor(vp.scrollTop / ROW_H) + 1;
      for (var k = from; k < shown.length; k++) if (steps[shown[k]][2]) {
        vp.scrollTop = k * ROW_H;
        list.redraw();
        return;
      }
    });
    recompute();
    var firstDrift = -1;
    for (var k = 0; k < shown.length; k++) if (steps[shown[k]][2]) { firstDrift = k; break; }
    if (firstDrift > 3) vp.scrollTop = (firstDrift - 3) * ROW_H;
    window.addEventListener('beforeprint', function () {
      printRows.textContent = '';
      var n = Math.min(shown.length, 3000);
      for (var p = 0; p < n; p++) printRows.appendChild(drawStep(p));
    });
  }

  // ---- the page -------------------------------------------------------------
  add(top, el('span', 'brand', 'kophost report'));
  var what = el('span', 'what', document.title.replace(/^kophost report: /, ''));
  add(top, what);
  var navEl = el('nav');
  add(top, navEl);
  app.appendChild(top);
  app.appendChild(main);
  if (data.validate) renderValidate(obj(data.validate));
  if (data.explore) renderExplore(obj(data.explore));
  if (data.compare) renderCompare(obj(data.compare));
  renderTraces();
  if (!main.children.length) add(main, add(section('summary', 'Nothing to show'), el('p', 'empty', 'The inputs hold nothing to report.')));
  nav.forEach(function (n) {
    var a = el('a', null, n[1]);
    a.href = '#' + n[0];
    navEl.appendChild(a);
  });

  // Printing: every check that did not pass opens, and the rows in view of
  // the filters are printed (the screen draws only those in view).
  var wasOpen = [];
  window.addEventListener('beforeprint', function () {
    wasOpen = [];
    document.querySelectorAll('details.check').forEach(function (d) {
      wasOpen.push(d.open);
      if (d.dataset.status !== 'PASS' && d.dataset.status !== 'SKIP') d.open = true;
    });
    if (viewer) viewer.printRows(true);
  });
  window.addEventListener('afterprint', function () {
    document.querySelectorAll('details.check').forEach(function (d, i) { d.open = wasOpen[i]; });
    if (viewer) viewer.printRows(false);
  });
  document.documentElement.dataset.ready = 'true';
  window.kophostReport = { viewer: viewer, traces: traces };
})();
