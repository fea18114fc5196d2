/*
 * Holds the filter, load state and export state of a history list and runs the asynchronous work
 * behind them. A changed filter goes through requestLoad() to load(), which fetches the first page
 * through the rows model and then counts the matches through the log. Exporting reads the matching
 * entries from the log again, independent of the rows already loaded, and writes them on a worker
 * thread. Coroutines may resume after the controller is gone or the filter has changed, so load()
 * checks both after each wait, and state changes are announced through the one signal changed().
 */
#include "history_controller.h"

#include "activity.h"
#include "failure.h"
#include "service_registry.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

// Needs a current registry at construction, as the pointer is used at once.
HistoryController::HistoryController(QObject *parent)
    : HistoryController(ServiceRegistry::current()->get<HistoryLog>(), parent) {}

// _log is declared before _rows, so it copies the pointer before the move empties it. Swapping the
// two members would leave _log null.
HistoryController::HistoryController(std::shared_ptr<HistoryLog> log, QObject *parent)
    : QObject(parent)
    , _log(log)
    , _rows(new HistoryRows(std::move(log), this)) {
    connect(_rows, &HistoryRows::rowsInserted, this, &HistoryController::changed);
    connect(_rows, &HistoryRows::modelReset, this, &HistoryController::changed);
    // A failed page is reported by signal and not through the result of load(), so the error state
    // is set here.
    connect(_rows, &HistoryRows::pageFailed, this, [this](const QString &failure) {
        _error = failure;
        _status = ViewStatus::Error;
        emit changed();
    });
}

HistoryController::~HistoryController() = default;

const QStringList &HistoryController::actions() const {
    return HistoryLog::actions();
}

QStringList HistoryController::actionLabels() const {
    QStringList labels;
    for (const QString &action : HistoryLog::actions())
        labels << HistoryLog::actionLabel(action);
    return labels;
}

HistoryFilter HistoryController::_filter() const {
    HistoryFilter filter;
    filter.text = _filterText.trimmed();
    filter.action = _action;
    return filter;
}

QCoro::Task<void> HistoryController::load() {
    QPointer<HistoryController> self(this);
    const Activity::Scope busy;
    // Each load takes a number. If load 2 starts while load 1 waits, load 1 resumes with 1 against
    // _loads at 2 and leaves the state to the newer one.
    const quint64 load = ++_loads;
    _status = ViewStatus::Loading;
    _error.reset();
    emit changed();
    _total.reset();
    // Taken once, so that the page and the count use the same filter even if the user types in
    // between.
    const HistoryFilter filter = _filter();
    const std::optional<QString> failure = co_await _rows->loadForScreen(filter);
    // `self` is tested first, because _loads can't be read once the controller is destroyed.
    if (!self || load != _loads)
        co_return;
    if (!failure) {
        // The count is a help, not the list: a failed count leaves it out.
        const auto log = _log;
        std::optional<qint64> total;
        try {
            total = co_await log->count(filter);
        } catch (...) {
        }
        if (!self || load != _loads)
            co_return;
        _total = total;
    }
    _error = failure;
    // Only the rows decide the status: with a failed count the screen is still Ready, just without
    // a total.
    _status = failure ? ViewStatus::Error : ViewStatus::Ready;
    emit changed();
}

QString HistoryController::totalText() const {
    if (!_total)
        return QString();
    return *_total == 1 ? QStringLiteral("1 entry")
                        : QStringLiteral("%1 entries").arg(QLocale().toString(*_total));
}

void HistoryController::requestLoad() {
    QCoro::connect(load(), this, [] {});
}

void HistoryController::setFilterText(const QString &text) {
    // The text is compared as typed, so an added space loads again although the filter trims it.
    // Listeners learn of the new text from the signal load() sends at its start.
    if (text == _filterText)
        return;
    _filterText = text;
    requestLoad();
}

void HistoryController::setAction(const QString &action) {
    // An action not on the list becomes empty, which means every action.
    const QString chosen = HistoryLog::actions().contains(action) ? action : QString();
    if (chosen == _action)
        return;
    _action = chosen;
    requestLoad();
}

// The path is taken by value because the coroutine outlives the caller's argument. The filter is
// read before the first wait, and no member is used after it.
QCoro::Task<qsizetype> HistoryController::exportCsv(QString path) {
    const Activity::Scope busy;
    const auto log = _log;
    const std::vector<HistoryEntry> entries = co_await log->read(_filter());
    // The document is built and written on a worker: a record of a million rows is large.
    auto write = [path, entries]() -> std::optional<QString> {
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a
        // failure leaves an earlier export as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return file.errorString();
        const QByteArray csv = HistoryLog::toCsv(entries);
        if (file.write(csv) != csv.size()) {
            const QString error = file.errorString();
            file.cancelWriting();
            return error;
        }
        if (!file.commit())
            return file.errorString();
        return std::nullopt;
    };
    const std::optional<QString> error = co_await QtConcurrent::run(write);
    if (error)
        throw IoError(
            QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), *error));
    co_return qsizetype(entries.size());
}

QUrl HistoryController::exportFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A home without a Documents folder starts in the home folder.
    const bool usable = !documents.isEmpty() && QFileInfo(documents).isDir();
    return QUrl::fromLocalFile(usable ? documents : QDir::homePath());
}

QString HistoryController::localPathOf(const QString &chosen) {
    const QString text = chosen.trimmed();
    if (text.isEmpty())
        return QString();
    if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(text);
        return url.isLocalFile() ? url.toLocalFile() : QString();
    }
    // A path as it is: absolute on this system ("C:/…" or "C:\…" on Windows), never another
    // URL scheme.
    QString path = QDir::fromNativeSeparators(text);
#if defined(Q_OS_WIN)
    // Qt Quick's own file dialog joins a typed name to its folder URL's path, which on Windows
    // gives "/C:/…".
    static const QRegularExpression drivePath(QStringLiteral("^/[A-Za-z]:/"));
    if (drivePath.match(path).hasMatch())
        path.remove(0, 1);
#endif
    return QDir::isAbsolutePath(path) && !path.contains(QLatin1String("://")) ? path : QString();
}

void HistoryController::requestExport(const QString &chosen) {
    const QString path = localPathOf(chosen);
    if (_exporting || path.isEmpty()) {
        emit exportFinished(
            _exporting
                ? QStringLiteral("Not exported: an export is already under way.")
                : QStringLiteral("Not exported: “%1” is not a file on this computer.").arg(chosen));
        return;
    }
    _exporting = true;
    emit changed();
    // The lambda captures nothing: captures would die with the closure when this method returns,
    // while parameters live on in the coroutine. Catching everything turns a failure into a
    // message, so the callback below still runs and clears _exporting.
    auto guarded = [](HistoryController *controller, QString path) -> QCoro::Task<QString> {
        try {
            const qsizetype rows = co_await controller->exportCsv(path);
            // The last two values go in with one call, so a "%1" in the file name isn't taken for
            // a placeholder.
            co_return QStringLiteral("Exported %1 %2 to %3.")
                .arg(rows)
                .arg(rows == 1 ? QStringLiteral("row") : QStringLiteral("rows"),
                     QFileInfo(path).fileName());
        } catch (...) {
            co_return failureText(std::current_exception());
        }
    };
    QCoro::connect(guarded(this, path), this, [this](const QString &message) {
        // Cleared before the signals, so that a listener may start the next export right away.
        _exporting = false;
        emit changed();
        emit exportFinished(message);
    });
}
