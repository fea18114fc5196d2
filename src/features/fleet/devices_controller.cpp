#include "devices_controller.h"

#include "assignment_store.h"
#include "device_commands.h"
#include "device_service.h"
#include "failure.h"
#include "fleet_index.h"
#include "off_thread.h"
#include "screen_load.h"
#include "service_registry.h"

#include <QCoroFuture>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString wipeAction = QStringLiteral("WIPE");

// Up to this many devices, selection work is done on the UI thread (well under a millisecond).
constexpr size_t inPlaceLimit = 2000;

} // namespace

DevicesController::DevicesController(QObject *parent)
    : DevicesController(ServiceRegistry::current()->get<DeviceService>(),
                        ServiceRegistry::current()->get<AssignmentStore>(), parent,
                        ServiceRegistry::current()->get<BulkRunner>()) {}

DevicesController::DevicesController(std::shared_ptr<DeviceService> deviceService,
                                     std::shared_ptr<AssignmentStore> assignmentStore,
                                     QObject *parent, std::shared_ptr<BulkRunner> runner)
    : QObject(parent)
    , _deviceService(std::move(deviceService))
    , _assignmentStore(std::move(assignmentStore))
    , _devices(std::make_shared<const std::vector<Device>>())
    , _model(new DeviceListModel(
          [this](const QString &id) -> const Assignment & { return assignmentFor(id); }, this))
    , _runner(runner ? std::move(runner) : std::make_shared<BulkRunner>(_deviceService)) {
    _model->setSelectionLookup([this](const QString &id) { return _selected.contains(id); });
    connect(_runner.get(), &BulkRunner::changed, this, &DevicesController::changed);
    connect(_runner.get(), &BulkRunner::ended, this, &DevicesController::_bulkEnded);
}

DevicesController::~DevicesController() {
    // A run still sending goes on without the screen: the runner belongs to the window.
    releaseOffThread(std::move(_selected));
}

const Assignment &DevicesController::assignmentFor(const QString &deviceId) const {
    auto it = _assignments.constFind(deviceId);
    return it == _assignments.constEnd() ? Assignment::empty() : it.value();
}

QHash<QString, Assignment> DevicesController::assignments() const {
    QHash<QString, Assignment> map;
    map.reserve(qsizetype(_devices->size()));
    for (const Device &device : *_devices)
        map.insert(device.id(), assignmentFor(device.id()));
    return map;
}

std::vector<Device> DevicesController::visibleDevices() const {
    // The rows of the list belong to the fleet they were filtered from; while a load has replaced
    // the fleet or the assignments and not yet filtered again, the answer is worked out afresh.
    const bool current = _visibleOf == _devices && _visibleVersion == _assignmentsVersion;
    const std::vector<int> rows = current ? _visible : _match();
    std::vector<Device> result;
    result.reserve(rows.size());
    for (int index : rows)
        result.push_back((*_devices)[static_cast<size_t>(index)]);
    return result;
}

void DevicesController::setQuery(const QString &text) {
    _query = text;
    _filter();
    emit changed();
}

struct DevicesController::StoredRead {
    std::optional<QHash<QString, Assignment>> all; // none: a table of another shape
    std::exception_ptr failure;
    quint64 writesBefore = 0;
};

QCoro::Task<DevicesController::StoredRead>
DevicesController::_readStored(std::shared_ptr<AssignmentStore> store) {
    StoredRead read;
    read.writesBefore = store->writes();
    try {
        read.all = co_await store->getAll();
    } catch (...) {
        read.failure = std::current_exception();
    }
    co_return read;
}

