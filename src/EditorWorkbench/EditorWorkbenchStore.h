#pragma once

#include "EditorDomain/EditorComparisonDocument.h"
#include "EditorDomain/EditorDocumentDescriptor.h"
#include "EditorDomain/EditorHostCommand.h"
#include "EditorDomain/EditorLanguageIdentifier.h"
#include "EditorDomain/EditorLayoutService.h"
#include "EditorDomain/EditorRange.h"
#include "EditorDomain/EditorViewState.h"
#include "EditorDomain/EditorWindowState.h"
#include "EditorEngine/EditorUndoManager.h"
#include "EditorEngine/TextBuffer.h"
#include "EditorUI/EditorCompletionSourceStatus.h"
#include "EditorUI/EditorStatusMessage.h"
#include "EditorUI/EditorThemeMode.h"
#include "EditorWorkbench/EditorWorkbenchEditablePaths.h"
#include "EditorWorkbench/EditorWorkbenchLoadedText.h"
#include "EditorWorkbench/EditorWorkbenchSaveOutcome.h"
#include "EditorWorkbench/EditorWorkbenchTasks.h"
#include "EditorWorkbench/EditorWorkbenchTiming.h"
#include "EditorWorkbench/EditorWorkbenchUnsavedEdits.h"
#include "LSPDomain/LSPDiagnostic.h"
#include "NavigationHistoryDomain/NavigationLocation.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>

namespace kestrova {

class EditorCoordinator;
class LocalPathWatcher;
class LanguageServerClient;
class LanguageServerManager;
struct LanguageServerClientKey;
struct LSPProcessConfiguration;

// The controller of one workspace area's editor: the window state (split layout, groups and their
// tabs, focus, view states), one coordinator per open document, the documents behind comparison
// tabs, and the per-document bookkeeping of loads, saves, navigation and language servers. A QObject
// on the main thread; its operations never suspend and never fail: an absent group, tab or handler
// makes an operation do nothing (or skips the handler).
//
// Published state is `windowState` and `editorThemeMode` (`willChange` comes before either is
// replaced). Each document's record, and every table kept apart by path, is keyed by the document
// URL in standardized form (`documentKey`), the form the store's tabs carry as their `bufferID`.
//
// A file's text is read on the shared thread pool and handed to its coordinator on the main thread;
// the coordinator stays read-only until then (and for good when the loader refuses the file). Edits
// are handed to the save handler after a quiet `saveDebounceNanoseconds`, at once when the
// document's last tab or the workbench closes. Documents with a workspace root and a configured
// server, within the large-file limits, are announced to their language server, kept in step by
// whole-text changes after `languageServerChangeDebounceNanoseconds` (at once before a completion,
// definition or references request) and closed there with their last tab. The debounces are
// single-shot timers owned by the store; asynchronous work holds the store weakly.
//
// Each document's bottom bar follows its server: starting (or fetching its package), ready, or failed
// with the server's reason; its diagnostics go to the document's coordinator. When a server ends, its
// documents lose their providers and diagnostics and are attached again at once (the manager limits
// restarts; a refused one is tried again when the manager allows).
class EditorWorkbenchStore final : public QObject {
    Q_OBJECT

public:
    using TextLoader = std::function<QString(const QUrl&)>;
    using WorkspaceRootProvider = std::function<std::optional<QUrl>(const QUrl&)>;
    using SaveHandler = std::function<void(const QUrl&, const QString&)>;
    using HostCommandHandler = std::function<void(const EditorHostCommand&)>;
    using NavigationHandler = std::function<void(const NavigationLocation&)>;
    using ViewStateHandler = std::function<void(const QUrl&, const EditorViewState&)>;
    using DidBecomeEmptyHandler = std::function<void()>;
    // A loader that may refuse a file (binary, too large, not UTF-8, unreadable): the document then
    // stays empty and read-only, and its error is kept (`documentLoadError`).
    using DocumentLoader = std::function<EditorWorkbenchLoadedText(const QUrl&)>;
    // A save that reports back: the saver calls the completion once, from any thread, with the outcome.
    using SaveCompletion = std::function<void(const EditorWorkbenchSaveOutcome&)>;
    // Whether the document may still be written at this real path (its folder may be moved while its
    // save is under way): the saver asks it right before the file changes, from its own thread. None
    // when the store knows of no roots.
    using WritePlaceCheck = std::function<bool(const QByteArray& realPath)>;
    // The text comes as the buffer's frozen text: the saver encodes it run by run, so a save holds the
    // file's bytes and no other copy of the text.
    using DocumentSaver =
        std::function<void(const QUrl&, const FrozenText&, EditorWorkbenchSaveMode, WritePlaceCheck, SaveCompletion)>;
    // The document's file compared with what was last read or written; called on the shared pool.
    using DiskStateReader = std::function<EditorWorkbenchDiskState(const QUrl&)>;
    // Whether the document's file holds exactly this text, which it then takes as saved (another
    // program put the editor's text there); called on the shared pool.
    using FileTextCheck = std::function<bool(const QUrl&, const FrozenText&)>;

    // The bottom bar's choices for a document whose file could not be saved or changed outside.
    static QString tryAgainAction() { return QStringLiteral("Try Again"); }
    static QString keepEditorTextAction() { return QStringLiteral("Keep the Editor's Text"); }
    static QString takeFileTextAction() { return QStringLiteral("Take the File's Text"); }
    static QString saveAgainAction() { return QStringLiteral("Save It Again"); }
    // The choices offered with a recovered text (see `EditorWorkbenchRecoveredText`).
    static QString keepRecoveredAction() { return QStringLiteral("Keep"); }
    static QString discardRecoveredAction() { return QStringLiteral("Discard"); }
    // The choice offered with a file that a jump opened read-only (see `isDocumentReadOnly`).
    static QString editAnywayAction() { return QStringLiteral("Edit Anyway"); }
    // The choice offered with an error or warning a language server asked to show.
    static QString dismissAction() { return QStringLiteral("Dismiss"); }
    static constexpr std::uint64_t kDiskCheckDebounceNanoseconds = 50'000'000;

