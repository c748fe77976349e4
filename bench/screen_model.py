"""A terminal screen as far as the benchmark needs one: glyphs only, no
colours, the cursor, autowrap, scrolling, repeats (REP) and the alternate
screen, for the sequences view and less send under TERM=xterm-256color. It
lets the benchmark check that the screen a run ends on is the right one.
The tests' model (tests/support/termmodel.h) stays apart: the benchmark
runs without the tests.
"""

import codecs


class Screen:
    def __init__(self, columns=80, rows=25):
        self.columns, self.rows = columns, rows
        self.main = self._blank()
        self.alternate = self._blank()
        self.cells = self.main
        self.x = self.y = 0  # 0-based cursor
        self.saved = (0, 0)
        self.top, self.bottom = 0, rows - 1  # scrolling region
        self.autowrap = True
        self.wrap_pending = False
        self.requests = 0  # status requests (ESC [ 5 n) seen
        self.last = None  # the glyph just written, which REP (ESC [ n b) repeats
        self._decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self._pending = ""  # an escape sequence not yet complete

    def _blank(self):
        return [[" "] * self.columns for _ in range(self.rows)]

    def text(self, row):
        """Row `row` (1-based) as text, trailing blanks cut."""
        return "".join(self.cells[row - 1]).rstrip()

    def feed(self, data):
        text = self._pending + self._decoder.decode(data)
        self._pending = ""
        i = 0
        while i < len(text):
            c = text[i]
            if c == "\x1b":
                last, self.last = self.last, None
                used = self._escape(text, i, last)
                if used == 0:  # incomplete: wait for the rest
                    self._pending = text[i:]
                    self.last = last
                    return
                i += used
                continue
            self._control(c) if ord(c) < 0x20 or c == "\x7f" else self._glyph(c)
            i += 1

    # ---- characters ----

    def _glyph(self, c):
        if self.wrap_pending and self.autowrap:
            self.x = 0
            self._index()
        self.wrap_pending = False
        self.cells[self.y][self.x] = c
        if self.x < self.columns - 1:
            self.x += 1
        else:
            self.wrap_pending = self.autowrap
        self.last = c

    def _repeat(self, glyph, n):
        """REP: only straight after a glyph; after anything else, nothing
        (as tmux has it), which leaves the screen wrong for the check to
        see."""
        for _ in range(n if glyph is not None else 0):
            self._glyph(glyph)
        self.last = None

    def _control(self, c):
        self.last = None
        self.wrap_pending = False
        if c == "\r":
            self.x = 0
        elif c == "\n" or c == "\x0b" or c == "\x0c":
            self._index()
        elif c == "\b":
            self.x = max(self.x - 1, 0)
        elif c == "\t":
            self.x = min((self.x // 8 + 1) * 8, self.columns - 1)

    def _index(self):
        if self.y == self.bottom:
            self._scroll(self.top, self.bottom, 1)
        elif self.y < self.rows - 1:
            self.y += 1

    def _reverse_index(self):
        if self.y == self.top:
            self._scroll(self.top, self.bottom, -1)
        elif self.y > 0:
            self.y -= 1

    def _scroll(self, top, bottom, amount):
        """Rows top..bottom move up by `amount` (down when negative)."""
        block = self.cells[top:bottom + 1]
        n = min(abs(amount), len(block))
        blanks = [[" "] * self.columns for _ in range(n)]
        block = block[n:] + blanks if amount > 0 else blanks + block[:len(block) - n]
        self.cells[top:bottom + 1] = block

    # ---- escape sequences ----

    def _escape(self, text, i, last=None):
        if i + 1 >= len(text):
            return 0
        c = text[i + 1]
        if c == "[":
            return self._csi(text, i, last)
        if c == "]":  # operating system command, to BEL or ST
            for j in range(i + 2, len(text)):
                if text[j] == "\x07":
                    return j + 1 - i
                if text[j] == "\x1b" and j + 1 < len(text) and text[j + 1] == "\\":
                    return j + 2 - i
            return 0
        if c in "()*+":
            return 3 if i + 2 < len(text) else 0
        self.wrap_pending = False
        if c == "D":
            self._index()
        elif c == "E":
            self.x = 0
            self._index()
        elif c == "M":
            self._reverse_index()
        elif c == "7":
            self.saved = (self.x, self.y)
        elif c == "8":
            self.x, self.y = self.saved
        elif c == "c":
            self.__init__(self.columns, self.rows)
        return 2  # ESC = and ESC > (keypad modes) and the rest: nothing to show

    def _csi(self, text, i, last=None):
        j = i + 2
        while j < len(text) and "\x20" <= text[j] <= "\x3f":
            j += 1
        if j >= len(text):
            return 0
        body, final = text[i + 2:j], text[j]
        private = body.startswith(("?", ">", "="))
        fields = body.lstrip("?>=").split(";") if body.lstrip("?>=") else []
        numbers = [int(f) if f.isdigit() else 0 for f in fields]
        if final == "b" and not private:
            self._repeat(last, numbers[0] if numbers and numbers[0] else 1)
        elif private:
            self._mode(numbers, final == "h")
        else:
            self._control_sequence(final, numbers)
        return j + 1 - i

    def _mode(self, numbers, on):
        for n in numbers:
            if n == 7:
                self.autowrap = on
                self.wrap_pending = self.wrap_pending and on
            elif n in (47, 1047, 1049):
                if n == 1049 and on:
                    self.saved = (self.x, self.y)
                self.cells = self.alternate if on else self.main
                if on:
                    self.alternate[:] = self._blank()
                elif n == 1049:
                    self.x, self.y = self.saved

    def _control_sequence(self, final, p):
        def arg(k, default=1):
            return p[k] if len(p) > k and p[k] else default

        if final not in "mnt":
            self.wrap_pending = False
        if final in "Hf":
            self.y = min(max(arg(0) - 1, 0), self.rows - 1)
            self.x = min(max(arg(1) - 1, 0), self.columns - 1)
        elif final == "A":
            self.y = max(self.y - arg(0), 0)
        elif final in "Be":
            self.y = min(self.y + arg(0), self.rows - 1)
        elif final in "Ca":
            self.x = min(self.x + arg(0), self.columns - 1)
        elif final == "D":
            self.x = max(self.x - arg(0), 0)
        elif final == "G" or final == "`":
            self.x = min(max(arg(0) - 1, 0), self.columns - 1)
        elif final == "d":
            self.y = min(max(arg(0) - 1, 0), self.rows - 1)
        elif final == "J":
            self._erase_display(arg(0, 0))
        elif final == "K":
            self._erase_line(arg(0, 0))
        elif final == "X":
            for col in range(self.x, min(self.x + arg(0), self.columns)):
                self.cells[self.y][col] = " "
        elif final == "P":
            row = self.cells[self.y]
            n = min(arg(0), self.columns - self.x)
            row[self.x:] = row[self.x + n:] + [" "] * n
        elif final == "@":
            row = self.cells[self.y]
            n = min(arg(0), self.columns - self.x)
            row[self.x:] = ([" "] * n + row[self.x:])[:self.columns - self.x]
        elif final in "LM" and self.top <= self.y <= self.bottom:
            self._scroll(self.y, self.bottom, arg(0) if final == "M" else -arg(0))
            self.x = 0
        elif final == "S":
            self._scroll(self.top, self.bottom, arg(0))
        elif final == "T":
            self._scroll(self.top, self.bottom, -arg(0))
        elif final == "r":
            self.top, self.bottom = arg(0) - 1, arg(1, self.rows) - 1
            self.x = self.y = 0
        elif final == "n" and arg(0, 0) == 5:
            self.requests += 1
        elif final == "s":
            self.saved = (self.x, self.y)
        elif final == "u":
            self.x, self.y = self.saved

    def _erase_display(self, how):
        rows = {0: range(self.y + 1, self.rows), 1: range(0, self.y), 2: range(self.rows), 3: range(self.rows)}
        for row in rows.get(how, ()):
            self.cells[row] = [" "] * self.columns
        if how in (0, 1):
            self._erase_line(how)

    def _erase_line(self, how):
        row = self.cells[self.y]
        span = {0: range(self.x, self.columns), 1: range(0, self.x + 1), 2: range(self.columns)}
        for col in span.get(how, ()):
            row[col] = " "