QCoro::Task<void> DevicesController::load() {
    QPointer<DevicesController> self(this);
    auto service = _deviceService;
    auto store = _assignmentStore;
    auto steps = [this, self, service, store]() -> QCoro::Task<bool> {
        // The stored assignments are read while the fleet is on its way.
        QCoro::Task<StoredRead> early = _readStored(store);
        std::shared_ptr<const std::vector<Device>> fetched;
        std::exception_ptr failure;
        try {
            fetched = freedOffThread(co_await service->list());
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure || !self) {
            // The read is let finish either way; it is not needed.
            StoredRead unused = co_await std::move(early);
            releaseOffThread(std::move(unused));
            if (failure)
                std::rethrow_exception(failure);
            co_return false;
        }
        _devices = std::move(fetched);
        _searchIndex.reset();
        co_await _loadAssignments(std::move(early));
        co_return bool(self);
    };
    if (!co_await runScreenLoad(this, _status, _error, steps))
        co_return;
    // Ready or failed, the rows follow the fleet in place.
    co_await _reindex();
    if (!self)
        co_return;
    co_await _pruneSelection();
    if (!self)
        co_return;
    _filter();
    emit changed();
}

QCoro::Task<void>
DevicesController::_loadAssignments(std::optional<QCoro::Task<StoredRead>> early) {
    QPointer<DevicesController> self(this);
    auto store = _assignmentStore;
    std::optional<StoredRead> prefetched;
    if (early) {
        prefetched = co_await std::move(*early);
        if (!self)
            co_return;
    }
    // One visit of the database for every stored assignment; the join with the fleet and the
    // search texts are then made on workers. An overlapping load may replace the fleet
    // meanwhile: the read is made again for the fleet in place.
    std::shared_ptr<const std::vector<Device>> devices;
    std::shared_ptr<const FleetIndex> index;
    do {
        devices = _devices;
        std::shared_ptr<const QHash<QString, Assignment>> stored;
        if (devices->empty()) {
            // Nothing to join: the database is not needed.
            stored = std::make_shared<const QHash<QString, Assignment>>();
        } else {
            std::optional<QHash<QString, Assignment>> all;
            if (prefetched && prefetched->writesBefore == store->writes()) {
                StoredRead read = *std::exchange(prefetched, std::nullopt);
                if (read.failure)
                    std::rethrow_exception(read.failure);
                all = std::move(read.all);
            } else {
                prefetched.reset();
                all = co_await store->getAll();
            }
            if (all) {
                stored = freedOffThread(std::move(*all));
            } else {
                // A table of an older shape: read for these devices only.
                std::vector<QString> ids;
                ids.reserve(devices->size());
                for (const Device &device : *devices)
                    ids.push_back(device.id());
                stored = freedOffThread(co_await store->getMany(std::move(ids)));
            }
        }
        if (!self)
            co_return;
        if (devices != _devices)
            continue;
        auto job = [devices, stored] {
            return freedOffThread(FleetIndex(*devices, *stored));
        };
        index = co_await QtConcurrent::run(QThreadPool::globalInstance(), job);
        if (!self)
            co_return;
    } while (devices != _devices);
    // The map is shared with the index (no copy).
    releaseOffThread(std::exchange(_assignments, index->assignments()));
    ++_assignmentsVersion;
    _searchIndex = std::move(index);
}

QCoro::Task<void> DevicesController::refreshAssignments() {
    QPointer<DevicesController> self(this);
    co_await _loadAssignments();
    if (!self)
        co_return;
    co_await _reindex();
    if (!self)
        co_return;
    _filter();
    emit changed();
}

QCoro::Task<void> DevicesController::_reindex() {
    // Texts in place belong to the fleet and assignments in place: every change of either drops
    // them, and the assignment read builds them again.
    if (_searchIndex)
        co_return;
    // Building 50,000 search texts takes tens of milliseconds: do it on a worker and install the
    // result only if the fleet and assignments it was built from are still the current ones.
    QPointer<DevicesController> self(this);
    const auto devices = _devices;
    const auto assignments = _assignments;
    const quint64 version = _assignmentsVersion;
    auto job = [devices, assignments] {
        return freedOffThread(FleetIndex(*devices, assignments));
    };
    auto index = co_await QtConcurrent::run(QThreadPool::globalInstance(), job);
    if (!self || devices != _devices || version != _assignmentsVersion)
        co_return;
    _searchIndex = std::move(index);
}