    static constexpr std::uint64_t kLanguageServerChangeDebounceNanoseconds = 180'000'000;
    static constexpr std::uint64_t kSaveDebounceNanoseconds = 300'000'000;
    static constexpr std::uint64_t kNavigationSelectionDebounceNanoseconds = 220'000'000;

    // Without an initial state the area starts with one empty, focused group. The text loader may be
    // called from any thread. The manager may be null (nothing to shut down then).
    EditorWorkbenchStore(std::optional<EditorWindowState> initialWindowState, TextLoader textLoader,
                         WorkspaceRootProvider workspaceRootProvider, EditorThemeMode editorThemeMode,
                         std::shared_ptr<LanguageServerManager> languageServerManager,
                         SaveHandler saveHandler = {}, HostCommandHandler hostCommandHandler = {},
                         QObject* parent = nullptr);
    ~EditorWorkbenchStore() override;

    // A file URL with "." and ".." path segments resolved, its bytes percent-encoded where they are not
    // UTF-8 (whether they came escaped or encoded); any other URL unchanged.
    static QUrl documentKey(const QUrl& url);
    // The last name of a document's path as text with escaped bytes (a tab's title).
    static QString fileNameOfKey(const QUrl& key);
    // The URL of a comparison's tab: "editor-workbench-diff://comparison/" and the percent-encoded id.
    static QUrl comparisonURL(const EditorComparisonDocument& document);
    // The location of a comparison: kind gitDiff, id "diff:" + the comparison's id.
    static NavigationLocation comparisonLocation(const EditorComparisonDocument& document, const QUrl& url);

    // Replaces the text loader; called from any thread, like it. Takes effect for the next load.
    // `reloader` reads the file of a document that is open again (a change outside, Take the File's
    // Text) and offers nothing; without one, `loader` reads again too.
    void setDocumentLoader(DocumentLoader loader, DocumentLoader reloader = {});
    // Why the document's file could not be opened for editing; none when it loaded (or is loading).
    std::optional<QString> documentLoadError(const QUrl& url) const;

    // Saves through `saver` from now on (the save handler is no longer called), shows every failed
    // save, and watches each loaded document's file: a file changed outside is reloaded in place when
    // the editor holds no unsaved edits, and otherwise never saved over until the user chooses; a
    // file deleted or moved outside is never written again by autosave.
    // With `textCheck`, a file changed outside to exactly the editor's unsaved text is taken as saved,
    // silently: both sides agree and nothing is lost.
    void setDocumentFiles(DocumentSaver saver, DiskStateReader diskState, FileTextCheck textCheck = {});
    // What the store does with texts that are not on disk besides saving them.
    struct RecoveryHandlers {
        // Keeps the editor's text where it outlives the process; answers why it could not (the text
        // is then at risk), empty when it was kept.
        std::function<QString(const QUrl&, const QString&)> keep;
        // The editor's text that was not on disk was let go (the file's text taken, edits discarded).
        std::function<void(const QUrl&)> forget;
        // The user kept (true) or discarded the recovered text on offer; answers the next text the
        // loader found for the file, offered in its turn.
        std::function<std::optional<EditorWorkbenchRecoveredText>(const QUrl&, bool)> resolve;
        // A Keep is about to put another text in place of `text`, which an earlier Keep of the file's
        // offers brought in: keep it again and offer it before the others. Answers that offer; none
        // when it could not be kept.
        std::function<std::optional<EditorWorkbenchRecoveredText>(const QUrl&, const QString&)> offerReplaced;
    };
    void setRecoveryHandlers(RecoveryHandlers handlers) { m_recovery = std::move(handlers); }
    // Keeps the text of every document whose text is not on disk (a failed or held-back save): the
    // application is about to end without asking.
    void keepUnsavedTexts();
    // The text the loader found beside the file and offers, until the user keeps or discards it.
    std::optional<EditorWorkbenchRecoveredText> recoveredText(const QUrl& url) const;
    // Why the document's file is not in step with the editor (a failed save, a change or removal
    // outside); none while it is.
    std::optional<EditorWorkbenchSaveOutcome> documentFileProblem(const QUrl& url) const;
    // Why the editor's text of the document is not on disk, as its tab marks it and the close question
    // counts it: a failed or held-back save, or text typed while a recovered text waits for Keep or
    // Discard; none while the file holds the editor's text (or the editor holds no edits).
    std::optional<EditorWorkbenchSaveOutcome> documentUnsavedState(const QUrl& url) const;
    // Writes the editor's text now: `checked` as autosave would, `overwrite` over whatever the file
    // holds (re-creating a removed file).
    void saveDocumentNow(const QUrl& url, EditorWorkbenchSaveMode mode);
    // Reads the file again and puts its text in the editor through `replaceTextFromDisk`, keeping
    // caret and scroll. With `replacesUnsavedText` (the user took the file's text over the editor's),
    // the editor's text is let go from where it was kept only once the file's text is in, with it one
    // undo away; when the file cannot be read as text, it stays, unsaved.
    void reloadDocumentFromDisk(const QUrl& url, bool replacesUnsavedText = false);
    // Compares the document's file with the editor's record now (what a change notice of the file
    // system does), after `diskCheckDebounceNanoseconds`.
    void scheduleDiskCheck(const QUrl& url);
    std::uint64_t diskCheckDebounceNanoseconds = kDiskCheckDebounceNanoseconds;
    // A file or folder was renamed or moved from `from` to `to` (through the workspace panel): every
    // open document at or below `from` follows it, keeping its tabs, text, unsaved edits, caret and
    // undo history.
    void moveDocuments(const QUrl& from, const QUrl& to);
    bool isSaveInFlight(const QUrl& url) const { return m_savesInFlight.contains(documentKey(url)); }
    LocalPathWatcher* fileWatcher() const { return m_fileWatcher; }

