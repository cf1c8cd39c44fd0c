/*
 * Feeds a program's output through the scanner and libvterm into a cell grid, and hands that grid
 * out as cells, text, colours and damage. The state sits in one Private object, which libvterm's
 * callbacks receive as their user pointer. Bytes enter through `receive`, which changes the grid
 * first and emits the collected signals afterwards. A view answers `damaged` with `takeDamage`,
 * which arms that signal again, and reads rows through `line`; the lines look up clusters,
 * hyperlinks and underline colours in the emulator's shared tables.
 */
#include "TerminalEmulator/TerminalEmulatorPrivate.h"

#include <algorithm>

namespace kestrova {

namespace {

// Appends one code point as UTF-16, where anything from U+10000 up takes two units: U+1F600
// becomes D83D DE00. Values past U+10FFFF become the replacement character.
void appendCodepoint(QString& text, char32_t codepoint)
{
    if (codepoint < 0x10000) {
        text.append(QChar(static_cast<char16_t>(codepoint)));
    } else if (codepoint <= 0x10FFFF) {
        text.append(QChar(QChar::highSurrogate(codepoint)));
        text.append(QChar(QChar::lowSurrogate(codepoint)));
    } else {
        text.append(QChar(QChar::ReplacementCharacter));
    }
}


} // namespace

TerminalPalette TerminalPalette::standard()
{
    static const TerminalRgb ansi[16] = {
        {0, 0, 0},       {205, 0, 0},     {0, 205, 0},     {205, 205, 0},  {0, 0, 238},     {205, 0, 205},
        {0, 205, 205},   {229, 229, 229}, {127, 127, 127}, {255, 0, 0},    {0, 255, 0},     {255, 255, 0},
        {92, 92, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
    };
    TerminalPalette palette;
    std::copy(std::begin(ansi), std::end(ansi), palette.colors.begin());
    static const std::uint8_t levels[6] = {0, 95, 135, 175, 215, 255};
    // The 6x6x6 colour cube: entry 16 + 36r + 6g + b. Entry 208 has i = 192, which gives steps 5,
    // 2 and 0, so the colour is 255, 135, 0.
    for (int i = 0; i < 216; ++i) {
        palette.colors[static_cast<size_t>(16 + i)] = {levels[i / 36], levels[(i / 6) % 6], levels[i % 6]};
    }
    for (int i = 0; i < 24; ++i) {
        // The grey ramp runs from 8 (entry 232) to 238 (entry 255), so the cast to a byte loses
        // nothing.
        const auto grey = static_cast<std::uint8_t>(8 + 10 * i);
        palette.colors[static_cast<size_t>(232 + i)] = {grey, grey, grey};
    }
    return palette;
}

// `ansi` must hold at least min(count, 16) entries. Entries from `count` on keep their colour, and
// a count of zero or less changes nothing.
void TerminalPalette::setAnsiColors(const TerminalRgb* ansi, int count)
{
    for (int i = 0; i < std::min(count, 16); ++i) {
        colors[static_cast<size_t>(i)] = ansi[i];
    }
}

const TerminalCell& TerminalLine::cell(int column) const
{
    if (column >= 0 && column < m_columns) {
        return m_cells[column];
    }
    // Columns outside the line read as blank, so callers can probe a neighbouring cell or an empty
    // line without a range check of their own.
    return blankCell();
}

QString TerminalLine::grapheme(int column) const
{
    const TerminalCell& c = cell(column);
    if (c.isBlank()) {
        return {};
    }
    // A cluster's `codepoint` is an id into the emulator's table and no character, so it has no
    // text without an owner.
    if (c.isCluster()) {
        return m_owner != nullptr ? m_owner->clusterText(c.codepoint) : QString();
    }
    QString text;
    appendCodepoint(text, c.codepoint);
    return text;
}

// A caller's buffer of MaxGraphemeChars must hold the longest cluster the table stores; were the
// two to differ, `graphemeChars` could cut clusters short.
static_assert(TerminalLine::MaxGraphemeChars == TerminalClusterTable::MaxChars);

// Writes the cell's code points to `chars`, which needs room for MaxGraphemeChars. Returns 0 and
// writes nothing for a blank cell or a cluster that cannot be looked up.
int TerminalLine::graphemeChars(int column, char32_t* chars) const
{
    const TerminalCell& c = cell(column);
    if (c.isBlank()) {
        return 0;
    }
    if (!c.isCluster()) {
        chars[0] = c.codepoint;
        return 1;
    }
    if (m_owner == nullptr) {
        return 0;
    }
    // With the marker bit taken off, what remains is the index into the cluster table.
    const std::uint32_t id = c.codepoint & ~TerminalCell::ClusterBit;
    if (id >= m_owner->d->clusters.size()) {
        return 0;
    }
    const TerminalClusterTable::Chars held = m_owner->d->clusters[id];
    const int count = std::min(held.count, MaxGraphemeChars);
    std::copy(held.begin(), held.begin() + count, chars);
    return count;
}

// Cells keep only an index into the shared extras table, with 0 for none. The id returned is the
// one TerminalEmulator::hyperlink takes, and there too 0 means no link.
std::uint16_t TerminalLine::hyperlink(int column) const
{
    const TerminalCell& c = cell(column);
    return c.extras != 0 && m_owner != nullptr ? m_owner->d->extrasOf(c.extras).hyperlink : 0;
}

TerminalColor TerminalLine::underlineColor(int column) const
{
    const TerminalCell& c = cell(column);
    return c.extras != 0 && m_owner != nullptr ? m_owner->d->extrasOf(c.extras).underlineColor : TerminalColor{};
}

QString TerminalLine::text(int from, int to, bool trimTrailing) const
{
    if (to < 0 || to > m_columns) {
        to = m_columns;
    }
    from = std::max(from, 0);
    // Starting on the second half of a wide character steps back to its first half, or the loop
    // would skip it: with one in columns 4 and 5, from = 5 starts at 4.
    if (from > 0 && from < m_columns && cell(from).isWideContinuation()) {
        --from;
    }
    QString text;
    text.reserve(std::max(0, to - from));
    for (int column = from; column < to; ++column) {
        const TerminalCell& c = m_cells[column];
        if (c.isWideContinuation()) {
            continue;
        }
        if (c.isBlank()) {
            text.append(QLatin1Char(' '));
        } else if (c.isCluster()) {
            text.append(grapheme(column));
        } else {
            appendCodepoint(text, c.codepoint);
        }
    }
    if (trimTrailing) {
        qsizetype length = text.size();
        // This works on the finished text, so spaces the program printed at the end go as well as
        // cells never written.
        while (length > 0 && text.at(length - 1) == QLatin1Char(' ')) {
            --length;
        }
        text.truncate(length);
    }
    return text;
}

TerminalEmulator::TerminalEmulator(int columns, int rows, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->q = this;
    // These pointers lead into Private itself, which keeps one address for its whole life because
    // it is held by pointer.
    d->extrasRoots = {&d->pen.extras, &d->savedPen.extras};
    columns = std::max(1, columns);
    rows = std::max(1, rows);
    d->columns = columns;
    d->rows = rows;
    // Both screens and the dirty flags need their rows before libvterm is attached: the reset and
    // the first write below already call back into the grid.
    for (int i = 0; i < rows; ++i) {
        d->primary.push_back(d->newBlankLine());
        d->alternate.push_back(d->newBlankLine());
    }
    d->dirtyRows.assign(static_cast<size_t>(rows), 0);

    d->vt = vterm_new(rows, columns);
    vterm_set_utf8(d->vt, 1);
    vterm_output_set_callback(d->vt, &Private::onOutput, d.get());
    d->state = vterm_obtain_state(d->vt);
    // libvterm keeps the pointer to this table rather than a copy, so it must be static. The
    // entries are positional and have to follow the order of VTermStateCallbacks.
    static const VTermStateCallbacks callbacks = {
        &Private::onPutglyph, &Private::onMoveCursor, &Private::onScrollRect, &Private::onMoveRect,
        &Private::onErase,    &Private::onInitPen,    &Private::onSetPenAttr, &Private::onSetTermProp,
        &Private::onBell,     &Private::onResize,     &Private::onSetLineInfo,
    };
    vterm_state_set_callbacks(d->state, &callbacks, d.get());
    vterm_state_reset(d->state, 1);
    // libvterm 0.1.4 loops forever on REP (CSI b) before it has ever printed a character; print
    // one, then put the grid back to blank. On a screen one column wide the character leaves the
    // parser waiting to wrap, which only a cursor position ends (a carriage return moves nothing).
    vterm_input_write(d->vt, " \r\x1b[H", 5);
    for (auto& line : d->primary) {
        d->clearLine(*line);
    }
    d->applyDefaultCursorStyle();
    // On a screen one column wide the space printed above reaches the margin; these flags must not
    // make the program's first character look like a wrapped one.
    d->wrapPending = false;
    d->parserAtMargin = false;

    d->synchronizedTimeout.setSingleShot(true);
    d->synchronizedTimeout.setInterval(SynchronizedOutputTimeoutMs);
    connect(&d->synchronizedTimeout, &QTimer::timeout, this, &TerminalEmulator::endSynchronizedOutput);
}

TerminalEmulator::~TerminalEmulator()
{
    // Freed while `d` still exists, since libvterm holds pointers into it. This frees the state
    // obtained from it too.
    vterm_free(d->vt);
}

void TerminalEmulator::receive(QByteArrayView bytes)
{
    if (bytes.isEmpty()) {
        return;
    }
    // Only the mode before and after the whole call is compared: an update that ends and begins
    // again within one call leaves the timer as it is.
    const bool wasSynchronized = d->synchronizedOutput;
    d->receiving = true;
    d->receive(bytes.data(), static_cast<size_t>(bytes.size()));
    d->receiving = false;
    if (d->synchronizedOutput != wasSynchronized) {
        // A program that never ends its update must not freeze the screen.
        if (d->synchronizedOutput) {
            d->synchronizedTimeout.start();
        } else {
            d->synchronizedTimeout.stop();
        }
    }

    // Deliver what the bytes caused, in a fixed order, after the grid holds them.
    if (!d->pendingOutput.isEmpty()) {
        // Each pending item is taken or its flag cleared before its signal goes out, so a slot
        // that calls `receive` again does not deliver it twice.
        const QByteArray answer = std::exchange(d->pendingOutput, {});
        emit output(answer);
    }
    // Several title changes in one call give one signal with the last title, whereas directory
    // reports are queued and each is emitted, in order.
    if (d->titlePending) {
        d->titlePending = false;
        emit titleChanged(d->title);
    }
    if (!d->pendingDirectories.isEmpty()) {
        const QStringList directories = std::exchange(d->pendingDirectories, {});
        for (const QString& directory : directories) {
            emit directoryReported(directory);
        }
    }
    if (d->scrollbackClearedPending) {
        d->scrollbackClearedPending = false;
        emit scrollbackCleared();
    }
    if (d->modesPending) {
        d->modesPending = false;
        emit modesChanged();
    }
    if (d->bellPending) {
        d->bellPending = false;
        emit bell();
    }
    // `damageSignalled` stays set until `takeDamage`, so a burst of output gives one signal.
    // Damage held back by a synchronized update stays marked and is signalled once the update
    // ends, here or in `endSynchronizedOutput`.
    if (d->anyDirty && !d->damageSignalled && !d->synchronizedOutput) {
        d->damageSignalled = true;
        emit damaged();
    }
}

bool TerminalEmulator::isSynchronizedOutput() const
{
    return d->synchronizedOutput;
}

// Runs on the timeout or when called directly, and does nothing if no update is open. If the
// program's own end of the update comes later, `receive` sees no change of mode.
void TerminalEmulator::endSynchronizedOutput()
{
    d->synchronizedTimeout.stop();
    if (!d->synchronizedOutput) {
        return;
    }
    d->synchronizedOutput = false;
    if (d->anyDirty && !d->damageSignalled) {
        d->damageSignalled = true;
        emit damaged();
    }
}

void TerminalEmulator::resize(int columns, int rows)
{
    columns = std::max(1, columns);
    rows = std::max(1, rows);
    if (columns == d->columns && rows == d->rows) {
        return;
    }
    // The parser's cursor may lag behind the one kept here, so it is caught up while the old size
    // still holds; margins are reset next, before libvterm sees the new size.
    d->syncParser();
    d->resetMargins();
    vterm_set_size(d->vt, rows, columns);
    // Resizing can move rows between screen and scrollback, so the parser's record of double-size
    // lines has to be matched to the rows now shown.
    d->syncLineInfo();
    // The parser clamps its cursor after the callback; read it back.
    VTermPos position;
    vterm_state_get_cursorpos(d->state, &position);
    d->cursor.row = std::clamp(position.row, 0, rows - 1);
    d->cursor.column = std::clamp(position.col, 0, columns - 1);
    emit sizeChanged(columns, rows);
    // Neither `anyDirty` nor a synchronized update is consulted: a new size is signalled even
    // while the program holds the screen.
    if (!d->damageSignalled) {
        d->damageSignalled = true;
        emit damaged();
    }
}

int TerminalEmulator::columns() const { return d->columns; }
int TerminalEmulator::rows() const { return d->rows; }
int TerminalEmulator::scrollbackLimit() const { return d->historyLimit; }
int TerminalEmulator::scrollbackSize() const { return d->historySize(); }
quint64 TerminalEmulator::totalLinesScrolledOff() const { return d->linesScrolledOff; }

void TerminalEmulator::setScrollbackLimit(int lines)
{
    d->setHistoryLimit(lines);
}

TerminalLine TerminalEmulator::line(int row) const
{
    const GridLine* line = d->lineAt(row);
    if (line == nullptr) {
        return {};
    }
    // The line gets this emulator as its owner for looking up clusters and extras, so those calls
    // need the emulator to be alive.
    return TerminalLine(line->cells.data(), static_cast<int>(line->cells.size()), line->flags, this);
}

QString TerminalEmulator::lineText(int row) const
{
    return line(row).text();
}

QString TerminalEmulator::text(TerminalPoint start, TerminalPoint end, bool block) const
{
    if (end.row < start.row || (end.row == start.row && end.column < start.column)) {
        std::swap(start, end);
    }
    // A block may be dragged from any corner: from column 10, row 2 to column 3, row 5 it covers
    // columns 3 up to 10 of rows 2 to 5.
    if (block && end.column < start.column) {
        std::swap(start.column, end.column);
    }
    // A point outside the kept lines loses its column too, except in a block: with 100 lines of
    // scrollback, a start at row -120, column 7 begins at row -100, column 0, as no row equals
    // start.row.
    const int first = std::max(start.row, -scrollbackSize());
    const int last = std::min(end.row, rows() - 1);
    QString text;
    for (int row = first; row <= last; ++row) {
        const TerminalLine current = line(row);
        const int from = (block || row == start.row) ? start.column : 0;
        int to = (block || row == end.row) ? end.column : -1;
        const bool joinsNext = !block && current.isWrapped() && row != last;
        if (joinsNext && to < 0 && current.columns() > 1 && current.cell(current.columns() - 1).isBlank()
            && line(row + 1).cell(0).isWide()) {
            // A wide character that did not fit in the last column wrapped, leaving that column
            // empty: it is no space of the text.
            to = current.columns() - 1;
        }
        // Blanks at the end of a wrapped line stand in the middle of a longer text, so they are
        // trimmed only where the text does not run on into the next row.
        text += current.text(from, to, !joinsNext);
        if (row != last && !joinsNext) {
            text += QLatin1Char('\n');
        }
    }
    return text;
}

TerminalCursor TerminalEmulator::cursor() const
{
    return d->cursor;
}

void TerminalEmulator::setCursorStyle(TerminalCursorShape shape, bool blinking)
{
    d->defaultShape = shape;
    d->defaultBlinking = blinking;
    // Applied at once as well as kept for later resets.
    d->applyDefaultCursorStyle();
}

QString TerminalEmulator::title() const { return d->title; }

QString TerminalEmulator::hyperlink(std::uint16_t id) const
{
    // Ids count from 1, so id 1 is the first entry stored and 0 is free to mean no link.
    if (id == 0 || id > d->hyperlinks.size()) {
        return {};
    }
    return QString::fromUtf8(d->hyperlinks[id - 1]);
}
bool TerminalEmulator::isAlternateScreen() const { return d->alternateActive; }
bool TerminalEmulator::isReverseVideo() const { return d->reverseVideo; }
bool TerminalEmulator::isBracketedPasteEnabled() const { return d->bracketedPaste; }
TerminalMouseTracking TerminalEmulator::mouseTracking() const { return d->mouseTracking; }
TerminalMouseEncoding TerminalEmulator::mouseEncoding() const { return d->mouseEncoding; }
const TerminalPalette& TerminalEmulator::palette() const { return d->palette; }

void TerminalEmulator::setPalette(const TerminalPalette& palette)
{
    // The view gives the palette it read with its own colours set: an entry the program changed and
    // the view left as it read it keeps the program's colour over the profile's.
    TerminalPalette profile = palette;
    TerminalPalette effective = palette;
    // Say the profile has entry 1 red and the program made it blue. A view that hands blue back
    // leaves red remembered as the profile's colour; one that hands in green has green remembered.
    // Blue stays in use either way.
    for (int index = 0; index < static_cast<int>(d->programColors.size()); ++index) {
        if (!d->programColors.test(static_cast<std::size_t>(index))) {
            continue;
        }
        const TerminalRgb inUse = Private::paletteEntry(d->palette, index);
        if (Private::paletteEntry(profile, index) == inUse) {
            Private::paletteEntry(profile, index) = Private::paletteEntry(d->profilePalette, index);
        }
        Private::paletteEntry(effective, index) = inUse;
    }
    // Stored before the comparison, because the profile can change while the colours in use do
    // not, where the program's own hide the difference.
    d->profilePalette = profile;
    if (d->palette == effective) {
        return;
    }
    d->palette = effective;
    // No signal goes out here; the next `takeDamage` reports the whole screen as changed.
    d->allDirty = d->anyDirty = true;
}

TerminalDamage TerminalEmulator::takeDamage()
{
    TerminalDamage damage;
    damage.full = d->allDirty;
    damage.cursorChanged = d->cursorDirty;
    damage.linesAddedToScrollback = d->historyAdded;
    // With `full` set the row flags are not copied, so a caller has to test `full` before it looks
    // at `rows`.
    if (!d->allDirty) {
        damage.rows.assign(d->dirtyRows.begin(), d->dirtyRows.end());
    }
    std::fill(d->dirtyRows.begin(), d->dirtyRows.end(), 0);
    d->allDirty = d->anyDirty = d->cursorDirty = false;
    d->historyAdded = 0;
    // Lets the next change emit `damaged` again; a view that never calls this gets no further
    // signal.
    d->damageSignalled = false;
    return damage;
}

QString TerminalEmulator::clusterText(char32_t cluster) const
{
    const std::uint32_t id = cluster & ~TerminalCell::ClusterBit;
    QString text;
    // An id the table does not hold gives an empty string.
    if (id < d->clusters.size()) {
        for (char32_t codepoint : d->clusters[id]) {
            appendCodepoint(text, codepoint);
        }
    }
    return text;
}

} // namespace kestrova