std::vector<int> DevicesController::_match() const {
    const QString q = _query.trimmed().toLower();
    std::vector<int> visible;
    const int count = static_cast<int>(_devices->size());
    if (q.isEmpty()) {
        visible.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            visible[static_cast<size_t>(i)] = i;
    } else {
        if (_searchIndex && _searchIndex->size() == _devices->size())
            return _searchIndex->matching(q);
        for (int i = 0; i < count; ++i) {
            const Device &device = (*_devices)[static_cast<size_t>(i)];
            if (searchText(device, assignmentFor(device.id())).contains(q))
                visible.push_back(i);
        }
    }
    return visible;
}

void DevicesController::_filter() {
    _visible = _match();
    _visibleOf = _devices;
    _visibleVersion = _assignmentsVersion;
    _model->show(_devices, _visible);
    _visibleSelected = _countVisibleSelected();
}

int DevicesController::_countVisibleSelected() const {
    if (_selected.isEmpty())
        return 0;
    int count = 0;
    for (int index : _visible)
        count += _selected.contains((*_visibleOf)[static_cast<size_t>(index)].id()) ? 1 : 0;
    return count;
}

QCoro::Task<void> DevicesController::_pruneSelection() {
    // Devices that left the fleet drop out of the selection. For a large selection the check
    // runs on a worker over copies; a selection changed meanwhile is checked again.
    QPointer<DevicesController> self(this);
    while (!_selected.isEmpty()) {
        const auto devices = _devices;
        const QSet<QString> selected = _selected;
        const quint64 version = _selectionVersion;
        auto job = [devices, selected] {
            QSet<QString> kept;
            kept.reserve(selected.size());
            for (const Device &device : *devices)
                if (selected.contains(device.id()))
                    kept.insert(device.id());
            return kept;
        };
        QSet<QString> kept;
        if (devices->size() <= inPlaceLimit)
            kept = job();
        else
            kept = co_await QtConcurrent::run(QThreadPool::globalInstance(), job);
        if (!self) {
            releaseOffThread(std::move(kept));
            co_return;
        }
        if (devices != _devices || version != _selectionVersion) {
            releaseOffThread(std::move(kept));
            continue;
        }
        if (kept.size() != _selected.size()) {
            releaseOffThread(std::exchange(_selected, std::move(kept)));
            ++_selectionVersion;
        } else {
            releaseOffThread(std::move(kept));
        }
        co_return;
    }
}

void DevicesController::setSelected(int row, bool selected) {
    if (row < 0 || row >= visibleCount())
        return;
    const QString id = _model->deviceAt(row).id();
    if (_selected.contains(id) == selected)
        return;
    if (selected)
        _selected.insert(id);
    else
        _selected.remove(id);
    ++_selectionVersion;
    _visibleSelected += selected ? 1 : -1;
    _model->selectionChanged(row);
    emit changed();
}

QCoro::Task<void> DevicesController::selectAllVisible() {
    // Tens of thousands of IDs are hashed on a worker; the union replaces the selection only if
    // nothing changed it meanwhile, else it is made again.
    QPointer<DevicesController> self(this);
    for (;;) {
        const auto devices = _visibleOf;
        const std::vector<int> rows = _visible;
        const QSet<QString> selected = _selected;
        const quint64 version = _selectionVersion;
        auto job = [devices, rows, selected] {
            QSet<QString> all = selected;
            all.reserve(selected.size() + qsizetype(rows.size()));
            for (int index : rows)
                all.insert((*devices)[static_cast<size_t>(index)].id());
            return all;
        };
        // A few thousand are done in place: quicker than the trip to a worker, and a job that
        // ends before its wait has begun is left out of the picture.
        QSet<QString> all;
        if (rows.size() <= inPlaceLimit)
            all = job();
        else
            all = co_await QtConcurrent::run(QThreadPool::globalInstance(), job);
        if (!self) {
            releaseOffThread(std::move(all));
            co_return;
        }
        if (version != _selectionVersion) {
            releaseOffThread(std::move(all));
            continue;
        }
        releaseOffThread(std::exchange(_selected, std::move(all)));
        ++_selectionVersion;
        // The search may have changed while the worker ran.
        _visibleSelected =
            devices == _visibleOf && rows == _visible ? visibleCount() : _countVisibleSelected();
        _model->selectionChanged();
        emit changed();
        co_return;
    }
}