    // Published state. The views may replace the window state directly (focus and split changes).
    const EditorWindowState& windowState() const { return m_windowState; }
    void setWindowState(EditorWindowState state);
    EditorThemeMode editorThemeMode() const { return m_editorThemeMode; }

    // Handlers the host sets after construction; absent ones are skipped.
    NavigationHandler navigationHandler;
    // A place the user is at that settled somewhere else in its document (a caret move, a selection, a
    // scroll), reported after the fact. The host takes it only while that document is still where the
    // user is, so a report that arrives after the user went elsewhere adds no step, and answers whether
    // it took it; without this handler, `navigationHandler` takes it.
    std::function<bool(const NavigationLocation&)> navigationSettledHandler;
    // The area's workspace roots, as they are now, that files are held against (see
    // `isDocumentReadOnly`). Without it, the folder the workspace root provider gives for a file is
    // its one root.
    std::function<QList<QUrl>()> workspaceRoots;
    // Told when a workspace folder is no longer the folder that was taken at its path (moved away,
    // another folder or a link put in its place, or a link on its path switched): the panes that were
    // in it take their folder again from where their shells really are. Called from within the
    // store's checks; the host answers later, never from inside the call.
    std::function<void(const QUrl& root)> workspaceFolderMovedHandler;
    // A pane's folder was taken at `root` just now: the folder there now is the workspace folder of
    // that name (see `workspaceFolders`).
    void takeWorkspaceFolder(const QUrl& root);
    ViewStateHandler viewStateHandler;
    DidBecomeEmptyHandler didBecomeEmptyHandler;

    std::uint64_t languageServerChangeDebounceNanoseconds = kLanguageServerChangeDebounceNanoseconds;
    std::uint64_t saveDebounceNanoseconds = kSaveDebounceNanoseconds;
    // A text that could not be kept for recovery is tried again after this long while it is not kept
    // (the folder may be usable again without anything this editor sees), and after twice as long
    // as the time before each time it still is not, up to 16 times this long: each try that fails
    // is logged.
    std::uint64_t keepRetryNanoseconds = 5'000'000'000;
    std::uint64_t navigationSelectionDebounceNanoseconds = kNavigationSelectionDebounceNanoseconds;

    // Opens the document in the focused group (else any group; with no group at all, nothing),
    // re-selecting a tab of that group already showing it, and focuses that group.
    void openDocument(const QUrl& url, std::optional<EditorRange> selection, bool emitNavigationNow);
    // A selection recorded in the document with the text it covered, as it may be shown again: the
    // range while the open document's text there is still that text, else a caret at the start of
    // the range's first line (an unknown text counts as changed). A caret, or a document not open,
    // is left as it is.
    std::optional<EditorRange> restorableSelection(const QUrl& url, const std::optional<EditorRange>& selection,
                                                   const std::optional<QString>& recordedText) const;
    // The longest selected text a location keeps for that check.
    static constexpr qsizetype kRecordedSelectionTextLimit = 1024;
    // Keeps the comparison under its URL and opens (or re-selects) its preview tab in the target group.
    void openComparison(const EditorComparisonDocument& document, bool emitNavigationNow);
    void selectTab(const QUuid& tabID, const EditorGroupID& groupID);
    // Closes the tab; an emptied group leaves the layout (the last one gives way to a new empty one).
    void closeTab(const QUuid& tabID, const EditorGroupID& groupID);
    void closeActiveTab();
    // What the tab strip and the close key use: `closeTab` once the tab's document (when no other tab
    // shows it) is on disk, or once the user chose through `unsavedEditsPrompt`
    // (`closeKeepingUnsavedEdits`).
    void requestCloseTab(const QUuid& tabID, const EditorGroupID& groupID);
    void requestCloseActiveTab();
    // Asks the user about documents whose text is not on disk when a close would take them away;
    // without it such a close does not happen.
    EditorWorkbenchUnsavedEditsPrompt unsavedEditsPrompt;
    // The document that closing the tab takes away: none when another tab shows it too.
    QList<QUrl> documentsClosedWithTab(const QUuid& tabID, const EditorGroupID& groupID) const;
    // Hands the documents' waiting texts to the saver now and runs `then` once none of their saves
    // is under way (at once when none is).
    void whenSavesSettle(const QList<QUrl>& keys, const QString& reason, std::function<void()> then);
    // Those of the documents whose editor text is not on disk (a failed or held-back save).
    QList<EditorWorkbenchUnsavedDocument> unsavedDocuments(const QList<QUrl>& keys) const;
    // The user let the documents' texts that are not on disk go: nothing of them is kept.
    void forgetUnsavedTexts(const QList<QUrl>& keys);
    // Writes each document's text over its file and tells whether all of them are on disk now.
    void saveForClosing(const QList<QUrl>& keys, std::function<void(bool)> done);
    // Keeps each document's text for recovery (offered when its file opens again); whether all were.
    bool keepForRecovery(const QList<QUrl>& keys);
    // Tries again to keep the texts of those documents that said they could not be kept for
    // recovery (the folder may be usable again); the bar and the close question then say what is
    // true now.
    void keepAgainWhereNotKept(const QList<QUrl>& keys);
    void focusGroup(const EditorGroupID& groupID);
    void splitRight();
    void splitDown();
    void setEditorThemeMode(EditorThemeMode mode);
    bool hasOpenTabs() const;
    std::optional<EditorTab> activeTab() const;
    // Hands every waiting text to the save handler, stops all work and forgets every document; the
    // window state stays as it is.
    void closeWorkbench();

