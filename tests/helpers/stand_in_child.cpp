// Stands in for the supervised server in the supervisor's tests.
//   stand_in_child CONTROL_FILE PORT
// Reads what to do from CONTROL_FILE when it starts, so that a test can change the behaviour of
// the next start: "listen MS" listens on 127.0.0.1:PORT after MS milliseconds and then runs until
// it is terminated; "stubborn" listens at once and ignores the termination request, like a server
// that hangs on its way down; "exit" ends at once with status 1, like a server that cannot start.
// Appends its process ID to CONTROL_FILE.pids.
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>

#include <csignal>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    QFile control(args.at(1));
    if (!control.open(QIODevice::ReadOnly))
        return 2;
    const QStringList command = QString::fromUtf8(control.readAll()).simplified().split(u' ');
    QFile pids(args.at(1) + QStringLiteral(".pids"));
    if (!pids.open(QIODevice::Append))
        return 2;
    pids.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    pids.close();

    if (command.value(0) == QLatin1String("exit"))
        return 1;
    if (command.value(0) == QLatin1String("stubborn"))
        std::signal(SIGTERM, SIG_IGN);
    else if (command.value(0) != QLatin1String("listen"))
        return 2;
    const quint16 port = args.at(2).toUShort();
    QTcpServer server;
    QTimer::singleShot(command.value(1).toInt(), &app, [&] {
        if (!server.listen(QHostAddress::LocalHost, port))
            QCoreApplication::exit(3);
    });
    return app.exec();
}
