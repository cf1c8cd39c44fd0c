/*
 * Keeps a text widget in step with a host value that describes what to show, and tells the host's
 * closures what happens in the widget. makeView builds and wires the widget; updateView then takes
 * in each later host and pushes text only for another document or a revision other than
 * m_shownTextRevision. Edits made in the widget leave through textDidChange or applyEditResult,
 * while stepHistory brings the document's undo and redo steps in. Colouring is limited to the
 * visible lines, or to the edited ones where that is enough, and runs either directly from
 * configure or through the scheduler.
 */
#include "EditorUI/BasicEditorNativeTextView.h"

#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/EditorCoordinator.h"
#include "EditorUI/EditorUIPerformance.h"
#include "EditorUI/PaletteEditorTheme.h"

#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

// Tells the handler a value once per change: `last` remembers what it was told. The handler is
// copied first, as telling it may replace it.
template <typename T>
void reportIfChanged(std::optional<T>& last, const T& value, const std::function<void(T)>& handler)
{
    if (last == value) {
        return;
    }
    // Set before the handler runs, so a handler that leads back here with the same value ends at
    // the comparison above. It is set without a handler too: one installed later is not told a
    // value that was already current.
    last = value;
    if (handler) {
        const std::function<void(T)> report = handler;
        report(value);
    }
}