    // The tab's document's coordinator, created on first request. Owned by the store.
    EditorCoordinator* coordinator(const EditorTab& tab);
    // The tab's document's coordinator if it exists already; never creates one.
    EditorCoordinator* existingCoordinator(const EditorTab& tab) const;
    // The open document's coordinator, if it has one.
    EditorCoordinator* documentCoordinator(const QUrl& url) const { return coordinatorOf(documentKey(url)).get(); }
    // Asks each document a group shows to be shown in its last view state (caret, selection,
    // scroll), for editor views about to be made anew: they take it instead of starting at the top.
    void requestShownViewStates();
    std::optional<EditorComparisonDocument> comparisonDocument(const EditorTab& tab) const;

    // Whether some tab of some group shows the document.
    bool isDocumentShown(const QUrl& url) const;
    // Forgets the tab's document once no tab shows it: its pending save is dispatched at once, its
    // language-server document closed and every record of it dropped.
    void releaseDocument(const EditorTab& tab);

    // Autosave: the document waits `saveDebounceNanoseconds` after the last edit. Only that it waits
    // is kept, not its text: the text is read from the open document when the save goes out (no copy
    // held between keys, which the editor's in-place edits would have to duplicate), and a document
    // waiting for its save is saved or dropped before its editor goes. Nothing is kept while there is
    // no save handler. An autosave that comes due while the document's last save is still being
    // written waits for it: at most one autosave of a document is out at a time, and the one after
    // it takes the text of when it goes.
    void scheduleSave(const QUrl& url);
    // Hands the document's text to the save handler now, if it waits for a save.
    void saveDocument(const QUrl& url, const QString& reason);

    // A file whose real path lies outside every workspace root's real path (a library header, a link
    // in the project that leads out of it) is read-only however it was opened, and the bottom bar says
    // so with `editAnywayAction`, which makes that path editable for as long as this store lives (its
    // later openings too). It is decided each time the file's document is made and each time its text
    // is read again from disk. A store that knows of no root holds nothing read-only. Autosave never
    // writes a read-only document.
    bool isDocumentReadOnly(const QUrl& url) const
    {
        const OpenDocumentState* document = findOpenDocument(documentKey(url));
        return document && document->readOnly;
    }
    void makeDocumentEditable(const QUrl& url);
    // The key a file opens under: a document a tab shows with the same real path when there is one
    // (one file, one tab, whatever name it is reached by), else its name below the roots (see
    // `editablepaths::spelledInRoots`), else its own key.
    QUrl openingKey(const QUrl& url) const;

    // View states and navigation locations.
    std::optional<EditorViewState> viewState(const QUrl& url) const;
    NavigationLocation navigationLocation(const EditorTab& tab, const EditorCoordinator* coordinator) const;
    // A new place is emitted at once; a new selection in the same place after a quiet
    // `navigationSelectionDebounceNanoseconds`.
    void updateNavigationLocation(const NavigationLocation& location, const QUrl& url);
    // visited: a place the user went to; settled: the place the user is at moved (taken only while
    // its document is the active one); left: the last settling of a place the user is leaving.
    enum class NavigationReport { visited, settled, left };
    bool isActiveDocument(const QUrl& key) const;
    void emitNavigationLocation(const NavigationLocation& location, const QUrl& url,
                                NavigationReport report = NavigationReport::visited);
    void flushSettlingNavigationLocations(const QUrl& except);
    // Records the location as the last one heard of without telling the host.
    void cacheNavigationLocation(const NavigationLocation& location, const QUrl& url);
    void scheduleNavigationEmission(const NavigationLocation& location, const QUrl& url);

    // Language servers. Attaching installs the server's providers once the server knows the document,
    // or clears them when the document does not qualify (no workspace root, no server, too large).
    void attachLanguageServer(const std::shared_ptr<EditorCoordinator>& coordinator, const QUrl& url);
    // Starts and initialises the server that the file, once open, would attach to, ahead of the
    // open: its start-up then overlaps the editor's building and the file's read. Nothing when the
    // file would have no server, or its server runs, starts or waits out a back-off; a failure is
    // left for the document's own attachment to meet and report.
    void prestartLanguageServer(const QUrl& url);
    // The change's text is the open document's text when the change goes out, for the same reason.
    void recordLanguageServerChange(const QUrl& url, EditorLanguageIdentifier language, qint64 version);
    // The open document's text, if the document is open.
    std::optional<QString> openDocumentText(const QUrl& key) const;
    // Without a delay the change waits `languageServerChangeDebounceNanoseconds`.
    void scheduleLanguageServerChange(const QUrl& key, std::optional<std::uint64_t> delayNanoseconds = std::nullopt);
    // Sends the waiting change at once when the server is behind. Never fails.
    QCoro::Task<void> flushLanguageServerChange(QUrl url);
    void closeLanguageServerDocument(const QUrl& url, EditorLanguageIdentifier language);

    // State, for the views and tests.
    QList<QUrl> openDocumentKeys() const;
    bool hasPendingDocumentInitialState(const QUrl& key) const;
    bool isDocumentLoaded(const QUrl& url) const;
    bool isDocumentLoading(const QUrl& url) const;
    std::optional<QString> pendingDocumentText(const QUrl& url) const;
    bool isLanguageServerDocumentOpened(const QUrl& url) const;
    std::optional<qint64> pendingLanguageServerChangeVersion(const QUrl& url) const;
    std::optional<qint64> sentLanguageServerDocumentVersion(const QUrl& url) const;
    bool isLanguageServerAttaching(const QUrl& url) const;

signals:
    // Sent before `windowState` or `editorThemeMode` is replaced.
    void willChange();
    // A document's file was refused; its editor stays empty and read-only.
    void documentLoadFailed(const QUrl& key, const QString& message);
    // `documentFileProblem` or `documentUnsavedState` of the document changed.
    void documentFileProblemChanged(const QUrl& key);

private:
    using PendingDocumentInitialState = std::variant<EditorRange, EditorViewState>;

    // The focused group's active tab and that group, if there is one.
    std::optional<std::pair<QUuid, EditorGroupID>> focusedTabAndGroup() const;