void DevicesController::requestSelectAllVisible() {
    QCoro::connect(selectAllVisible(), this, [] {});
}

void DevicesController::clearSelection() {
    if (_selected.isEmpty())
        return;
    releaseOffThread(std::exchange(_selected, {}));
    ++_selectionVersion;
    _visibleSelected = 0;
    _model->selectionChanged();
    emit changed();
}

std::vector<BulkTarget> DevicesController::selectedTargets() const {
    std::vector<BulkTarget> targets;
    targets.reserve(size_t(_selected.size()));
    for (const Device &device : *_devices)
        if (_selected.contains(device.id()))
            targets.push_back({device.id(), device.friendlyName()});
    return targets;
}

void DevicesController::_bulkEnded(int sent) {
    // A run started from an earlier visit of the screen, or a retry: the fleet is loaded again
    // once. A run this controller awaits is followed by its own load.
    if (!_awaitingRun && sent > 0)
        requestLoad();
}

QCoro::Task<void> DevicesController::runBulk(QString action, std::vector<BulkTarget> targets) {
    if (bulkRunning())
        co_return;
    QPointer<DevicesController> self(this);
    const auto runner = _runner;
    _awaitingRun = true;
    co_await runner->run(std::move(action), std::move(targets));
    if (!self)
        co_return;
    _awaitingRun = false;
    // One reload for the whole run, not one per device.
    if (runner->sent() > 0)
        co_await load();
}

QString DevicesController::bulkQuestion(const QString &action) const {
    return bulkQuestionText(action, selectedCount());
}

void DevicesController::requestBulkAction(const QString &action, int count) {
    const DeviceCommand *command = deviceCommandOf(action);
    if (!command || command->wipe || _selected.isEmpty() || count != selectedCount())
        return;
    QCoro::connect(runBulk(action, selectedTargets()), this, [] {});
}

bool DevicesController::wipeConfirmationMatches(const QString &typed) const {
    return !_selected.isEmpty() && typed.trimmed() == QString::number(_selected.size());
}

bool DevicesController::requestBulkWipe(const QString &typed) {
    if (!wipeConfirmationMatches(typed) || bulkRunning())
        return false;
    QCoro::connect(runBulk(wipeAction, selectedTargets()), this, [] {});
    return true;
}

void DevicesController::cancelBulk() {
    _runner->cancel();
}

void DevicesController::retryFailed() {
    _runner->retryFailed();
}

void DevicesController::sendToNotSent() {
    _runner->sendToNotSent();
}

void DevicesController::dismissBulkSummary() {
    _runner->dismiss();
}

QCoro::Task<std::optional<QString>> DevicesController::runAction(QString deviceId, QString action) {
    QPointer<DevicesController> self(this);
    auto service = _deviceService;
    try {
        if (action == wipeAction)
            co_await service->wipe(deviceId);
        else
            co_await service->command(deviceId, action);
    } catch (...) {
        co_return failureText(std::current_exception());
    }
    if (self)
        co_await load();
    co_return std::nullopt;
}

void DevicesController::requestLoad() {
    QCoro::connect(load(), this, [] {});
}

void DevicesController::requestRefreshAssignments() {
    // A failed re-read keeps the previous assignments; the fleet screen does not show it.
    auto guarded = [](DevicesController *controller) -> QCoro::Task<void> {
        try {
            co_await controller->refreshAssignments();
        } catch (...) {
        }
    };
    QCoro::connect(guarded(this), this, [] {});
}

void DevicesController::requestAction(const QString &deviceId, const QString &action) {
    QCoro::connect(
        runAction(deviceId, action), this, [this, action](const std::optional<QString> &failure) {
            emit actionFinished(failure.value_or(action + QStringLiteral(" sent to device.")));
        });
}
