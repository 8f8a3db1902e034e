#ifndef BRINDLOW_TESTS_HUB_HUBPEER_H
#define BRINDLOW_TESTS_HUB_HUBPEER_H

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs tests/hub/hubpeer.py, the independent python3-cryptography encoder
// and board of the hub tests.
namespace HubPeer {

inline QString script()
{
    return QString::fromLocal8Bit(qgetenv("BRINDLOW_SOURCE_DIR")) + QStringLiteral("/tests/hub/hubpeer.py");
}

// Runs one command to its end; its standard output, trimmed.
inline QByteArray run(const QStringList &arguments)
{
    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"), QStringList{script()} + arguments);
    if (!peer.waitForFinished(30000) || peer.exitCode() != 0)
        qWarning() << "hubpeer.py" << arguments << "failed:" << peer.readAllStandardError();
    return peer.readAllStandardOutput().trimmed();
}

// A new self-signed P-256 certificate and key; returns the certificate PEM.
// `padding` bytes of an extension nobody reads make a long certificate.
inline QByteArray makeCert(const QString &certPath, const QString &keyPath,
                           const QString &cn = QStringLiteral("board"), int padding = 0)
{
    run({QStringLiteral("makecert"), certPath, keyPath, cn, QString::number(padding)});
    QFile file(certPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QJsonObject describe(const QString &certPath)
{
    return QJsonDocument::fromJson(run({QStringLiteral("describe"), certPath})).object();
}

} // namespace HubPeer

#endif // BRINDLOW_TESTS_HUB_HUBPEER_H