    using SharedOutcome = EditorWorkbenchSharedOutcome;
    using TaskHandle = EditorWorkbenchTaskHandle;
    struct LanguageServerAttachTask {
        QUuid id;
        TaskHandle task;
    };
    struct LanguageServerSessionKey {
        QString descriptorID;
        QString workspaceRootPath;
        bool operator==(const LanguageServerSessionKey&) const = default;
        friend size_t qHash(const LanguageServerSessionKey& key, size_t seed = 0)
        {
            return qHashMulti(seed, key.descriptorID, key.workspaceRootPath);
        }
    };
    struct PendingLanguageServerChange {
        EditorLanguageIdentifier language;
        qint64 version = 0;
        QUrl workspaceRoot;
        // The record it was made in (`OpenDocumentState::opening`): not the path's next opening.
        std::uint64_t opening = 0;
    };

    template <typename Change>
    void changeWindowState(Change&& change)
    {
        EditorWindowState next = m_windowState;
        change(next);
        setWindowState(std::move(next));
    }

    struct AttachmentRecord {
        QUuid id;
        QUrl key;
        EditorLanguageIdentifier language = EditorLanguageIdentifier::plaintext;
        QUrl root;
        QString displayName;
        LanguageServerSessionKey sessionKey;
        QString serverName; // the server's command
    };

    // What the store keeps of one document from when it is first shown (or given its first state)
    // until its last tab closes (`releaseDocument`) or the workbench closes: one record per document
    // in `m_openDocuments`, under its `documentKey`. A record missing reads as every field at rest;
    // work that outlives a close looks its document up again by key, and finds nothing of it once
    // released. What outlives a document is kept apart, below, with the reason.
    struct OpenDocumentState {
        // Which record of its path this is: each one made has a number of its own.
        std::uint64_t opening = 0;
        // Made on first request (`coordinator`): a tab restored with the window state has none yet.
        std::shared_ptr<EditorCoordinator> coordinator;
        // The comparison a comparison tab renders; none for a file.
        std::optional<EditorComparisonDocument> comparison;
        // The file's text was read (it may be refused: `loadError`).
        bool loaded = false;
        std::optional<TaskHandle> loadTask;
        // Why the file could not be opened for editing.
        std::optional<QString> loadError;
        // The selection or view state to apply once the text is there.
        std::optional<PendingDocumentInitialState> pendingInitialState;
        bool readOnly = false;

        // Autosave: the editor's text waits to be written (only that it waits; the text is read when
        // the save goes out), after the typing pause of `saveTask`.
        bool pendingText = false;
        std::optional<TaskHandle> saveTask;
        // A held-back text waiting to be kept for recovery as it changes.
        std::optional<TaskHandle> unsavedTextKeepTask;
        // The next try to keep a text that could not be kept for recovery.
        std::optional<TaskHandle> keepRetryTask;
        int keepRetries = 0;
        std::optional<TaskHandle> diskCheckTask;
        // An autosave, or a disk check, that came while the document's own save (or read) was under
        // way: done when that is.
        bool saveAfterSave = false;
        bool diskCheckAfterSave = false;
        bool reloading = false;
        // Autosave copies on their way to their write; how many times the user took the file's text
        // in place of the editor's (a copy made before is let go with the text it holds, and writes
        // nothing); how many of the copies on their way were let go so.
        int savesCopying = 0;
        quint64 textsLetGo = 0;
        int copiesLetGo = 0;
        // Why the file is not in step with the editor.
        std::optional<EditorWorkbenchSaveOutcome> fileProblem;
        // The recovered text on offer, until the user keeps or discards it.
        std::optional<EditorWorkbenchRecoveredText> recoveredText;
        // A recovered text was kept while others of the file still wait to be answered.
        bool offerKeptBefore = false;
        // Why the text typed while an offer waits could not be kept.
        QString offerHeldNotKept;
        // The tab marks the document as held by an offer (see `noteHeldByOffer`).
        bool heldByOfferMarked = false;
        // Which file (device and inode) the path led to when it was last watched; empty when it led
        // to none.
        std::optional<QByteArray> watchedFileIdentity;
        // The folders holding each link on the way to the file and the one its target lies in.
        QStringList linkFolders;
        // The file is followed by a poll, not the system's watch: outside changes are seen late.
        bool lateWatched = false;

        // The last place heard of in the document, and a settled one waiting for its quiet.
        std::optional<NavigationLocation> navigationLocation;
        std::optional<NavigationLocation> pendingNavigationLocation;
        std::optional<TaskHandle> navigationEmissionTask;

        // The language-server session the document is attached to, and the attachment under way.
        std::optional<LanguageServerSessionKey> languageServerSession;
        std::optional<LanguageServerAttachTask> languageServerAttachTask;
        // Its didOpen on the way, and whether the server has the document open.
        std::optional<TaskHandle> languageServerOpenTask;
        bool languageServerOpened = false;
        // The version the server last heard, the change waiting to go out, and the wait before it does.
        std::optional<qint64> sentLanguageServerVersion;
        std::optional<PendingLanguageServerChange> pendingLanguageServerChange;
        std::optional<TaskHandle> languageServerChangeTask;
        // What the server last asked to show, until dismissed.
        std::optional<EditorStatusMessage> languageServerMessage;
    };
    // Clears the document's flag and tells whether it was set.
    bool takeFlag(const QUrl& key, bool OpenDocumentState::*flag);
    // Stops the task, if there is one, and forgets it.
    static void cancelTask(std::optional<TaskHandle>& task);
    // Stops every debounce, load and language-server task of the document.
    static void cancelDocumentTasks(OpenDocumentState& document);
    // The document's record, if the store keeps one.
    // (Looked up in place: a copy of the pointer would count references on every lookup.)
    OpenDocumentState* findOpenDocument(const QUrl& key) const
    {
        const auto found = m_openDocuments.constFind(key);
        return found == m_openDocuments.cend() ? nullptr : found->get();
    }
    // The document's record, made when there is none.
    OpenDocumentState& openDocumentState(const QUrl& key);
    // The documents whose file's text was read.
    QList<QUrl> loadedDocumentKeys() const;
    // The document's coordinator, if it has been made.
    std::shared_ptr<EditorCoordinator> coordinatorOf(const QUrl& key) const
    {
        const OpenDocumentState* document = findOpenDocument(key);
        return document ? document->coordinator : nullptr;
    }

