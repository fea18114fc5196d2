#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <stdexcept>

// The development Central as a child process on 127.0.0.1 with a sample fleet of `devices`,
// accepting the given credentials; its address once it listens. Benchmarks set it up before
// anything is measured, so waiting for it here is fine. extraArguments go to it as well (faults
// such as --latency-ms).
class CentralProcess {
public:
    CentralProcess(const QString &program, int devices, const QString &clientId,
                   const QString &clientSecret, const QStringList &extraArguments = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BREVANT_DEV_CLIENT_ID"), clientId);
        env.insert(QStringLiteral("BREVANT_DEV_CLIENT_SECRET"), clientSecret);
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(program, QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                            QStringLiteral("--devices"), QString::number(devices),
                                            QStringLiteral("--quiet")} +
                                    extraArguments);
        static const QRegularExpression listening(QStringLiteral("listening on (\\S+)"));
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        _process.waitForStarted(10000);
        while (clock.elapsed() < 120000 && _process.state() == QProcess::Running) {
            _process.waitForReadyRead(1000);
            out += _process.readAllStandardOutput();
            const auto match = listening.match(QString::fromUtf8(out));
            if (match.hasMatch()) {
                _url = match.captured(1);
                return;
            }
        }
        throw std::runtime_error("the development Central did not start: " + out.toStdString());
    }
    ~CentralProcess() {
        _process.terminate();
        if (!_process.waitForFinished(5000))
            _process.kill();
        _process.waitForFinished(5000);
    }
    CentralProcess(const CentralProcess &) = delete;
    CentralProcess &operator=(const CentralProcess &) = delete;

    const QString &url() const { return _url; }

private:
    QProcess _process;
    QString _url;
};
