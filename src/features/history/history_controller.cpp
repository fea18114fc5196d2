#include "history_controller.h"

#include "activity.h"
#include "failure.h"
#include "service_registry.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

HistoryController::HistoryController(QObject *parent)
    : HistoryController(ServiceRegistry::current()->get<HistoryLog>(), parent) {}

HistoryController::HistoryController(std::shared_ptr<HistoryLog> log, QObject *parent)
    : QObject(parent)
    , _log(log)
    , _rows(new HistoryRows(std::move(log), this)) {
    connect(_rows, &HistoryRows::rowsInserted, this, &HistoryController::changed);
    connect(_rows, &HistoryRows::modelReset, this, &HistoryController::changed);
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
    const quint64 load = ++_loads;
    _status = ViewStatus::Loading;
    _error.reset();
    emit changed();
    const std::optional<QString> failure = co_await _rows->loadForScreen(_filter());
    if (!self || load != _loads)
        co_return;
    _error = failure;
    _status = failure ? ViewStatus::Error : ViewStatus::Ready;
    emit changed();
}

void HistoryController::requestLoad() {
    QCoro::connect(load(), this, [] {});
}

void HistoryController::setFilterText(const QString &text) {
    if (text == _filterText)
        return;
    _filterText = text;
    requestLoad();
}

void HistoryController::setAction(const QString &action) {
    const QString chosen = HistoryLog::actions().contains(action) ? action : QString();
    if (chosen == _action)
        return;
    _action = chosen;
    requestLoad();
}

QCoro::Task<qsizetype> HistoryController::exportCsv(QString path) {
    const Activity::Scope busy;
    const auto log = _log;
    const std::vector<HistoryEntry> entries = co_await log->read(_filter());
    // The document is built and written on a worker: a record of a million rows is large.
    auto write = [path, entries]() -> std::optional<QString> {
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

void HistoryController::requestExport(const QUrl &url) {
    if (_exporting || !url.isLocalFile())
        return;
    _exporting = true;
    emit changed();
    auto guarded = [](HistoryController *controller, QString path) -> QCoro::Task<QString> {
        try {
            const qsizetype rows = co_await controller->exportCsv(path);
            co_return QStringLiteral("Exported %1 %2 to %3.")
                .arg(rows)
                .arg(rows == 1 ? QStringLiteral("row") : QStringLiteral("rows"),
                     QFileInfo(path).fileName());
        } catch (...) {
            co_return failureText(std::current_exception());
        }
    };
    QCoro::connect(guarded(this, url.toLocalFile()), this, [this](const QString &message) {
        _exporting = false;
        emit changed();
        emit exportFinished(message);
    });
}