    // Language-server life and diagnostics (EditorWorkbenchLanguageServerLife.cpp).
    void adoptLanguageServerClient(const LanguageServerSessionKey& sessionKey,
                                   const std::shared_ptr<LanguageServerClient>& client);
    void languageServerEnded(const LanguageServerSessionKey& sessionKey, const LanguageServerClient* client);
    void languageServerRespondingChanged(const LanguageServerSessionKey& sessionKey, const LanguageServerClient* client,
                                         bool responding);
    // Attaches a document whose server failed again, once the manager's back-off allows a start.
    void retryLanguageServer(const QUrl& key);
    void applyLanguageServerDiagnostics(const QUrl& uri, const QList<LSPDiagnostic>& diagnostics,
                                        std::optional<qint64> version);
    // An error or warning the session's server asked to show: in the bottom bar of each of its
    // documents (below a file's problem), until dismissed or replaced by the next.
    void showLanguageServerMessage(const LanguageServerSessionKey& sessionKey, bool isError, const QString& text);
    void handleLanguageServerStart(const LanguageServerClientKey& key, const LSPProcessConfiguration& configuration);
    // "Starting clangd…", after what became of the session's last server when one stopped.
    QString startingText(const LanguageServerSessionKey& sessionKey, const QString& starting) const;
    // The status of a document whose server is ready, noting a server of its session that stopped.
    EditorCompletionSourceStatus connectedStatus(const LanguageServerSessionKey& sessionKey,
                                                 const QString& displayName) const;
    void reportAttachmentFailure(const AttachmentRecord& record, EditorCoordinator& coordinator, std::exception_ptr error,
                                 const std::shared_ptr<LanguageServerClient>& client);
    void scheduleLanguageServerRestart(const LanguageServerSessionKey& sessionKey, qint64 delayMilliseconds);
    // "no network: pyright-langserver, next try in 10 min": the reason first, the wait last.
    static QString deferredFailureText(const QString& reason, const QString& serverName, qint64 waitMilliseconds);
    // Counts down the wait in the bar of each document whose session waits for its restart.
    void showDeferredFailures();
    QList<QUrl> documentsOfSession(const LanguageServerSessionKey& sessionKey) const;
    static void markLanguageServerFailed(EditorCoordinator& coordinator, const QString& displayName, const QString& text,
                                         const QString& notice = {});

    std::optional<EditorGroupID> targetGroupID() const;
    std::optional<EditorViewState> storedViewState(const QUrl& key) const;
    void applyInitialState(const PendingDocumentInitialState& state, EditorCoordinator& coordinator);
    void cancelAllTasks();
    // A single-shot timer on the main thread; `fire` runs when it ends uncancelled.
    TaskHandle startDebounce(std::uint64_t nanoseconds, std::function<void(const TaskHandle&)> fire);

    void loadDocument(const std::shared_ptr<EditorCoordinator>& coordinator, const QUrl& url,
                      const EditorDocumentDescriptor& descriptor);
    void finishDocumentLoad(const QUrl& key, const std::shared_ptr<EditorCoordinator>& coordinator,
                            const EditorDocumentDescriptor& descriptor, const EditorWorkbenchLoadedText& loaded,
                            TextBuffer buffer, qint64 bytes, const QByteArray& recordBeforeRead,
                            EditorWorkbenchClock::time_point start);
    void installHandlers(const QUrl& key, const EditorTab& tab, const std::shared_ptr<EditorCoordinator>& coordinator,
                         bool isFileDocument);
    void handleHostCommand(const EditorHostCommand& command);
    QList<QUrl> rootsOf(const QUrl& key) const;
    bool mayEditPath(const QUrl& key) const;
    // The workspace folders that `key` is held against, each as it was taken (recorded the first time
    // it is seen when no pane's take recorded it), that are still at their real paths: what lies
    // below one of these lies in the workspace. A root whose folder is gone from its real path, or
    // whose name now leads to another folder, is told to `workspaceFolderMovedHandler`.
    QList<editablepaths::FolderIdentity> workspaceFolders(const QUrl& key) const;
    // Decides whether the file document under `key` is read-only now, and tells its editor.
    void applyPathEditability(const QUrl& key);
    void recordNavigationLocation(const EditorTab& tab, EditorCoordinator& coordinator, bool emitNow);
    void emitComparisonNavigationLocation(const QUrl& key);
    void shutDownLanguageServers();