QString colorComponents(const QColor& color)
{
    // Other colour models are converted first, so that equal colours give equal strings. Three
    // decimals keep neighbouring 8-bit levels apart: 128 gives 0.502 and 129 gives 0.506.
    const QColor rgb = color.toRgb();
    return QString::asprintf("%.3f,%.3f,%.3f,%.3f", rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

bool isMainThread(const QObject& object)
{
    return QThread::currentThread() == object.thread();
}

} // namespace

// MARK: host values

void BasicEditorNativeTextView::applyViewState(qint64 location, qint64 length, BasicEditorKeyHandlingTextView& textView,
                                               double scrollHorizontal, double scrollVertical)
{
    // The stored selection may come from a longer text, so it is cut to the present one. In a text
    // of 10 units, location 8 with length 5 becomes 8 with length 2, and location 20 becomes a
    // caret at 10. A negative location becomes 0 and a negative length becomes 0.
    const qint64 textLength = textView.textLength();
    const qint64 selected = std::min(std::max<qint64>(0, location), textLength);
    const qint64 selectedLength = std::min(std::max<qint64>(0, textLength - selected), length);
    textView.setSelectedRange(EditorSelection(selected, std::max<qint64>(selectedLength, 0)));
    const QSizeF document = textView.documentSize();
    const QSizeF visible = textView.visibleSize();
    // A document smaller than the viewport has no room to scroll: the largest offset is then 0,
    // not negative.
    const double largestX = std::max(0.0, document.width() - visible.width());
    const double largestY = std::max(0.0, document.height() - visible.height());
    const auto clampOffset = [](double value, double largest) {
        // NaN and infinity are caught before the comparisons, as NaN would not be clamped by them
        // in a dependable way; both scroll to the start.
        return std::isfinite(value) ? std::min(std::max(0.0, value), largest) : 0.0;
    };
    textView.scrollToOrigin(QPointF(clampOffset(scrollHorizontal, largestX), clampOffset(scrollVertical, largestY)));
}

// Lines are numbered from 1 and both ends are included. The result is the range to colour, so it
// reaches past the visible rows by the host's context lines; a negative context counts as 0.
BasicEditorVisibleLineRange BasicEditorNativeTextView::visibleLineRange(const BasicEditorKeyHandlingTextView& textView,
                                                                        const TextBuffer& buffer,
                                                                        const BasicEditorNativeTextView& host)
{
    const qint64 context = std::max<qint64>(host.syntaxContextLines, 0);
    const qint64 lineCount = buffer.lineCount();
    const QRectF visible = textView.visibleContentRect();
    // With this mode and nothing folded, the visible rectangle and the line count are enough to
    // work the range out. Otherwise the view has to be asked which lines its layout puts into the
    // rectangle.
    if (host.values.mode == EditorLineLayoutMode::horizontalScroll && host.values.foldedRanges.isEmpty()) {
        return basicEditorEstimatedVisibleLineRange(visible, visible, 0, lineCount, context);
    }
    if (lineCount <= 0) {
        return {1, 1};
    }
    // The context is first added in pixels, as rows above and below, so that the lookup itself
    // covers them; the lines found are widened by the same number again further down.
    const double grow = BasicEditorKeyHandlingTextView::kRowHeight * static_cast<double>(context);
    const QRectF grown = visible.adjusted(0, -grow, 0, grow);
    const auto lines = textView.lineRangeInRect(grown);
    if (!lines) {
        // The layout has no line in the rectangle: the range falls back to the start of the text,
        // twice the context long but at least one line and at most the whole text.
        return {1, std::max<qint64>(1, std::min(2 * context, lineCount))};
    }
    const qint64 first = std::max<qint64>(1, lines->first - context);
    const qint64 last = std::max(first, std::min(lines->second + context, lineCount));
    return {first, last};
}

// The string stands for the theme inside the render configuration. A theme colour that is not in
// this list can change without the configuration showing it, so a colour added to the theme and
// drawn by the view belongs here as well.
QString BasicEditorTextRenderConfiguration::themeIdentifierOf(const EditorThemePalette& theme)
{
    const QList<QColor> colors{theme.editorBackground,  theme.textForeground,       theme.gutterBackground,
                               theme.currentLineHighlight, theme.lineNumberColor,   theme.commentColor,
                               theme.keywordColor,      theme.stringColor,          theme.numberColor,
                               theme.functionColor,     theme.typeColor,            theme.insertionPointColor,
                               theme.selectionColor,    theme.breakpointColor,      theme.diagnosticErrorColor,
                               theme.diagnosticWarningColor, theme.foldingIndicatorColor};
    QStringList parts{QStringLiteral("EditorThemePalette")};
    for (const QColor& color : colors) {
        parts.append(colorComponents(color));
    }
    return parts.join(QLatin1Char('|'));
}

BasicEditorTextRenderConfiguration BasicEditorTextRenderConfiguration::of(const BasicEditorNativeTextView& host)
{
    const BasicEditorTextSurfaceValues& values = host.values;
    const double width = values.viewportWidth;
    // A viewport without a usable width yet (NaN, infinite, zero or negative) gives a container
    // width of 1, so the layout gets a finite, positive number.
    const double limited = std::isfinite(width) && width > 1 ? width : 1.0;
    return {values.mode, values.language, limited, values.foldedRanges, themeIdentifierOf(values.theme)};
}

// MARK: coordinator

BasicEditorNativeTextViewCoordinator::BasicEditorNativeTextViewCoordinator(const BasicEditorNativeTextView& host,
                                                                           QObject* parent)
    : QObject(parent)
    , m_scheduler(new BasicEditorVisibleRenderScheduler(this))
    , m_syntaxTokenizer(EditorSyntaxTokenizer::standard())
{
    takeClosures(host);
    m_scheduler->setScrollOriginSource([self = QPointer(this)] {
        return self && self->m_textView ? self->m_textView->scrollOrigin().y() : 0.0;
    });
}

// The view can outlive the coordinator, since it belongs to its own parent widget; its scroll
// handler is taken off here.
BasicEditorNativeTextViewCoordinator::~BasicEditorNativeTextViewCoordinator()
{
    stopObservingScroll();
}

// Runs on each update, so the members hold the closures of the latest host. A closure that is
// called may lead straight back here and replace the member it was called through; the callers
// that copy a handler to a local variable first keep the running one alive that way.
void BasicEditorNativeTextViewCoordinator::takeClosures(const BasicEditorNativeTextView& host)
{
    m_text = host.text;
    const BasicEditorTextSurfaceValues& values = host.values;
    m_onScrollChange = values.onScrollChange;
    m_onCompletionRequest = values.onCompletionRequest;
    m_onCompletionKey = values.onCompletionKey;
    m_onSmartEdit = values.onSmartEdit;
    m_onDefinitionRequest = values.onDefinitionRequest;
    m_onReferencesRequest = values.onReferencesRequest;
    m_onTextDidChange = values.onTextDidChange;
    m_onCaretRectChange = values.onCaretRectChange;
    m_onSelectionChange = values.onSelectionChange;
}

BasicEditorKeyHandlingTextView* BasicEditorNativeTextViewCoordinator::makeView(const BasicEditorNativeTextView& host,
                                                                                QWidget* parent)
{
    Q_ASSERT(isMainThread(*this));
    auto* textView = new BasicEditorKeyHandlingTextView(parent);
    // The handlers live in the view, which may still call them after the coordinator is gone. The
    // QPointer is null by then, and a handler that has to answer says false, for not handled.
    const QPointer<BasicEditorNativeTextViewCoordinator> self(this);
    textView->textDidChangeHandler = [self] {
        if (self) {
            self->textDidChange();
        }
    };
    textView->selectionDidChangeHandler = [self] {
        if (self) {
            self->textViewDidChangeSelection();
        }
    };
    textView->onKeyDown = [self](const QString& name, BasicEditorKeyHandlingTextView& view) {
        return self ? self->handleKeyDown(name, view) : false;
    };
    textView->onCommand = [self](const QString& name, BasicEditorKeyHandlingTextView& view) {
        return self ? self->handleCommand(name, view) : false;
    };
    textView->onDefinitionRequest = [self](qint64 offset) {
        if (self && self->m_onDefinitionRequest) {
            const auto handler = self->m_onDefinitionRequest;
            handler(offset);
        }
    };
    textView->onReferencesRequest = [self](qint64 offset) {
        if (self && self->m_onReferencesRequest) {
            const auto handler = self->m_onReferencesRequest;
            handler(offset);
        }
    };
    textView->historyHandler = [self](bool redo) { return self ? self->stepHistory(redo) : false; };
    textView->willTakeInputHandler = [self] {
        if (self) {
            self->showDocumentText();
        }
    };
    textView->setEditable(host.values.isEditable);
    // Set before the text goes in, so that a handler set off by the push already finds the view.
    m_textView = textView;
    pushText(*textView);

    m_currentBuffer = host.values.buffer;
    m_appliedContentRevision = host.values.contentRevision;
    m_appliedCoordinator = host.values.coordinator.data();
    m_isCompletionVisible = host.values.isCompletionVisible;
    if (!m_isObservingScroll) {
        textView->scrollBoundsDidChangeHandler = [self] {
            if (self) {
                self->scrollBoundsDidChange();
            }
        };
        m_isObservingScroll = true;
    }
    const BasicEditorTextRenderConfiguration configuration = BasicEditorTextRenderConfiguration::of(host);
    // Only the recording matters here, not the answer: the first updateView with the same
    // configuration then finds nothing changed and does not restyle.
    updateRenderedConfiguration(configuration);
    installVisibleRenderHandler(host);
    // The refresh is forced, because a new view has neither theme colours nor syntax colours yet.
    configure(configuration, true, host);
    return textView;
}

// Tells the selection as it is when this runs, not as it was requested, and without looking at
// m_lastEmittedSelection: the host that asked gets an answer even if the selection did not change.
void BasicEditorNativeTextViewCoordinator::reportShownSelection(
    const std::function<void(EditorSelection)>& onSelectionChange) const
{
    if (onSelectionChange && m_textView != nullptr) {
        onSelectionChange(m_textView->selectedRange());
    }
}

void BasicEditorNativeTextViewCoordinator::updateView(const BasicEditorNativeTextView& host)
{
    Q_ASSERT(isMainThread(*this));
    // Comes first, as the text pushed below is read through m_text and has to be this host's.
    takeClosures(host);
    m_currentBuffer = host.values.buffer;
    m_isCompletionVisible = host.values.isCompletionVisible;
    BasicEditorKeyHandlingTextView* textView = m_textView;
    if (textView == nullptr) {
        return;
    }
    installVisibleRenderHandler(host);
    textView->setEditable(host.values.isEditable);

    // The view's own edit comes back as the very revision the view shows: nothing to push. Any other text
    // is pushed, whatever its shape.
    bool pushed = false;
    const bool otherDocument = host.values.coordinator.data() != m_appliedCoordinator;
    if (otherDocument) {
        m_appliedCoordinator = host.values.coordinator.data();
        // replaceShownText carries the present selection over into the new text. Moving the caret
        // to the start beforehand keeps the old document's position out of the new one.
        textView->setSelectedRange(EditorSelection(0, 0));
        replaceShownText(*textView);
        pushed = true;
    } else if (host.values.buffer->revision() != m_shownTextRevision
               && !textView->holdsEditNotTakenIn(host.values.buffer.get())) {
        // (A render between the view's edit of the lent buffer and its report finds the buffer ahead of
        // the text last shown: that is the view's own edit, which the report then hands in.)
        replaceShownText(*textView);
        pushed = true;
    }
    m_appliedContentRevision = host.values.contentRevision;

    const BasicEditorTextRenderConfiguration configuration = BasicEditorTextRenderConfiguration::of(host);
    const bool styleRefresh = pushed || updateRenderedConfiguration(configuration);
    configure(configuration, styleRefresh, host);
    // A view ahead of the document (its key made in the lent buffer, not yet handed in) keeps the marks
    // it carried through the key: the document's are still placed for the text before it.
    const quint64 shown = textView->buffer().revision();
    if (shown == host.values.buffer->revision()
        && (!host.values.coordinator || host.values.coordinator->documentSession().revision() == shown)) {
        textView->updateDiagnosticMarks(host.values.diagnostics);
    }

    const QPointer<BasicEditorNativeTextViewCoordinator> self(this);
    // A requested view state brings its own selection, so a separate requestedSelection in the
    // same host is passed over.
    if (const std::optional<EditorViewState>& viewState = host.values.requestedViewState) {
        BasicEditorNativeTextView::applyViewState(viewState->selection.location, viewState->selection.length, *textView,
                                                  viewState->scrollHorizontal, viewState->scrollVertical);
        // The answer waits for the next turn of the event loop, after updateView has returned. The
        // handlers are captured from this host, because the members may hold a later host's by
        // then.
        QTimer::singleShot(0, this, [self, onSelectionChange = host.values.onSelectionChange,
                                     onApplied = host.values.onViewStateApplied] {
            if (!self) {
                return;
            }
            self->reportShownSelection(onSelectionChange);
            if (onApplied) {
                onApplied();
            }
        });
    } else if (const std::optional<EditorSelection>& selection = host.values.requestedSelection) {
        textView->setSelectedRange(*selection);
        // The range is read back from the view rather than taken from the request, so what is
        // revealed is what the view really selected.
        textView->revealRange(textView->selectedRange());
        QTimer::singleShot(0, this, [self, onSelectionChange = host.values.onSelectionChange,
                                     onApplied = host.values.onSelectionApplied] {
            if (!self) {
                return;
            }
            self->reportShownSelection(onSelectionChange);
            if (onApplied) {
                onApplied();
            }
        });
    }

    applyFocusRequest(host.values.requestedFocus);

    // Captured now, so the caret point is still looked at next turn if the completion flag has
    // been cleared meanwhile. An unchanged point is not told again even when forced.
    const bool force = host.values.isCompletionVisible;
    afterNextTurn([force](BasicEditorNativeTextViewCoordinator& coordinator) {
        coordinator.emitScrollOriginIfNeeded();
        coordinator.emitCaretPointIfNeeded(force);
    });
}

void BasicEditorNativeTextViewCoordinator::afterNextTurn(std::function<void(BasicEditorNativeTextViewCoordinator&)> work)
{
    // The coordinator is the timer's context object, so the call is dropped if it is destroyed
    // before the next turn.
    QTimer::singleShot(0, this, [self = QPointer(this), work = std::move(work)] {
        if (self) {
            work(*self);
        }
    });
}

// Answers whether the view needs restyling and remembers the configuration in the same step, so a
// second call with an equal one says false. The first call says true, as there is nothing to
// compare with.
bool BasicEditorNativeTextViewCoordinator::updateRenderedConfiguration(
    const BasicEditorTextRenderConfiguration& configuration)
{
    if (!m_renderedConfiguration || !(*m_renderedConfiguration == configuration)) {
        m_renderedConfiguration = configuration;
        return true;
    }
    return false;
}

void BasicEditorNativeTextViewCoordinator::configure(const BasicEditorTextRenderConfiguration& configuration,
                                                     bool styleRefresh, const BasicEditorNativeTextView& host)
{
    BasicEditorKeyHandlingTextView* textView = m_textView;
    if (textView == nullptr) {
        return;
    }
    // Geometry first: the visible lines coloured below depend on it.
    textView->setLayoutMode(configuration.mode);
    textView->setTextContainerWidth(configuration.textContainerWidth);
    textView->setFoldedRanges(host.values.foldedRanges);
    if (styleRefresh) {
        // Order matters in this block: old syntax colours go before the new ones are put on, and
        // m_coloredLines is forgotten so that colorVisibleLines takes the whole visible range
        // instead of the edited lines alone.
        ++m_styleRefreshCount;
        textView->setColors(host.values.theme);
        textView->clearSyntaxColors();
        m_coloredLines.reset();
        colorVisibleLines(host, textView->buffer());
    }
}

void BasicEditorNativeTextViewCoordinator::installVisibleRenderHandler(const BasicEditorNativeTextView& host)
{
    // The host is captured by value, with its theme, language and folds. updateView therefore
    // installs the handler anew each time; otherwise later renders would go on with the values of
    // an earlier host.
    m_scheduler->setVisibleRenderHandler([self = QPointer(this), host] {
        if (!self || !self->m_textView) {
            return;
        }
        // The text as the view has it, even before the document's new revision arrives.
        self->colorVisibleLines(host, self->m_textView->buffer());
    });
}

void BasicEditorNativeTextViewCoordinator::colorVisibleLines(const BasicEditorNativeTextView& host,
                                                             const TextBuffer& buffer)
{
    BasicEditorKeyHandlingTextView* textView = m_textView;
    // Taken out and emptied in one step, ahead of the early returns: an edited range serves a
    // single render and cannot narrow a later one that it says nothing about.
    const std::optional<BasicEditorVisibleLineRange> edited = std::exchange(m_editedLines, std::nullopt);
    if (textView == nullptr || host.values.language == EditorLanguageIdentifier::plaintext
        || textView->textLength() == 0) {
        // Nothing is coloured in plain or empty text, so no range may count as coloured once a
        // language or text arrives.
        m_coloredLines.reset();
        return;
    }
    const BasicEditorVisibleLineRange visible = BasicEditorNativeTextView::visibleLineRange(*textView, buffer, host);
    // A keystroke that moved no line leaves the other lines' colours right where they are.
    const bool onlyEdited = edited && m_coloredLines == visible && m_syntaxTokenizer.linesAreIndependent();
    const BasicEditorVisibleLineRange lines = onlyEdited ? *edited : visible;
    const BasicEditorCharacterRange characters =
        basicEditorCharacterRange(lines.first, lines.last, buffer, textView->textLength());
    if (characters.isEmpty()) {
        return;
    }
    // Only a full pass sets the range. The line count is kept beside it so that noteEditedLines
    // can tell later whether an edit added or removed lines.
    if (!onlyEdited) {
        m_coloredLines = visible;
        m_coloredLineCount = buffer.lineCount();
    }
    const QString languageID = lspLanguageID(host.values.language);
    const QString details = QStringLiteral("language=%1 revision=%2 lines=%3-%4 chars=%5")
                                .arg(languageID)
                                .arg(host.values.contentRevision)
                                .arg(lines.first)
                                .arg(lines.last)
                                .arg(characters.length);
    measureEditorUIOperation(QStringLiteral("editor.visibleAttributes.refresh"), details, [&] {
        const PaletteEditorTheme theme(host.values.theme);
        // The revision is the host's and can lag behind the view's text after a keystroke, so it
        // does not tell the two texts apart by itself. The code that changes the shown text
        // empties m_syntaxTokenCache before colouring for this reason.
        const BasicEditorSyntaxColoringRequest request{languageID, host.values.contentRevision, lines,
                                                       textView->textLength(), characters};
        const QList<QTextLayout::FormatRange> ranges =
            basicEditorSyntaxFormatRanges(&m_syntaxTokenCache, m_syntaxTokenizer, buffer, request, theme);
        textView->applySyntaxFormats(characters, ranges);
    });
}

void BasicEditorNativeTextViewCoordinator::pushText(BasicEditorKeyHandlingTextView& textView)
{
    // The view gets the document's own buffer only if the binding takes changes, since an edit
    // made in place is then handed on as a change. A binding that only gets and sets whole strings
    // is shown through setString.
    std::shared_ptr<TextBuffer> shared = m_text.change && m_text.shared ? m_text.shared() : nullptr;
    if (shared) {
        textView.setSharedBuffer(std::move(shared));
    } else {
        textView.setString(m_text.get ? m_text.get() : QString());
    }
    // Read back from the view, whichever way the text went in: later comparisons are about the
    // buffer the view really holds.
    m_shownTextRevision = textView.buffer().revision();
    m_currentBuffer = textView.sharedBuffer();
}

// Shows the document's text in place of the present one and keeps the selection as far as it fits.
// If the text shrinks to 50 units, a selection at 40 with length 20 becomes 40 with length 10, and
// a caret at 80 moves to 50.
void BasicEditorNativeTextViewCoordinator::replaceShownText(BasicEditorKeyHandlingTextView& textView)
{
    const EditorSelection selection = textView.selectedRange();
    pushText(textView);
    const qint64 length = textView.textLength();
    const qint64 location = std::min(std::max<qint64>(0, selection.location), length);
    const qint64 selected = std::min(std::max<qint64>(0, length - location), selection.length);
    textView.setSelectedRange(EditorSelection(location, selected));
    // The line bucket, tokens, edited lines and coloured lines all describe the text just
    // replaced. Keeping any of them could skip a needed render or put colours in the wrong place.
    m_scheduler->forgetVisibleLineBucket();
    m_syntaxTokenCache.removeAll();
    m_editedLines.reset();
    m_coloredLines.reset();
}

// Called ahead of input and of a history step. It needs a binding with both change and shared;
// without them there is no common buffer whose revision could have moved on.
void BasicEditorNativeTextViewCoordinator::showDocumentText()
{
    BasicEditorKeyHandlingTextView* textView = m_textView;
    if (textView == nullptr || !m_text.change || !m_text.shared) {
        return;
    }
    const std::shared_ptr<TextBuffer> document = m_text.shared();
    if (document && document->revision() != m_shownTextRevision) {
        // Another text arrived (a reload, another view's edit) and its render has not come yet: the input
        // about to land goes into that text, never into the one it replaced.
        replaceShownText(*textView);
        textView->clearSyntaxColors();
        m_scheduler->scheduleVisibleRender(BasicEditorVisibleRenderScheduler::Job::reset);
    }
    // Another view of the same document may have reported its selection since this one did: the edit
    // about to be made starts from this view's.
    if (m_onSelectionChange) {
        // Recorded before the handler is called, so that emitSelectionIfNeeded does not repeat the
        // same selection afterwards.
        m_lastEmittedSelection = textView->selectedRange();
        const auto handler = m_onSelectionChange;
        handler(*m_lastEmittedSelection);
    }
}

bool BasicEditorNativeTextViewCoordinator::stepHistory(bool redo)
{
    BasicEditorKeyHandlingTextView* textView = m_textView;
    if (!m_text.history || textView == nullptr) {
        // False says that no history was available here, which leaves the request with the caller.
        return false;
    }
    // Brings the view onto the document's revision first. The step's beforeRevision can then match
    // m_shownTextRevision, and the step can be followed as a small edit.
    showDocumentText();
    const auto history = m_text.history;
    const std::optional<BasicEditorHistoryStep> step = history(redo);
    if (!step) {
        // An empty history still counts as handled, so the caller does not look for another way to
        // undo.
        return true;
    }
    const std::shared_ptr<TextBuffer> document = m_text.shared ? m_text.shared() : nullptr;
    const EditorTextReplacement& edit = step->edit;
    // The step's edit is shown as an edit of the view's text when it was made on that very text; the
    // whole text is pushed otherwise.
    const bool followed = document && edit.beforeRevision == m_shownTextRevision
        && textView->followEdit(document, edit.replaced.location, edit.replaced.length, edit.inserted, step->selection);
    if (followed) {
        // The buffer and its revision are taken up before noteEditedLines, which reads the line
        // count and positions of the text after the step.
        m_shownTextRevision = document->revision();
        m_currentBuffer = textView->sharedBuffer();
        m_syntaxTokenCache.removeAll();
        noteEditedLines(edit);
        m_scheduler->renderVisibleNow();
    } else {
        replaceShownText(*textView);
        textView->clearSyntaxColors();
        // Has to follow replaceShownText, which puts the earlier selection back.
        textView->setSelectedRange(step->selection);
        m_scheduler->scheduleVisibleRender(BasicEditorVisibleRenderScheduler::Job::reset);
    }
    textView->revealRange(textView->selectedRange());
    emitSelectionIfNeeded();
    emitCaretPointIfNeeded(false);
    return true;
}

// Works out which lines the next render has to colour. m_currentBuffer must already hold the text
// after the edit: an unchanged line count is what shows that the other lines kept their places.
void BasicEditorNativeTextViewCoordinator::noteEditedLines(const std::optional<EditorTextReplacement>& replacement)
{
    m_editedLines.reset();
    if (replacement && m_coloredLines && m_coloredLineCount == m_currentBuffer->lineCount()) {
        const qint64 length = m_currentBuffer->utf16Length();
        const qint64 start = std::clamp<qint64>(replacement->replaced.location, 0, length);
        const qint64 end = std::clamp<qint64>(start + replacement->inserted.size(), start, length);
        m_editedLines = BasicEditorVisibleLineRange{m_currentBuffer->position(start).line,
                                                    m_currentBuffer->position(end).line};
    } else {
        // Lines moved: the visible lines are coloured afresh.
        m_coloredLines.reset();
    }
}

void BasicEditorNativeTextViewCoordinator::textDidChange()
{
    Q_ASSERT(isMainThread(*this));
    BasicEditorKeyHandlingTextView* textView = m_textView;
    if (textView == nullptr) {
        return;
    }
    // The view shows the text it made before that text goes out, so that a render the write causes at
    // once already finds the view on the document's revision.
    m_currentBuffer = textView->sharedBuffer();
    // m_shownTextRevision moves along with the buffer. Left behind, it would make updateView take
    // the view's own edit for another text and push it back in.
    m_shownTextRevision = m_currentBuffer->revision();
    m_syntaxTokenCache.removeAll();
    std::optional<EditorTextReplacement> replacement = textView->takeLastReplacement();
    noteEditedLines(replacement);
    // The small replacement is preferred, as it spares a copy of the whole text. The whole string
    // goes out when the binding takes no changes or the view has no single replacement to give.
    if (m_text.change && replacement) {
        m_text.change(textView->buffer(), *replacement, textView->selectedRange());
    } else if (m_text.set) {
        const QString text = textView->string();
        m_text.set(text, textView->selectedRange());
    }
    // Rendered at once rather than scheduled, so the typed text gets its colours before the
    // reports below go out.
    m_scheduler->renderVisibleNow();
    emitSelectionIfNeeded();
    // The binding and the selection handler have run by now and may have changed a good deal, so
    // m_textView is checked again before it is used.
    if (m_onTextDidChange && m_textView) {
        const auto handler = m_onTextDidChange;
        handler(m_textView->selectedRange().location);
    }
    emitCaretPointIfNeeded(false);
}

void BasicEditorNativeTextViewCoordinator::textViewDidChangeSelection()
{
    emitSelectionIfNeeded();
    emitCaretPointIfNeeded(false);
}

void BasicEditorNativeTextViewCoordinator::scrollBoundsDidChange()
{
    emitScrollOriginIfNeeded();
    // The caret point is measured from the viewport's corner, so scrolling moves it although the
    // selection stays the same.
    emitCaretPointIfNeeded(false);
    if (m_textView) {
        m_scheduler->checkVisibleLineBucket(m_textView->scrollOrigin().y());
    }
}

void BasicEditorNativeTextViewCoordinator::emitSelectionIfNeeded()
{
    if (!m_textView) {
        return;
    }
    reportIfChanged(m_lastEmittedSelection, m_textView->selectedRange(), m_onSelectionChange);
}

void BasicEditorNativeTextViewCoordinator::emitScrollOriginIfNeeded()
{
    if (!m_textView) {
        return;
    }
    reportIfChanged(m_lastEmittedScrollOrigin, m_textView->scrollOrigin(), m_onScrollChange);
}

void BasicEditorNativeTextViewCoordinator::emitCaretPointIfNeeded(bool force)
{
    // The point is only followed while completion is visible or the caller insists; other
    // keystrokes and scroll steps skip the caret geometry.
    if (!force && !m_isCompletionVisible) {
        return;
    }
    BasicEditorKeyHandlingTextView* textView = m_textView;
    if (textView == nullptr) {
        return;
    }
    const EditorSelection selection = textView->selectedRange();
    QRectF rect = textView->caretRect(selection.location);
    rect.setWidth(0);
    // A selection is treated as one box. On a single row it runs from the start caret to the end
    // caret; over several rows it starts at the text's left inset and reaches down to the bottom
    // of the last row. Only the left edge and the bottom are used below.
    if (selection.length > 0) {
        const QRectF end = textView->caretRect(selection.location + selection.length);
        rect = end.top() == rect.top() ? rect.united(QRectF(end.topLeft(), QSizeF(0, end.height())))
                                       : QRectF(QPointF(BasicEditorKeyHandlingTextView::kTextContainerInsetX, rect.top()),
                                                QPointF(std::max(rect.right(), end.right()), end.bottom()));
    }
    const QPointF origin = textView->scrollOrigin();
    // Turned into viewport coordinates, 4 below the box. A left edge of 140 and a bottom of 320,
    // scrolled to (100, 300), give (40, 24). A box left of or above the viewport is held at 0.
    const QPointF point(std::max(0.0, rect.left() - origin.x()), std::max(0.0, rect.bottom() - origin.y() + 4));
    reportIfChanged(m_lastEmittedCaretPoint, point, m_onCaretRectChange);
}

void BasicEditorNativeTextViewCoordinator::applyEditResult(const TextEditResult& result,
                                                           BasicEditorKeyHandlingTextView& textView)
{
    std::optional<EditorTextReplacement> replacement;
    // An equal text is not replaced, so a result that only moves the selection records no undo
    // step. The replacement then stays empty and the result goes to m_text.set, if there is one.
    if (textView.string() != result.text) {
        textView.replaceStringRecordingUndo(result.text);
        replacement = textView.takeLastReplacement();
    }
    // Updated before the binding is told, as in textDidChange: an update the write causes at once
    // must find the view on its new revision.
    m_currentBuffer = textView.sharedBuffer();
    m_shownTextRevision = m_currentBuffer->revision();
    m_syntaxTokenCache.removeAll();
    m_coloredLines.reset();
    m_scheduler->scheduleVisibleRender(BasicEditorVisibleRenderScheduler::Job::reset);
    // The view's edit goes on as the change it made, which the document's buffer (perhaps the very one
    // the view just edited in place) follows; the whole text only where the binding takes no changes.
    if (m_text.change && replacement) {
        m_text.change(textView.buffer(), *replacement, result.selection);
    } else if (m_text.set) {
        m_text.set(result.text, result.selection);
    }
    // The document may have made the same edit itself, into a buffer of its own: the view takes that
    // one up, so that its next edit is made in the document's buffer again.
    if (m_text.change && m_text.shared && textView.adoptEqualBuffer(m_text.shared())) {
        m_currentBuffer = textView.sharedBuffer();
        m_shownTextRevision = m_currentBuffer->revision();
    }
    // Set after the buffer may have been exchanged, so that the result's selection is the one that
    // stands in the end.
    textView.setSelectedRange(result.selection);
    // Told without asking m_lastEmittedSelection, so the host hears the resulting selection even
    // if it equals the last one reported.
    if (m_onSelectionChange) {
        const auto handler = m_onSelectionChange;
        handler(textView.selectedRange());
    }
}

void BasicEditorNativeTextViewCoordinator::applyFocusRequest(const std::optional<FocusRequest>& request)
{
    // A request withdrawn before the text view could take the keys (the user moved them elsewhere)
    // is not carried out later.
    m_pendingFocusRequestID = request ? std::optional<QUuid>(request->id) : std::nullopt;
    // A host can carry the same request through many updates; its id makes it count once, so a
    // later update does not pull the focus back. Withdrawing the request leaves
    // m_lastAppliedFocusRequestID as it is, and the same id stays used up.
    if (!request || m_lastAppliedFocusRequestID == request->id) {
        return;
    }
    m_lastAppliedFocusRequestID = request->id;
    focusTextView();
}

void BasicEditorNativeTextViewCoordinator::focusTextView()
{
    BasicEditorKeyHandlingTextView* textView = m_textView;
    if (textView == nullptr) {
        return;
    }
    if (textView->isVisible()) {
        textView->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Not on screen yet: one more try on the next turn, while that request still stands.
    afterNextTurn([request = m_pendingFocusRequestID](BasicEditorNativeTextViewCoordinator& coordinator) {
        // The ids are compared because the request can be withdrawn or replaced during the wait.
        // If the view is still hidden, the try ends here and is not repeated.
        if (coordinator.m_pendingFocusRequestID == request && coordinator.m_textView &&
            coordinator.m_textView->isVisible()) {
            coordinator.m_textView->setFocus(Qt::OtherFocusReason);
        }
    });
}

void BasicEditorNativeTextViewCoordinator::stopObservingScroll()
{
    // The flag lets a repeated call end at once, and it is cleared even if the view has already
    // gone.
    if (!m_isObservingScroll) {
        return;
    }
    if (m_textView) {
        m_textView->scrollBoundsDidChangeHandler = nullptr;
    }
    m_isObservingScroll = false;
}

void BasicEditorNativeTextViewCoordinator::reportAfterHandledKey(const BasicEditorCompletionKeyResult& result,
                                                                 BasicEditorKeyHandlingTextView& textView)
{
    // The edit goes in first, so that the caret point is measured on the resulting text.
    if (result.edit()) {
        applyEditResult(*result.edit(), textView);
    }
    emitCaretPointIfNeeded(false);
}

// Returns true when the key is used up and false when the view should go on with it. The three
// named requests are used up even without a handler; any other name is first offered to the
// completion handler, whose answer decides.
bool BasicEditorNativeTextViewCoordinator::handleKeyDown(const QString& name, BasicEditorKeyHandlingTextView& textView)
{
    const qint64 caret = textView.selectedRange().location;
    const auto request = [&](const std::function<void(qint64)>& handler) {
        if (handler) {
            const auto copy = handler;
            copy(caret);
        }
        // Forced, because a completion list asked for by this key need not be marked visible yet
        // and still needs a place to appear.
        emitCaretPointIfNeeded(true);
        return true;
    };
    if (name == QLatin1String("completion")) {
        return request(m_onCompletionRequest);
    }
    if (name == QLatin1String("definition")) {
        return request(m_onDefinitionRequest);
    }
    if (name == QLatin1String("references")) {
        return request(m_onReferencesRequest);
    }
    if (!m_onCompletionKey) {
        return false;
    }
    const auto offer = m_onCompletionKey;
    const BasicEditorCompletionKeyResult result = offer(name);
    if (!result.isConsumed()) {
        return false;
    }
    reportAfterHandledKey(result, textView);
    return true;
}

bool BasicEditorNativeTextViewCoordinator::handleCommand(const QString& name, BasicEditorKeyHandlingTextView& textView)
{
    // Completion is asked before the smart edits, so a return or tab that it consumes does not
    // also put a line break or an indent into the text.
    if (m_onCompletionKey) {
        const auto offer = m_onCompletionKey;
        const BasicEditorCompletionKeyResult result = offer(name);
        if (result.isConsumed()) {
            reportAfterHandledKey(result, textView);
            return true;
        }
    }
    std::optional<EditorSmartEditCommand> command;
    if (name == QLatin1String("return")) {
        command = EditorSmartEditCommand::newline;
    } else if (name == QLatin1String("tab")) {
        command = EditorSmartEditCommand::indent;
    } else if (name == QLatin1String("backtab")) {
        command = EditorSmartEditCommand::outdent;
    }
    // A read-only view takes no edit, smart or not.
    if (!command || !m_onSmartEdit || !textView.isEditable()) {
        return false;
    }
    const auto smartEdit = m_onSmartEdit;
    // Worked out on the document's text; made in place when the view edits the document's own buffer.
    const std::shared_ptr<TextBuffer> documentBuffer = m_text.change && m_text.shared ? m_text.shared() : nullptr;
    const std::optional<EditorSmartEdit> edit = smartEdit(*command, textView.selectedRange());
    // No smart edit for this place: the command goes back to the view as not handled.
    if (!edit) {
        return false;
    }
    // The same buffer object is required, not just equal text. Only then does an edit made in the
    // view change the document itself.
    if (documentBuffer && textView.sharedBuffer() == documentBuffer) {
        if (edit->changesText()) {
            // Reported through `textDidChange` as any keystroke is: the replacement, no copy of the text.
            textView.applyEdit(edit->location, edit->length, edit->inserted, edit->selection);
        } else {
            // Without a text change there is nothing to report as an edit; moving the selection is
            // enough.
            textView.setSelectedRange(edit->selection);
        }
    } else {
        // The edit's positions refer to the document's text, so it is applied to that text where
        // the binding can supply it, and to the view's own string otherwise. applyEditResult then
        // puts the whole result into the view.
        const QString text = m_text.get ? m_text.get() : textView.string();
        applyEditResult(TextEditResult(edit->changesText() ? edit->appliedTo(text) : text, edit->selection), textView);
    }
    emitCaretPointIfNeeded(false);
    return true;
}

} // namespace kestrova