    // Files behind documents: saves that report back, watching, outside changes.
    //
    // Every write of a document's text to its file goes through `writeDocument` (autosave, a save on
    // closing, Try Again, Keep the Editor's Text, Save It Again, a kept recovered text), and so
    // through `mayWriteDocument`: a file whose real path now lies outside the roots (and was not made
    // editable anyway), or whose text the editor does not hold, is not written, and the text that was
    // not written is held as a failed save.
    bool mayWriteDocument(const QUrl& key);
    // The same decision, for the saver to take again at the moment it writes: the roots' real paths and
    // the places edited anyway as they are now.
    WritePlaceCheck writePlaceCheck(const QUrl& key) const;
    void writeDocument(const QUrl& key, const FrozenText& text, EditorWorkbenchSaveMode mode);
    void dispatchSave(const QUrl& key, const FrozenText& text, EditorWorkbenchSaveMode mode);
    void finishSave(const QUrl& key, const EditorWorkbenchSaveOutcome& outcome);
    // An autosave whose text is the buffer's frozen text (no unit copied), handed back from a turn on
    // the shared pool to writeDocument like any other save: a large file's save costs the main thread
    // nothing per unit.
    void copyAndDispatchSave(const QUrl& key, const std::shared_ptr<EditorCoordinator>& coordinator);
    void finishSaveCopy(const QUrl& key, const std::weak_ptr<EditorCoordinator>& copiedFrom, const FrozenText& text,
                        quint64 revision, quint64 dispatchesBefore, quint64 letGoBefore);
    // The user took the file's text: the autosave copies still on their way hold the text let go.
    void letGoSaveCopies(const QUrl& key);
    // A save of the editor's text is on its way that the user did not let go.
    bool isSaveOfEditorTextInFlight(const QUrl& key) const;
    // Ends the count of a save in flight that wrote nothing itself (a copy overtaken, held back or
    // handed on to a write counted of its own).
    void dropSave(const QUrl& key);
    void setDocumentFileProblem(const QUrl& key, std::optional<EditorWorkbenchSaveOutcome> problem);
    bool isHeldByFileProblem(const QUrl& key) const;
    // Typed into while a recovered text waits for the user's answer: not saved until then.
    bool isHeldByOffer(const QUrl& key) const
    {
        const OpenDocumentState* document = findOpenDocument(key);
        return document && document->recoveredText && document->pendingText;
    }
    // What the close question says of such a document.
    EditorWorkbenchSaveOutcome heldByOfferProblem(const QUrl& key) const;
    // Tells the tab when a document comes to be held by an offer, or no longer is.
    void noteHeldByOffer(const QUrl& key);
    std::optional<EditorWorkbenchSaveOutcome> unsavedState(const QUrl& key) const;
    bool hasUnsavedEdits(const QUrl& key) const;
    // Keeps the text of a document held by a file problem or an offer as it changes; a keep that
    // fails (or works again) shows in the problem or the offer.
    void keepHeldText(const QUrl& key);
    // `keepHeldText` again for a document whose text could not be kept: at its next edit, before the
    // close question, and meanwhile after `keepRetryNanoseconds` (whatever made the folder usable
    // again, or the file lead back into the workspace).
    void keepAgainIfNotKept(const QUrl& key);
    // Whether the document's unsaved text is said to be in the editor only.
    bool isTextNotKept(const QUrl& key) const;
    // Starts the next try of a text not kept, unless one waits.
    void scheduleKeepRetry(const QUrl& key);
    // The problem of a document whose file was deleted or moved outside, with or without edits.
    static EditorWorkbenchSaveOutcome removedOutsideProblem(const QUrl& key, bool edited);
    // The document's file name in quotes, as messages name it.
    static QString quotedFileName(const QUrl& key);
    void cancelSaveTask(const QUrl& key);
    void watchDocumentFile(const QUrl& key);
    // Watches the document's file once it has been read, `recordBeforeRead` being its record
    // (`fileRecord`) taken before the read; compares it again when the file changed since.
    void watchDocumentFileAfterRead(const QUrl& key, const QByteArray& recordBeforeRead);
    // Which file the document's path leads to (device and inode), its size and times; empty when it
    // leads to none. Any thread.
    static QByteArray fileRecord(const QUrl& key);
    void unwatchDocumentFile(const QUrl& key);
    bool folderWatchedForOthers(const QString& folder, const QUrl& except) const;
    void fileSystemChanged(const QString& path);
    void runDiskCheck(const QUrl& key);
    void applyDiskState(const QUrl& key, EditorWorkbenchDiskState state, const QByteArray& recordBeforeRead);
    // Every untyped text put in place of the editor's (the file's read again, a recovered text kept
    // while read-only): an undo step of its own whatever the editability (true), unless the two texts
    // together pass the undo history's bound (replaced without history: false).
    bool replaceTextFromDisk(const QUrl& key, const QString& text);
    static constexpr qsizetype kUndoableReplacementUnits = EditorUndoManager::kMaximumStepUnits;
    void handleStatusAction(const QUrl& key, const QString& action);
    // The bottom bar's message: the file's problem, else the recovered text on offer.
    void showDocumentStatus(const QUrl& key);
    // The file was found holding exactly the editor's text of `version`: saved, nothing to ask.
    void takeAsSaved(const QUrl& key, qint64 version);
    void resolveRecoveredText(const QUrl& key, bool keep);
    // Discard of a recovered text the user was not shown: it stays one Undo away in the editor. False
    // when the editor cannot take it so (read-only, or showing that very text).
    bool keepDiscardedWithinUndo(const QUrl& key, const QString& discarded);
    void forgetUnsavedText(const QUrl& key);
    void moveDocument(const QUrl& oldKey, const QUrl& newKey);

    void resumeSettledWaiters();

    bool isCurrentCoordinator(const QUrl& key, const std::shared_ptr<EditorCoordinator>& coordinator) const;
    static void clearLanguageServerProviders(EditorCoordinator& coordinator);
    void markLanguageServerDisconnected(EditorCoordinator& coordinator, const QString& displayName);
    // After a failed send the server no longer follows the document: the editor says so.
    void markDocumentDisconnectedAfterFailedSend(const QUrl& key, EditorLanguageIdentifier language);
    void removeAttachEntry(const QUrl& key, const QUuid& attachID);
    static QCoro::Task<void> runLanguageServerAttachment(QPointer<EditorWorkbenchStore> store,
                                                         std::weak_ptr<EditorCoordinator> weakCoordinator,
                                                         AttachmentRecord record, std::stop_token stop);
    static QCoro::Task<void> runLanguageServerPrestart(QPointer<EditorWorkbenchStore> store, AttachmentRecord record);
    // Runs `work` detached under `handle`, logs its time as `event`, and gives back what it ended
    // with: null, or its exception.
    struct SharedTaskEnd {
        std::exception_ptr failure;
    };
    static QCoro::Task<SharedTaskEnd> runSharedTask(TaskHandle handle, std::function<QCoro::Task<void>()> work,
                                                         QString event, QString detail, QString context);
    QCoro::Task<void> ensureLanguageServerInitialized(std::shared_ptr<LanguageServerClient> client,
                                                      LanguageServerSessionKey sessionKey,
                                                      EditorLanguageIdentifier language, QUrl root);
    // Fails with TaskCancelled when, after waiting for the document's withdrawn didOpen and its didClose,
    // the attachment was cancelled (`stop`) or no tab shows the document any more.
    QCoro::Task<void> ensureLanguageServerDocumentOpened(std::shared_ptr<LanguageServerClient> client, QUrl url,
                                                         EditorLanguageIdentifier language, QString text,
                                                         qint64 version, std::stop_token stop);
    static std::optional<PendingLanguageServerChange> takePendingLanguageServerChange(
        const QPointer<EditorWorkbenchStore>& store, const QUrl& key);
    static void markLanguageServerChangeSent(const QPointer<EditorWorkbenchStore>& store, const QUrl& key,
                                             const PendingLanguageServerChange& sent);
    static void dropPendingLanguageServerChange(const QPointer<EditorWorkbenchStore>& store, const QUrl& key,
                                                const PendingLanguageServerChange& dropped);
    // The document's record, when it is still the one `change` was made in.
    OpenDocumentState* recordOfChange(const QUrl& key, const PendingLanguageServerChange& change) const;
    static QCoro::Task<void> runLanguageServerChange(QPointer<EditorWorkbenchStore> store, QUrl key,
                                                     std::shared_ptr<LanguageServerManager> manager,
                                                     EditorWorkbenchClock::time_point scheduled,
                                                     std::shared_ptr<std::stop_source> stop);

    EditorWindowState m_windowState;
    EditorThemeMode m_editorThemeMode;
    EditorLayoutService m_layoutService;
    EditorGroupService m_groupService;
    DocumentLoader m_documentLoader;
    DocumentLoader m_documentReloader;
    // The reloader, else the loader.
    DocumentLoader documentReloader() const { return m_documentReloader ? m_documentReloader : m_documentLoader; }
    WorkspaceRootProvider m_workspaceRootProvider;
    SaveHandler m_saveHandler;
    HostCommandHandler m_hostCommandHandler;
    std::shared_ptr<LanguageServerManager> m_languageServerManager;

    // Each open document's record (see `OpenDocumentState`), and the records made so far.
    QHash<QUrl, std::shared_ptr<OpenDocumentState>> m_openDocuments;
    std::uint64_t m_openingsMade = 0;
    QSet<LanguageServerSessionKey> m_initializedLanguageServerSessions;
    QHash<LanguageServerSessionKey, TaskHandle> m_languageServerInitializationTasks;
    // Kept apart from the documents' records, by path: didOpens withdrawn by the close of their
    // document's last tab, each followed by its didClose, which a document opened again at the same
    // path waits for.
    QHash<QUrl, TaskHandle> m_languageServerClosingDocumentTasks;
    // Kept apart from the documents' records, by path: the view states come with the saved window
    // state before their documents are open, and are taken when they open.
    QHash<QUrl, EditorViewState> m_viewStateCache;
    // Sessions whose server was started ahead of a document chosen in the palette, until a document
    // attaches to them.
    QSet<LanguageServerSessionKey> m_prestartedSessions;
    std::optional<NavigationLocation> m_lastReportedNavigationLocation;
    // Real paths outside the roots the user chose to edit anyway.
    QSet<QByteArray> m_pathsEditedAnyway;
    // The workspace folders as they were taken, by the root's URL (see `workspaceFolders`).
    mutable QHash<QUrl, editablepaths::FolderIdentity> m_workspaceFolders;
    QHash<LanguageServerSessionKey, std::weak_ptr<LanguageServerClient>> m_sessionClients;
    QHash<LanguageServerSessionKey, QString> m_sessionServerNames;
    // What became of a session's last server that stopped ("clangd stopped: …"), shown while its
    // successor starts and beside it once it runs, so that a crash is not hidden by the restart.
    QHash<LanguageServerSessionKey, QString> m_sessionStopNotes;
    // Why a project-local server was not run, per session, from its last start.
    QHash<LanguageServerSessionKey, QString> m_sessionStartNotices;
    // The restart each session waits for: when it is due (monotonic ms) and its ticket.
    struct ScheduledRestart {
        qint64 due = 0;
        quint64 ticket = 0;
    };
    QHash<LanguageServerSessionKey, ScheduledRestart> m_scheduledLanguageServerRestarts;
    // Why each session waits for its restart, while it does; the countdown ticks once a second.
    struct DeferredFailure {
        QString reason;
        QString serverName;
    };
    QHash<LanguageServerSessionKey, DeferredFailure> m_sessionDeferredFailures;
    QTimer* m_restartCountdown = nullptr;
    quint64 m_nextRestartTicket = 0;
    DocumentSaver m_documentSaver;
    DiskStateReader m_diskStateReader;
    FileTextCheck m_fileTextCheck;
    LocalPathWatcher* m_fileWatcher = nullptr;
    RecoveryHandlers m_recovery;
    // Kept apart from the documents' records, by path: a save under way outlives its document (a
    // close hands the text over and waits for it), and the next save of the same file, of this
    // document or of one opened again at its path, waits for it.
    QHash<QUrl, int> m_savesInFlight;
    quint64 m_saveSerial = 0;
    // Saves dispatched per document: a copy made off the main thread is not written once a save of a
    // newer text went out while it was made.
    QHash<QUrl, quint64> m_saveDispatches;
    struct SaveSettleWaiter {
        QSet<QUrl> keys;
        std::function<void()> then;
    };
    QList<SaveSettleWaiter> m_saveSettleWaiters;
};

} // namespace kestrova
